// The keys another program sends, as a low-level keyboard hook sees them: the hook on a
// thread of its own, so that the helper's command loop never delays a key.
#include <string>
#include <vector>

#include "e2e_helper.h"

namespace e2e {

namespace {

// The extra information that the program under test sends with its keys, and the one
// the harness's stand-in for it sends.
constexpr ULONG_PTR kProgramsMark = 0x4E757672;
constexpr ULONG_PTR kStandInsMark = 0x5374616E;

struct KeyLog {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<KBDLLHOOKSTRUCT> seen;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  HANDLE ready = nullptr;
};

KeyLog g_log;

LRESULT CALLBACK LogHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (event->dwExtraInfo == kProgramsMark || event->dwExtraInfo == kStandInsMark) {
      AcquireSRWLockExclusive(&g_log.lock);
      g_log.seen.push_back(*event);
      ReleaseSRWLockExclusive(&g_log.lock);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

DWORD WINAPI LogThread(LPVOID) {
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, LogHook, GetModuleHandleW(nullptr), 0);
  SetEvent(g_log.ready);
  if (hook == nullptr) return 1;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
  }
  UnhookWindowsHookEx(hook);
  return 0;
}

void StopLog() {
  if (g_log.thread == nullptr) return;
  PostThreadMessageW(g_log.threadId, WM_QUIT, 0, 0);
  WaitForSingleObject(g_log.thread, 2000);
  CloseHandle(g_log.thread);
  CloseHandle(g_log.ready);
  g_log.thread = nullptr;
  g_log.ready = nullptr;
}

}  // namespace

// keylogstart: from now on, records every key that carries the program's mark.
void CmdKeyLogStart(const Args&, Reply& reply) {
  StopLog();
  g_log.seen.clear();
  g_log.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_log.thread = CreateThread(nullptr, 0, LogThread, nullptr, 0, &g_log.threadId);
  if (g_log.thread == nullptr || WaitForSingleObject(g_log.ready, 2000) != WAIT_OBJECT_0) {
    reply.Fail(L"the hook's thread did not start, error " + Num(GetLastError()));
    return;
  }
}

// keylog: the keys recorded, as VK:SCAN:FLAGS (hexadecimal) in order; ends the record.
void CmdKeyLog(const Args&, Reply& reply) {
  AcquireSRWLockExclusive(&g_log.lock);
  const std::vector<KBDLLHOOKSTRUCT> seen = g_log.seen;
  ReleaseSRWLockExclusive(&g_log.lock);
  StopLog();
  std::wstring keys;
  wchar_t entry[40];
  for (const KBDLLHOOKSTRUCT& event : seen) {
    swprintf(entry, 40, L"%s%lX:%lX:%lX", keys.empty() ? L"" : L",",
             static_cast<unsigned long>(event.vkCode), static_cast<unsigned long>(event.scanCode),
             static_cast<unsigned long>(event.flags));
    keys += entry;
  }
  reply.Add(L"keys", keys);
}

}  // namespace e2e
