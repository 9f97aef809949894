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
  // Every key, whoever sent it (keylogstart all), with its time: where a key came from
  // (a program's SendInput carries LLKHF_INJECTED and the program's extra information).
  bool all = false;
  DWORD start = 0;
  std::vector<KBDLLHOOKSTRUCT> every;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  HANDLE ready = nullptr;
};

KeyLog g_log;

LRESULT CALLBACK LogHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    AcquireSRWLockExclusive(&g_log.lock);
    if (event->dwExtraInfo == kProgramsMark || event->dwExtraInfo == kStandInsMark)
      g_log.seen.push_back(*event);
    if (g_log.all && g_log.every.size() < 512) g_log.every.push_back(*event);
    ReleaseSRWLockExclusive(&g_log.lock);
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

// keylogstart [all]: from now on, records every key that carries the program's mark (and
// with `all` every key).
void CmdKeyLogStart(const Args& args, Reply& reply) {
  StopLog();
  g_log.seen.clear();
  g_log.every.clear();
  g_log.all = args.size() > 1 && args[1] == L"all";
  g_log.start = GetTickCount();
  g_log.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_log.thread = CreateThread(nullptr, 0, LogThread, nullptr, 0, &g_log.threadId);
  if (g_log.thread == nullptr || WaitForSingleObject(g_log.ready, 2000) != WAIT_OBJECT_0) {
    reply.Fail(L"the hook's thread did not start, error " + Num(GetLastError()));
    return;
  }
}

// keylog: the keys recorded, as VK:SCAN:FLAGS (hexadecimal) in order, and after
// keylogstart all every key as VK:FLAGS:EXTRA@MS (the key's time after keylogstart);
// ends the record.
void CmdKeyLog(const Args&, Reply& reply) {
  AcquireSRWLockExclusive(&g_log.lock);
  const std::vector<KBDLLHOOKSTRUCT> seen = g_log.seen;
  const std::vector<KBDLLHOOKSTRUCT> every = g_log.every;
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
  std::wstring all;
  wchar_t step[64];
  for (const KBDLLHOOKSTRUCT& event : every) {
    swprintf(step, 64, L"%s%lX:%lX:%llX@%ld", all.empty() ? L"" : L",",
             static_cast<unsigned long>(event.vkCode), static_cast<unsigned long>(event.flags),
             static_cast<unsigned long long>(event.dwExtraInfo),
             static_cast<long>(event.time - g_log.start));
    all += step;
  }
  reply.Add(L"all", all);
}

}  // namespace e2e
