// A low-level keyboard hook on a thread of its own, recording what its test picks. The
// thread pumps its messages all the while: a low-level hook is called on the thread that
// installed it, from its message loop, and every key waits for it.
#include "standins/standins.h"

namespace standins {

namespace {

// A message the hook's thread takes as "run the work handed over".
constexpr UINT kRunWork = WM_APP + 71;

struct KeyHook {
  // Guards `seen` alone, which the hook's thread appends to while other threads copy or clear it.
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<SeenKey> seen;
  KeyTest records = nullptr;
  KeyTest swallows = nullptr;
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HANDLE ready = nullptr;
  HANDLE work_done = nullptr;
  // The hook's thread writes this and `install_error` before it sets `ready`, and StartKeyHook
  // reads them only after its wait on `ready` succeeds, so they need no lock.
  bool installed = false;
  DWORD install_error = 0;
};

KeyHook g_hook;

LRESULT CALLBACK RecordingHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    // The test runs before the lock is taken: RecordsEvery in key_log.cpp calls KeysSeen, which
    // takes the same lock, and an SRW lock cannot be taken twice by one thread.
    if (g_hook.records(*event)) {
      AcquireSRWLockExclusive(&g_hook.lock);
      g_hook.seen.push_back(
          {event->vkCode, event->scanCode, event->flags, event->dwExtraInfo, event->time});
      ReleaseSRWLockExclusive(&g_hook.lock);
    }
    // A nonzero result keeps the key from the rest of the hook chain and from its target window.
    // Recording came first, so a swallowed key can still show in KeysSeen.
    if (g_hook.swallows != nullptr && g_hook.swallows(*event)) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

DWORD WINAPI HookThread(LPVOID) {
  MSG message;
  // The thread's message queue exists before anyone is told that it runs.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, RecordingHook, GetModuleHandleW(nullptr), 0);
  g_hook.installed = hook != nullptr;
  g_hook.install_error = hook != nullptr ? 0 : GetLastError();
  SetEvent(g_hook.ready);
  if (hook == nullptr) return 1;
  // Ends on WM_QUIT (0) and on an error (-1) alike. The system calls RecordingHook while this
  // thread waits here.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == kRunWork) {
      // The function's address travels in lParam. Keys wait while it runs, so the work has to be
      // short.
      reinterpret_cast<void (*)()>(message.lParam)();
      SetEvent(g_hook.work_done);
    }
  }
  UnhookWindowsHookEx(hook);
  return 0;
}

void CloseHandles() {
  for (HANDLE* handle : {&g_hook.thread, &g_hook.ready, &g_hook.work_done}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
  g_hook.thread_id = 0;
}

}  // namespace

KeyHookStart StartKeyHook(KeyTest records, KeyTest swallows, DWORD patience_ms) {
  // There is one g_hook, so an earlier hook ends before its fields are set anew. Stopping keeps
  // the recorded keys; only the next line drops them.
  StopKeyHook();
  ForgetKeysSeen();
  g_hook.records = records;
  g_hook.swallows = swallows;
  g_hook.installed = false;
  KeyHookStart start;
  g_hook.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Auto-reset, unlike `ready`: the wait in RunOnHookThread uses up the signal, so the next run
  // waits for its own.
  g_hook.work_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_hook.ready == nullptr || g_hook.work_done == nullptr) {
    start.why = "CreateEventW failed, error " + std::to_string(GetLastError());
  } else if ((g_hook.thread =
                  CreateThread(nullptr, 0, HookThread, nullptr, 0, &g_hook.thread_id)) == nullptr) {
    start.why = "CreateThread failed, error " + std::to_string(GetLastError());
  } else if (WaitForSingleObject(g_hook.ready, patience_ms) != WAIT_OBJECT_0) {
    start.why = "the hook's thread did not start within " + std::to_string(patience_ms) + " ms";
  } else if (!g_hook.installed) {
    start.why = "SetWindowsHookExW(WH_KEYBOARD_LL) on its own thread failed, error " +
                std::to_string(g_hook.install_error);
  } else {
    start.started = true;
    return start;
  }
  StopKeyHook(patience_ms);
  return start;
}

bool StopKeyHook(DWORD patience_ms) {
  bool ended = true;
  if (g_hook.thread != nullptr) {
    // WM_QUIT ends the message loop, and the thread then removes its own hook before it returns.
    PostThreadMessageW(g_hook.thread_id, WM_QUIT, 0, 0);
    ended = WaitForSingleObject(g_hook.thread, patience_ms) == WAIT_OBJECT_0;
  }
  CloseHandles();
  return ended;
}

bool KeyHookRunning() { return g_hook.thread != nullptr; }

std::vector<SeenKey> KeysSeen() {
  AcquireSRWLockExclusive(&g_hook.lock);
  std::vector<SeenKey> seen = g_hook.seen;
  ReleaseSRWLockExclusive(&g_hook.lock);
  return seen;
}

void ForgetKeysSeen() {
  AcquireSRWLockExclusive(&g_hook.lock);
  g_hook.seen.clear();
  ReleaseSRWLockExclusive(&g_hook.lock);
}

std::vector<SeenKey> KeysSeenOnce(std::size_t count, DWORD patience_ms) {
  // Counts the sleeps asked for, not measured time: with a patience of 25 it looks at 0, 10, 20
  // and 30, then returns what there is. A patience of 0 looks once.
  for (DWORD waited = 0;; waited += 10) {
    std::vector<SeenKey> seen = KeysSeen();
    if (seen.size() >= count || waited >= patience_ms) return seen;
    Sleep(10);
  }
}

bool RunOnHookThread(void (*work)(), DWORD patience_ms) {
  if (g_hook.thread == nullptr ||
      !PostThreadMessageW(g_hook.thread_id, kRunWork, 0, reinterpret_cast<LPARAM>(work)))
    return false;
  return WaitForSingleObject(g_hook.work_done, patience_ms) == WAIT_OBJECT_0;
}

}  // namespace standins
