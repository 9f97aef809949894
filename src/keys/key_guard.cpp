#include "keys/key_guard.h"

#include <cstddef>
#include <cstring>

#include "keys/key_input.h"
#include "platform/windows_api.h"

namespace {

// Room for the key events of a few seconds of fast typing. The event that finds it full
// is kept in the spare room behind it, with those that come before the guard's thread
// answers; beyond that, keys go through at once rather than being lost.
constexpr std::size_t kHeldCapacity = 512;
constexpr std::size_t kSpareRoom = 32;
// How long a key held back may wait, from the first one held.
constexpr UINT kHeldKeyBoundMs = 2000;
// How long after the hotkey the guard waits for the keys then down to come up.
constexpr ULONGLONG kChordBoundMs = 2000;
constexpr DWORD kHookStartPatienceMs = 1000;
constexpr DWORD kHookEndPatienceMs = 5000;
// The thread messages of the guard's thread: the first key was held back, the room is
// full, the cycle is over, the keys down at the hotkey have all come up.
constexpr UINT kFirstHeldMessage = WM_APP;
constexpr UINT kStopMessage = WM_APP + 2;
constexpr UINT kRoomFullMessage = WM_APP + 3;
constexpr UINT kLetGoMessage = WM_APP + 4;

struct HeldKey {
  DWORD key;
  DWORD scan_code;
  DWORD flags;  // LLKHF_UP and LLKHF_EXTENDED as the hook saw them
  HWND window;  // in front when it came
};

// The hook procedure has no argument of its own, so the guard's state is the file's.
// The hook runs on the guard's thread and the cycle on the window's: `lock` guards
// every field but the thread's own timers and the handles, which the cycle's thread
// alone touches.
struct KeyGuard {
  SRWLOCK lock = SRWLOCK_INIT;
  bool active = false;         // the hook is in place: the repeats of down_before are dropped
  bool holding = false;        // the user's other keys are held back
  bool cycle_running = false;  // between the start and the stop
  bool paste_out = false;      // the cycle's paste has gone out
  bool barred = false;         // the bound passed before the paste: the cycle sends no key
  bool room_full = false;      // told to the thread already
  bool ending = false;         // the thread is leaving: a new cycle waits for its end
  bool down_before[256] = {};  // keys down at the hotkey, until their key-ups
  HeldKey held[kHeldCapacity + kSpareRoom] = {};
  std::size_t held_count = 0;
  ULONGLONG hotkey_time = 0;
  unsigned generation = 0;  // which start the running thread serves
  UINT_PTR bound_timer = 0;
  UINT_PTR chord_timer = 0;
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HANDLE signal = nullptr;  // set by the thread once hooked, and once it has typed the keys
};

KeyGuard g_key_guard;

// The thread's start parameter: its own handle to the event it signals, which it
// closes itself, so that a thread that starts late never signals the next cycle's
// event, and the start it serves. Both in the pointer itself: a kernel handle has 32
// significant bits, in 64-bit processes too.
struct GuardStart {
  HANDLE signal;
  unsigned generation;
};

LPVOID PackStart(HANDLE signal, unsigned generation) {
  const ULONG_PTR handle = reinterpret_cast<ULONG_PTR>(signal) & 0xFFFFFFFFu;
  return reinterpret_cast<LPVOID>((static_cast<ULONG_PTR>(generation) << 32) | handle);
}

GuardStart UnpackStart(LPVOID parameter) {
  const auto packed = reinterpret_cast<ULONG_PTR>(parameter);
  return {reinterpret_cast<HANDLE>(packed & 0xFFFFFFFFu), static_cast<unsigned>(packed >> 32)};
}

bool IsModifier(WORD generic) {
  return generic == VK_SHIFT || generic == VK_CONTROL || generic == VK_MENU;
}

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

// A modifier's key-up clears its generic code and both hands' codes: Wine keeps an
// injected right-hand Shift as the left-hand one in the key state, so VK_LSHIFT may read
// down for the right Shift.
void ClearDownBefore(KeyGuard& guard, DWORD key, WORD generic) {
  guard.down_before[key] = false;
  guard.down_before[generic] = false;
  if (!IsModifier(generic)) return;
  for (WORD sided = VK_LSHIFT; sided <= VK_RMENU; ++sided) {
    if (GenericKey(sided) == generic) guard.down_before[sided] = false;
  }
}

bool AnyDownBefore(const KeyGuard& guard) {
  for (bool down : guard.down_before)
    if (down) return true;
  return false;
}

void NoteKeysDown(KeyGuard& guard) {
  // From 7 on: the mouse's buttons, which never come up through a keyboard hook, are 1,
  // 2 and 4 to 6.
  for (int key = 7; key < 0xFF; ++key)
    if ((GetAsyncKeyState(key) & 0x8000) != 0) guard.down_before[key] = true;
}

// True when the hook swallows the event: held back, or the auto-repeat of a key that
// was down at the hotkey. Only appends under the lock and never waits, so that
// Windows' time-out for low-level hooks never removes the hook.
bool HoldBack(const KBDLLHOOKSTRUCT& event) {
  KeyGuard& guard = g_key_guard;
  const DWORD key = event.vkCode & 0xFF;
  const WORD generic = GenericKey(key);
  const bool up = (event.flags & LLKHF_UP) != 0;
  const HWND front = GetForegroundWindow();
  bool swallow = false;
  UINT tell = 0;
  AcquireSRWLockExclusive(&guard.lock);
  const DWORD thread_id = guard.thread_id;
  if (!guard.active) {
    // The thread is leaving: every key passes.
  } else if (guard.down_before[key] || guard.down_before[generic]) {
    // Its release goes through, so that the application sees the key up; until then
    // its repeats are dropped (a held hotkey's H would type "h"). A press after the
    // release is a key of its own: the next word's hotkey, say.
    if (up) {
      ClearDownBefore(guard, key, generic);
      if (!guard.cycle_running && !AnyDownBefore(guard)) tell = kLetGoMessage;
    }
    swallow = !up;
  } else if (guard.holding && guard.held_count < kHeldCapacity + kSpareRoom) {
    if (guard.held_count == 0) tell = kFirstHeldMessage;
    guard.held[guard.held_count++] = {event.vkCode, event.scanCode,
                                      event.flags & (LLKHF_UP | LLKHF_EXTENDED), front};
    if (guard.held_count > kHeldCapacity && !guard.room_full) {
      guard.room_full = true;
      tell = kRoomFullMessage;
    }
    swallow = true;
  }
  ReleaseSRWLockExclusive(&guard.lock);
  if (tell != 0) PostThreadMessageW(thread_id, tell, 0, 0);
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

// Types the held keys, then those that came meanwhile, until none is left; from then
// on every key passes. A press goes only to the window it was typed in, and none at
// all with `drop_presses`; key-ups always go, so that no key stays down. One beep
// for the presses dropped.
void ReplayHeldKeys(bool drop_presses) {
  KeyGuard& guard = g_key_guard;
  static INPUT events[kHeldCapacity + kSpareRoom];
  const HWND front = GetForegroundWindow();
  bool dropped = false;
  for (;;) {
    AcquireSRWLockExclusive(&guard.lock);
    const std::size_t count = guard.held_count;
    UINT replayed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const HeldKey& key = guard.held[i];
      if ((key.flags & LLKHF_UP) == 0 && (drop_presses || key.window != front)) {
        dropped = true;
        continue;
      }
      events[replayed++] = ReplayEvent(key);
    }
    // The keys may be a password: none is kept once typed.
    std::memset(guard.held, 0, count * sizeof(HeldKey));
    guard.held_count = 0;
    guard.room_full = false;
    if (count == 0) guard.holding = false;
    ReleaseSRWLockExclusive(&guard.lock);
    if (count == 0) break;
    if (replayed > 0) SendInput(replayed, events, sizeof(INPUT));
    std::memset(events, 0, replayed * sizeof(INPUT));
  }
  if (guard.bound_timer != 0) KillTimer(nullptr, guard.bound_timer);
  guard.bound_timer = 0;
  if (dropped) MessageBeep(MB_ICONWARNING);
}

// The first key held has waited its time, or the room is full: the keys are typed, or,
// before the paste, their presses dropped and the cycle barred from typing.
void ReachBound() {
  KeyGuard& guard = g_key_guard;
  AcquireSRWLockExclusive(&guard.lock);
  const bool holding = guard.holding;
  const bool drop_presses = guard.cycle_running && !guard.paste_out;
  if (holding && drop_presses) guard.barred = true;
  ReleaseSRWLockExclusive(&guard.lock);
  if (holding) ReplayHeldKeys(drop_presses);
}

// Takes the hook away once no cycle runs and the keys down at the hotkey have come up,
// or, with `bound_passed`, whatever is still down; false while the guard stays.
bool EndGuard(bool bound_passed) {
  KeyGuard& guard = g_key_guard;
  AcquireSRWLockExclusive(&guard.lock);
  const bool ends = !guard.cycle_running && (bound_passed || !AnyDownBefore(guard));
  if (ends) {
    guard.active = false;
    guard.ending = true;
    std::memset(guard.down_before, 0, sizeof guard.down_before);
  }
  ReleaseSRWLockExclusive(&guard.lock);
  return ends;
}

// The cycle is over: the held keys are typed, and the guard stays for the chord's
// key-ups until the bound from the hotkey. True when it ends now.
bool FinishCycle(HANDLE signal) {
  KeyGuard& guard = g_key_guard;
  ReplayHeldKeys(false);
  AcquireSRWLockExclusive(&guard.lock);
  guard.cycle_running = false;
  const ULONGLONG bound = guard.hotkey_time + kChordBoundMs;
  ReleaseSRWLockExclusive(&guard.lock);
  SetEvent(signal);
  if (EndGuard(false)) return true;
  const ULONGLONG now = GetTickCount64();
  if (now >= bound) return EndGuard(true);
  if (guard.chord_timer != 0) KillTimer(nullptr, guard.chord_timer);
  guard.chord_timer = SetTimer(nullptr, 0, static_cast<UINT>(bound - now), nullptr);
  return false;
}

// The hook's thread: it installs the hook, takes note of the keys already down, and
// runs the message loop that Windows calls the hook from, until the guard ends.
DWORD WINAPI RunKeyGuard(LPVOID parameter) {
  KeyGuard& guard = g_key_guard;
  const GuardStart start = UnpackStart(parameter);
  // Windows removes a low-level hook, without notice, that misses its time-out.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  MSG message;
  // The thread's message queue, before the cycle posts to it.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyGuardHook, GetModuleHandleW(nullptr), 0);
  AcquireSRWLockExclusive(&guard.lock);
  if (guard.generation != start.generation && hook != nullptr) {
    // The cycle stopped waiting for this thread and went on without a guard.
    UnhookWindowsHookEx(hook);
    hook = nullptr;
  }
  if (hook != nullptr) {
    NoteKeysDown(guard);
    guard.active = true;
    guard.holding = true;
  }
  ReleaseSRWLockExclusive(&guard.lock);
  SetEvent(start.signal);
  if (hook == nullptr) {
    CloseHandle(start.signal);
    return 0;
  }

  bool staying = true;
  while (staying && GetMessageW(&message, nullptr, 0, 0) > 0) {
    switch (message.message) {
      case kFirstHeldMessage:
        if (guard.bound_timer == 0)
          guard.bound_timer = SetTimer(nullptr, 0, kHeldKeyBoundMs, nullptr);
        break;
      case kRoomFullMessage:
        ReachBound();
        break;
      case kStopMessage:
        staying = !FinishCycle(start.signal);
        break;
      case kLetGoMessage:
        staying = !EndGuard(false);
        break;
      case WM_TIMER:
        KillTimer(nullptr, message.wParam);
        if (message.wParam == guard.bound_timer) {
          guard.bound_timer = 0;
          ReachBound();
        } else if (message.wParam == guard.chord_timer) {
          guard.chord_timer = 0;
          staying = !EndGuard(true);
        }
        break;
      default:
        break;
    }
  }
  // Also when the loop ends otherwise: no later cycle takes over a guard that has gone.
  AcquireSRWLockExclusive(&guard.lock);
  guard.active = false;
  guard.holding = false;
  guard.ending = true;
  ReleaseSRWLockExclusive(&guard.lock);
  if (guard.bound_timer != 0) KillTimer(nullptr, guard.bound_timer);
  if (guard.chord_timer != 0) KillTimer(nullptr, guard.chord_timer);
  guard.bound_timer = 0;
  guard.chord_timer = 0;
  UnhookWindowsHookEx(hook);
  CloseHandle(start.signal);
  return 0;
}

void CloseGuardHandles() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread != nullptr) CloseHandle(guard.thread);
  if (guard.signal != nullptr) CloseHandle(guard.signal);
  guard.thread = nullptr;
  guard.signal = nullptr;
  guard.thread_id = 0;
}

// A cycle starts at this hotkey: nothing pasted or barred yet, and the bound of the
// chord's key-ups runs from now. Under the lock.
void BeginCycle(KeyGuard& guard) {
  guard.cycle_running = true;
  guard.paste_out = false;
  guard.barred = false;
  guard.hotkey_time = GetTickCount64();
}

// A guard still waiting for the last chord's key-ups serves this cycle too: it holds
// keys back again, and its bound runs from this hotkey.
bool TakeOverGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return false;
  AcquireSRWLockExclusive(&guard.lock);
  const bool taken = guard.active && !guard.ending;
  if (taken) {
    BeginCycle(guard);
    guard.holding = true;
    NoteKeysDown(guard);
  }
  ReleaseSRWLockExclusive(&guard.lock);
  if (taken) return true;
  // The thread is leaving, or has left: the new guard comes after it.
  WaitForSingleObject(guard.thread, kHookEndPatienceMs);
  CloseGuardHandles();
  return false;
}

}  // namespace

bool StartKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (TakeOverGuard()) return true;
  AcquireSRWLockExclusive(&guard.lock);
  const unsigned generation = ++guard.generation;
  BeginCycle(guard);
  guard.active = false;
  guard.holding = false;
  guard.room_full = false;
  guard.ending = false;
  guard.held_count = 0;
  std::memset(guard.down_before, 0, sizeof guard.down_before);
  ReleaseSRWLockExclusive(&guard.lock);

  guard.signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread_signal = nullptr;
  if (guard.signal == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), guard.signal, GetCurrentProcess(), &thread_signal, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    CloseGuardHandles();
    return false;
  }
  guard.thread = CreateThread(nullptr, 0, RunKeyGuard, PackStart(thread_signal, generation), 0,
                              &guard.thread_id);
  if (guard.thread == nullptr) {
    CloseHandle(thread_signal);
    CloseGuardHandles();
    return false;
  }
  WaitForSingleObject(guard.signal, kHookStartPatienceMs);
  AcquireSRWLockExclusive(&guard.lock);
  const bool active = guard.active;
  // A thread that has not installed its hook by now removes it when it does.
  if (!active) {
    ++guard.generation;
    guard.cycle_running = false;
  }
  ReleaseSRWLockExclusive(&guard.lock);
  if (active) return true;
  CloseGuardHandles();
  return false;
}

bool KeyGuardLetsCycleType() {
  KeyGuard& guard = g_key_guard;
  AcquireSRWLockExclusive(&guard.lock);
  const bool lets = !guard.barred;
  ReleaseSRWLockExclusive(&guard.lock);
  return lets;
}

bool KeyGuardPasteGoesOut() {
  KeyGuard& guard = g_key_guard;
  AcquireSRWLockExclusive(&guard.lock);
  const bool goes = !guard.barred;
  if (goes) guard.paste_out = true;
  ReleaseSRWLockExclusive(&guard.lock);
  return goes;
}

void StopKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return;
  AcquireSRWLockExclusive(&guard.lock);
  const bool running = guard.cycle_running;
  guard.barred = false;
  ReleaseSRWLockExclusive(&guard.lock);
  // The thread types what it holds, then signals; the hook stays for the chord's key-ups.
  if (running && PostThreadMessageW(guard.thread_id, kStopMessage, 0, 0))
    WaitForSingleObject(guard.signal, kHookEndPatienceMs);
}
