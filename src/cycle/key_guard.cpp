#include "cycle/key_guard.h"

#include <cstddef>
#include <cstring>

#include "cycle/key_input.h"
#include "platform/windows_api.h"

namespace {

// Room for the key events of a few seconds of fast typing; beyond it keys go through
// at once rather than being lost.
constexpr std::size_t kHeldCapacity = 512;
// After the paste Nuvrel sends no key of its own, so nothing can come between the keys
// typed then; this long after it they are typed even if the restore still waits.
constexpr UINT kReplayAfterPasteMs = 2000;
constexpr DWORD kHookStartPatienceMs = 1000;
constexpr DWORD kHookEndPatienceMs = 5000;
constexpr DWORD kReleasePollMs = 10;
constexpr ULONGLONG kReleasePatienceMs = 1000;
// The thread messages that tell the hook's thread that the paste went out, and that the
// cycle is over.
constexpr UINT kPasteSentMessage = WM_APP;
constexpr UINT kStopMessage = WM_APP + 2;

struct HeldKey {
  DWORD key;
  DWORD scan_code;
  DWORD flags;  // LLKHF_UP and LLKHF_EXTENDED as the hook saw them
};

// The hook procedure has no argument of its own, so the guard's state is the file's.
// The hook runs on the guard's thread and the cycle on the window's: `lock` guards
// the held keys and the flags that the hook reads.
struct KeyGuard {
  SRWLOCK lock = SRWLOCK_INIT;
  bool holding = false;        // false: every key passes
  bool down_before[256] = {};  // keys already down when the hook came
  HeldKey held[kHeldCapacity] = {};
  std::size_t held_count = 0;
  unsigned generation = 0;  // which start the running thread serves
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HANDLE ready = nullptr;
};

KeyGuard g_key_guard;

WORD GenericKey(DWORD key) {
  switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return static_cast<WORD>(key);
  }
}

// True when the hook swallows the event: held back, or the auto-repeat of a key that
// was down before the guard came. Only appends under the lock and never waits, so that
// Windows' time-out for low-level hooks never removes the hook.
bool HoldBack(const KBDLLHOOKSTRUCT& event) {
  KeyGuard& guard = g_key_guard;
  const DWORD key = event.vkCode & 0xFF;
  const WORD generic = GenericKey(key);
  const bool up = (event.flags & LLKHF_UP) != 0;
  bool swallow = false;
  AcquireSRWLockExclusive(&guard.lock);
  if (guard.holding) {
    // A modifier counts by its generic code: Wine keeps an injected right-hand Shift as
    // the left-hand one in the key state, so only VK_SHIFT and VK_LSHIFT read down.
    if (guard.down_before[key] || guard.down_before[generic]) {
      // Its release goes through, so that the application sees the key up; until then
      // its repeats are dropped (a held hotkey's H would type "h").
      if (up) {
        guard.down_before[key] = false;
        guard.down_before[generic] = false;
      }
      swallow = !up;
    } else if (guard.held_count < kHeldCapacity) {
      guard.held[guard.held_count++] = {event.vkCode, event.scanCode,
                                        event.flags & (LLKHF_UP | LLKHF_EXTENDED)};
      swallow = true;
    }
  }
  ReleaseSRWLockExclusive(&guard.lock);
  return swallow;
}

LRESULT CALLBACK KeyGuardHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    // Nuvrel's own keys, its replay included, carry its mark. The injected flag tells
    // nothing: on-screen keyboards and other tools inject the user's keys too.
    if (event->dwExtraInfo != kNuvrelKeyMark && HoldBack(*event)) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

INPUT ReplayEvent(const HeldKey& key) {
  INPUT event{};
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = static_cast<WORD>(key.key);
  event.ki.wScan = static_cast<WORD>(key.scan_code);
  if ((key.flags & LLKHF_UP) != 0) event.ki.dwFlags |= KEYEVENTF_KEYUP;
  if ((key.flags & LLKHF_EXTENDED) != 0) event.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  if (key.key == VK_PACKET) {
    // A character that another program typed as such: its code unit is the scan code.
    event.ki.wVk = 0;
    event.ki.dwFlags |= KEYEVENTF_UNICODE;
  }
  event.ki.dwExtraInfo = kNuvrelKeyMark;
  return event;
}

// Types the held keys in one SendInput, then those that came meanwhile, until none is
// left; from then on every key passes.
void ReplayHeldKeys() {
  KeyGuard& guard = g_key_guard;
  static INPUT events[kHeldCapacity];
  for (;;) {
    AcquireSRWLockExclusive(&guard.lock);
    const std::size_t count = guard.held_count;
    for (std::size_t i = 0; i < count; ++i) events[i] = ReplayEvent(guard.held[i]);
    // The keys may be a password: none is kept once typed.
    std::memset(guard.held, 0, count * sizeof(HeldKey));
    guard.held_count = 0;
    if (count == 0) guard.holding = false;
    ReleaseSRWLockExclusive(&guard.lock);
    if (count == 0) return;
    SendInput(static_cast<UINT>(count), events, sizeof(INPUT));
    std::memset(events, 0, count * sizeof(INPUT));
  }
}

// The hook's thread: it installs the hook, takes note of the keys already down, and
// runs the message loop that Windows calls the hook from, until the cycle ends it.
DWORD WINAPI RunKeyGuard(LPVOID parameter) {
  KeyGuard& guard = g_key_guard;
  const auto generation = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(parameter));
  MSG message;
  // The thread's message queue, before the cycle posts to it.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyGuardHook, GetModuleHandleW(nullptr), 0);
  AcquireSRWLockExclusive(&guard.lock);
  if (guard.generation != generation && hook != nullptr) {
    // The cycle stopped waiting for this thread and went on without a guard.
    UnhookWindowsHookEx(hook);
    hook = nullptr;
  }
  if (hook != nullptr) {
    for (int key = 1; key < 0xFF; ++key)
      guard.down_before[key] = (GetAsyncKeyState(key) & 0x8000) != 0;
    guard.holding = true;
  }
  ReleaseSRWLockExclusive(&guard.lock);
  SetEvent(guard.ready);
  if (hook == nullptr) return 0;

  while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != kStopMessage) {
    if (message.message == kPasteSentMessage) {
      SetTimer(nullptr, 0, kReplayAfterPasteMs, nullptr);
    } else if (message.message == WM_TIMER) {
      KillTimer(nullptr, message.wParam);
      ReplayHeldKeys();
    }
  }
  ReplayHeldKeys();
  UnhookWindowsHookEx(hook);
  return 0;
}

void CloseGuardHandles() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread != nullptr) CloseHandle(guard.thread);
  if (guard.ready != nullptr) CloseHandle(guard.ready);
  guard.thread = nullptr;
  guard.ready = nullptr;
  guard.thread_id = 0;
}

bool KeyIsDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

}  // namespace

bool StartKeyGuard() {
  KeyGuard& guard = g_key_guard;
  AcquireSRWLockExclusive(&guard.lock);
  const unsigned generation = ++guard.generation;
  guard.holding = false;
  guard.held_count = 0;
  ReleaseSRWLockExclusive(&guard.lock);

  guard.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (guard.ready == nullptr) return false;
  guard.thread = CreateThread(nullptr, 0, RunKeyGuard,
                              reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(generation)), 0,
                              &guard.thread_id);
  if (guard.thread == nullptr) {
    CloseGuardHandles();
    return false;
  }
  const bool started = WaitForSingleObject(guard.ready, kHookStartPatienceMs) == WAIT_OBJECT_0;
  AcquireSRWLockExclusive(&guard.lock);
  const bool holding = guard.holding;
  // A thread that has not installed its hook by now removes it when it does.
  if (!holding) ++guard.generation;
  ReleaseSRWLockExclusive(&guard.lock);
  if (holding) return true;
  // A thread still starting signals its event later: the event stays open for it.
  if (!started) guard.ready = nullptr;
  CloseGuardHandles();
  return false;
}

void WaitForHotkeyRelease() {
  const ULONGLONG deadline = GetTickCount64() + kReleasePatienceMs;
  while (KeyIsDown(kHotkeyKey) || KeyIsDown(VK_MENU) || KeyIsDown(VK_SHIFT)) {
    if (GetTickCount64() >= deadline) return;
    Sleep(kReleasePollMs);
  }
}

void KeyGuardPasteSent() {
  if (g_key_guard.thread != nullptr)
    PostThreadMessageW(g_key_guard.thread_id, kPasteSentMessage, 0, 0);
}

void StopKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return;
  // The thread types what it holds as it leaves its loop, then removes the hook.
  PostThreadMessageW(guard.thread_id, kStopMessage, 0, 0);
  WaitForSingleObject(guard.thread, kHookEndPatienceMs);
  CloseGuardHandles();
}
