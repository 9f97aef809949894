#include "keys/key_guard.h"

#include <cstring>
#include <initializer_list>

#include "keys/chord_keys.h"
#include "keys/held_keys.h"
#include "keys/key_event_decision.h"
#include "keys/key_input.h"

namespace {

// How long a key held back may wait, from the first one held.
constexpr ULONGLONG kHeldKeyBoundMs = 2000;
// How long after the hotkey the guard waits, at most, for the chord's keys to come up.
constexpr ULONGLONG kChordBoundMs = 10000;
// How long the hook may take to see the replay go by; Windows removes a hook that
// answers slower than its time-out, without telling it.
constexpr UINT kReplayPatienceMs = 1000;
constexpr DWORD kHookStartPatienceMs = 1000;
constexpr DWORD kHookEndPatienceMs = 5000;
// The thread messages of the guard's thread.
constexpr UINT kFirstHeldMessage = WM_APP;         // the first key was held back
constexpr UINT kStopMessage = WM_APP + 2;          // the cycle is over
constexpr UINT kRoomFullMessage = WM_APP + 3;      // no room for another press
constexpr UINT kLetGoMessage = WM_APP + 4;         // the chord's keys have all come up
constexpr UINT kReplaySeenMessage = WM_APP + 5;    // the hook saw the replay's last event
constexpr UINT kPasteSeenMessage = WM_APP + 6;     // ... the paste's, the bound having passed
constexpr UINT kCollapseSeenMessage = WM_APP + 7;  // ... the collapse's, while barred
constexpr UINT kEndMessage = WM_APP + 8;           // a new guard replaces this one

// The hook procedure has no argument of its own, so the guard's state is the file's.
// The hook runs on the guard's thread and the cycle on the window's: `lock` guards
// every field but the timers and the replay's records, which the guard's thread alone
// touches, and the handles, which the cycle's thread alone touches.
struct KeyGuard {
  SRWLOCK lock = SRWLOCK_INIT;
  GuardState state = GuardState::Off;
  GuardState after_replay = GuardState::Off;  // once the hook has seen the replay
  bool stop_asked = false;                    // the cycle is over; it waits for the replay
  bool replay_when_paste_seen = false;        // the bound passed between paste and hook
  bool paste_seen = false;
  bool collapse_out = false;
  bool collapse_seen = false;
  WORD collapse_key = 0;
  bool room_full_told = false;
  bool missed_keys = false;   // the hook saw fewer of Nuvrel's events than Windows inserted
  bool beep_owed = false;     // presses were dropped
  bool user_pressed = false;  // a key of the user's went down since the hotkey
  ChordKeys chord = {};
  HeldKeys held = {};
  ULONGLONG hotkey_time = 0;
  ULONGLONG first_held_time = 0;
  std::uint64_t marked_seen = 0;   // Nuvrel's events the hook saw
  std::uint64_t sent_at_hook = 0;  // Nuvrel's events sent before the hook came
  unsigned generation = 0;         // which start the running thread serves
  DWORD thread_id = 0;
  HWND hotkey_window = nullptr;
  WPARAM hotkey_id = 0;
  // The guard's thread's own.
  UINT_PTR bound_timer = 0;
  UINT_PTR chord_timer = 0;
  UINT_PTR replay_timer = 0;
  UINT replay_count = 0;
  // The cycle's thread's own.
  HANDLE thread = nullptr;
  HANDLE started = nullptr;  // set by the thread once it has its hook, or none
  HANDLE stopped = nullptr;  // set by the thread once it has typed the keys at the stop
};

KeyGuard g_key_guard;
INPUT g_replay[kReplayRoom];
INPUT g_releases[kReplayRoom];

// The thread's start record: its own handles to the events it sets, which it closes
// itself, so that a thread that starts late never sets the next cycle's events, and the
// start it serves. The thread copies it under the lock as it begins; no new start
// overwrites it before then.
struct GuardStart {
  HANDLE started;
  HANDLE stopped;
  unsigned generation;
  bool taken;
};

GuardStart g_start = {nullptr, nullptr, 0, true};

void Lock(KeyGuard& guard) { AcquireSRWLockExclusive(&guard.lock); }
void Unlock(KeyGuard& guard) { ReleaseSRWLockExclusive(&guard.lock); }

// The state the guard is in, or goes on in once the hook has seen the replay go by.
GuardState SettledState(const KeyGuard& guard) {
  return guard.state == GuardState::Replaying ? guard.after_replay : guard.state;
}

bool CycleRuns(const KeyGuard& guard) {
  const GuardState state = SettledState(guard);
  return state != GuardState::Off && state != GuardState::Lingering;
}

// Fewer of Nuvrel's own events reached the hook than Windows inserted: Windows removed
// the hook, or another desktop or an elevated window had the keyboard, and the user's
// key-ups may have gone by unseen too. Under the lock.
bool HookMissedKeys(KeyGuard& guard) {
  if (MarkedKeyEventsSent() - guard.sent_at_hook > guard.marked_seen) guard.missed_keys = true;
  return guard.missed_keys;
}

// One of Nuvrel's own events went by: the thread hears of the replay's end, of the
// paste's and of the collapse's. Under the lock; the message to post, or 0.
UINT NoteOwnKey(KeyGuard& guard, const KBDLLHOOKSTRUCT& event, bool up) {
  ++guard.marked_seen;
  if (event.dwExtraInfo == kNuvrelReplayEndMark)
    return guard.state == GuardState::Replaying ? kReplaySeenMessage : 0;
  if (!up) return 0;
  if (guard.state == GuardState::PasteOut && !guard.paste_seen && event.vkCode == 'V') {
    guard.paste_seen = true;
    return guard.replay_when_paste_seen ? kPasteSeenMessage : 0;
  }
  if (guard.collapse_out && !guard.collapse_seen && event.vkCode == guard.collapse_key) {
    guard.collapse_seen = true;
    return guard.state == GuardState::Barred ? kCollapseSeenMessage : 0;
  }
  return 0;
}

// True when the hook swallows the event. Only notes and appends under the lock and
// never waits, so that Windows' time-out for low-level hooks never removes the hook.
bool HookJudges(const KBDLLHOOKSTRUCT& event) {
  KeyGuard& guard = g_key_guard;
  const bool up = (event.flags & LLKHF_UP) != 0;
  const DWORD key = RecordedKey(event.vkCode, event.scanCode, (event.flags & LLKHF_EXTENDED) != 0);
  const bool own = IsNuvrelKey(event.dwExtraInfo);
  const HWND front = own ? nullptr : GetForegroundWindow();
  UINT tell = 0;
  HWND hotkey_window = nullptr;
  WPARAM hotkey_id = 0;
  Lock(guard);
  const DWORD thread_id = guard.thread_id;
  KeyVerdict verdict = KeyVerdict::Pass;
  if (own) {
    tell = NoteOwnKey(guard, event, up);
  } else if (guard.state != GuardState::Off) {
    const KeyEventFacts facts = {
        .nuvrels_own = false,
        .up = up,
        .hotkey_press = guard.hotkey_window != nullptr && IsHotkeyPress(guard.chord, key, up),
        .chord_repeat = IsChordRepeat(guard.chord, key, up),
        .chord_release = IsChordRelease(guard.chord, key, up),
        .room = HasRoomFor(guard.held, up),
    };
    verdict = DecideKeyEvent(guard.state, facts);
    if (!up && !facts.chord_repeat && verdict != KeyVerdict::HotkeyAgain) guard.user_pressed = true;
    NoteUserKey(guard.chord, key, up, verdict == KeyVerdict::HotkeyAgain);
    switch (verdict) {
      case KeyVerdict::Hold:
        if (guard.held.count == 0) {
          guard.first_held_time = GetTickCount64();
          tell = kFirstHeldMessage;
        }
        HoldKey(guard.held,
                {event.vkCode, event.scanCode, event.flags & (LLKHF_UP | LLKHF_EXTENDED), front});
        if (!HasRoomFor(guard.held, false) && !guard.room_full_told) {
          guard.room_full_told = true;
          tell = kRoomFullMessage;
        }
        break;
      case KeyVerdict::Drop:
        // Only a press dropped is owed a beep: a chord key's repeat or release is not.
        guard.beep_owed = guard.beep_owed || (!facts.chord_repeat && !facts.chord_release);
        break;
      case KeyVerdict::HotkeyAgain:
        hotkey_window = guard.hotkey_window;
        hotkey_id = guard.hotkey_id;
        break;
      case KeyVerdict::Pass:
        if (facts.chord_release && guard.state == GuardState::Lingering &&
            !AnyChordKeyDown(guard.chord))
          tell = kLetGoMessage;
        break;
    }
  }
  Unlock(guard);
  if (tell != 0) PostThreadMessageW(thread_id, tell, 0, 0);
  if (hotkey_window != nullptr) PostMessageW(hotkey_window, WM_HOTKEY, hotkey_id, 0);
  return verdict != KeyVerdict::Pass;
}

LRESULT CALLBACK KeyGuardHook(int code, WPARAM wParam, LPARAM lParam) {
  // Nuvrel's own keys, its replay included, carry its mark. The injected flag tells
  // nothing: on-screen keyboards and other tools inject the user's keys too.
  if (code == HC_ACTION && HookJudges(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam))) return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void KillGuardTimer(UINT_PTR& timer) {
  if (timer != 0) KillTimer(nullptr, timer);
  timer = 0;
}

// Whether a press of the user's, from `first_user` on, is among the records.
bool HoldsUserPress(UINT from, UINT first_user, UINT count) {
  for (UINT i = from > first_user ? from : first_user; i < count; ++i)
    if ((g_replay[i].ki.dwFlags & KEYEVENTF_KEYUP) == 0) return true;
  return false;
}

// The replay's records are ready: the guard is Replaying until the hook has seen them
// go by, then goes on as `after`; with no record, it goes on at once. Under the lock.
void BeginReplay(KeyGuard& guard, UINT count, GuardState after) {
  guard.state = count > 0 ? GuardState::Replaying : after;
  guard.after_replay = after;
}

// Sends the replay's records (the user's from `first_user` on), the last with the end
// mark; the user's keys wait behind them until the hook has seen it. Part of a replay
// is released again, and the guard goes on at once, owing a beep when a press of the
// user's was lost.
void SendReplay(UINT count, UINT first_user) {
  KeyGuard& guard = g_key_guard;
  MarkReplayEnd(g_replay, count);
  guard.replay_count = count;
  const UINT inserted = SendMarkedInput(count, g_replay);
  if (inserted < count) {
    const UINT releases = ReleasesOfPart(g_replay, inserted, g_releases);
    SendMarkedInput(releases, g_releases);
    std::memset(g_releases, 0, releases * sizeof(INPUT));
    const bool lost = HoldsUserPress(inserted, first_user, count);
    Lock(guard);
    guard.beep_owed = guard.beep_owed || lost;
    Unlock(guard);
    PostThreadMessageW(GetCurrentThreadId(), kReplaySeenMessage, 0, 0);
    return;
  }
  KillGuardTimer(guard.replay_timer);
  guard.replay_timer = SetTimer(nullptr, 0, kReplayPatienceMs, nullptr);
}

// Types what is held, or only its key-ups with `drop_presses`, while the guard is still
// in the state `from` (the cycle may have moved it on meanwhile: false, and nothing
// done); the guard goes on as `after` once the hook has seen them.
bool ReplayHeldKeys(GuardState from, bool drop_presses, GuardState after) {
  KeyGuard& guard = g_key_guard;
  const HWND front = GetForegroundWindow();
  bool dropped = false;
  Lock(guard);
  const bool still = guard.state == from;
  UINT count = 0;
  if (still) {
    count = AppendHeldKeys(guard.held, front, drop_presses, g_replay, dropped);
    guard.room_full_told = false;
    if (dropped) guard.beep_owed = true;
    BeginReplay(guard, count, after);
  }
  Unlock(guard);
  if (!still) return false;
  KillGuardTimer(guard.bound_timer);
  if (count > 0) SendReplay(count, 0);
  return true;
}

// The first key held has waited its time, or the room is full.
void ReachBound() {
  KeyGuard& guard = g_key_guard;
  for (bool done = false; !done;) {
    Lock(guard);
    const GuardState state = guard.state;
    const bool paste_seen = guard.paste_seen;
    if (state == GuardState::PasteOut && !paste_seen) guard.replay_when_paste_seen = true;
    Unlock(guard);
    switch (state) {
      case GuardState::Holding:
        // Before the paste: the presses go, their key-ups are typed, and the cycle is
        // barred from typing.
        done = ReplayHeldKeys(state, true, GuardState::Barred);
        break;
      case GuardState::PasteOut:
        // After it, once the hook has seen the paste's keys go by.
        done = !paste_seen || ReplayHeldKeys(state, false, GuardState::Passing);
        break;
      case GuardState::Barred:
        done = ReplayHeldKeys(state, false, GuardState::Barred);
        break;
      default:
        done = true;
        break;
    }
  }
}

// Sets the bound's timer for the first key held now, or reaches the bound when its
// time has come. So a timer set for an earlier first key (before a takeover, say) does
// not cut a later one short.
void CheckBound() {
  KeyGuard& guard = g_key_guard;
  Lock(guard);
  const bool holding = HoldsKeys(guard.state) && guard.held.count > 0;
  const bool replaying = guard.state == GuardState::Replaying;
  const ULONGLONG due = guard.first_held_time + kHeldKeyBoundMs;
  Unlock(guard);
  if (!holding) return;
  const ULONGLONG now = GetTickCount64();
  // While a replay is on its way, the bound is looked at again once it has gone by.
  if (now >= due && !replaying) {
    ReachBound();
    return;
  }
  KillGuardTimer(guard.bound_timer);
  guard.bound_timer = SetTimer(nullptr, 0, now >= due ? 1u : static_cast<UINT>(due - now), nullptr);
}

// Takes the hook away once no cycle runs and the chord's keys have come up, or with
// `bound_passed` whatever is still down; false while the guard stays.
bool EndGuard(bool bound_passed) {
  KeyGuard& guard = g_key_guard;
  Lock(guard);
  const bool ends = guard.state == GuardState::Lingering &&
                    (bound_passed || guard.missed_keys || !AnyChordKeyDown(guard.chord));
  if (ends) guard.state = GuardState::Off;
  Unlock(guard);
  return ends;
}

// The stop's replay has gone by: the cycle hears of it, and the guard stays for the
// chord's key-ups until the bound from the hotkey. True when it ends now.
bool Linger(HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
  Lock(guard);
  const ULONGLONG bound = guard.hotkey_time + kChordBoundMs;
  guard.stop_asked = false;
  Unlock(guard);
  SetEvent(stopped);
  if (EndGuard(false)) return true;
  const ULONGLONG now = GetTickCount64();
  if (now >= bound) return EndGuard(true);
  KillGuardTimer(guard.chord_timer);
  guard.chord_timer = SetTimer(nullptr, 0, static_cast<UINT>(bound - now), nullptr);
  return false;
}

// The cycle is over: the modifiers the user still holds are pressed again and the held
// keys typed behind them. A hook that missed keys types only the key-ups.
void FinishCycle() {
  KeyGuard& guard = g_key_guard;
  const HWND front = GetForegroundWindow();
  Lock(guard);
  const bool missed = HookMissedKeys(guard);
  WORD modifiers[kModifierKeys];
  const std::size_t held_modifiers = missed ? 0 : ModifiersStillHeld(guard.chord, modifiers);
  Unlock(guard);
  UINT count = 0;
  if (held_modifiers > 0) {
    const DWORD thread = front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0;
    count = AppendModifierPresses(modifiers, held_modifiers, GetKeyboardLayout(thread), g_replay);
  }
  bool dropped = false;
  const UINT first_user = count;
  Lock(guard);
  count += AppendHeldKeys(guard.held, front, missed, g_replay + count, dropped);
  if (dropped) guard.beep_owed = true;
  BeginReplay(guard, count, GuardState::Lingering);
  Unlock(guard);
  KillGuardTimer(guard.bound_timer);
  if (count > 0) SendReplay(count, first_user);
}

// The hook has seen the replay go by (or Windows took only part of it): the guard goes
// on as it was told to, typing what came meanwhile when keys pass now.
bool ReplaySeen(HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
  KillGuardTimer(guard.replay_timer);
  std::memset(g_replay, 0, guard.replay_count * sizeof(INPUT));
  guard.replay_count = 0;
  Lock(guard);
  if (guard.state == GuardState::Replaying) guard.state = guard.after_replay;
  const GuardState state = guard.state;
  const bool stop_asked = guard.stop_asked;
  const bool more = guard.held.count > 0;
  Unlock(guard);
  if (stop_asked && state != GuardState::Lingering) {
    FinishCycle();
  } else if (more && (state == GuardState::Passing || state == GuardState::Lingering)) {
    ReplayHeldKeys(state, false, state);
  } else if (more) {
    CheckBound();
  }
  Lock(guard);
  const bool lingering = guard.state == GuardState::Lingering && guard.stop_asked;
  Unlock(guard);
  return lingering && Linger(stopped);
}

// The hook never saw the replay go by: it is gone. What the replay pressed is released.
void ReplayUnseen() {
  KeyGuard& guard = g_key_guard;
  const UINT releases = ReleasesOfPart(g_replay, guard.replay_count, g_releases);
  SendMarkedInput(releases, g_releases);
  std::memset(g_releases, 0, releases * sizeof(INPUT));
  Lock(guard);
  guard.missed_keys = true;
  guard.beep_owed = true;
  Unlock(guard);
}

// The hook's thread: it installs the hook and runs the message loop that Windows calls
// the hook from, until the guard ends.
DWORD WINAPI RunKeyGuard(LPVOID parameter) {
  KeyGuard& guard = g_key_guard;
  Lock(guard);
  auto* record = static_cast<GuardStart*>(parameter);
  const GuardStart start = *record;
  record->taken = true;
  Unlock(guard);
  // Windows removes a low-level hook, without notice, that misses its time-out.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  MSG message;
  // The thread's message queue, before the cycle posts to it.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyGuardHook, GetModuleHandleW(nullptr), 0);
  // The chord is read once the hook is in place, so that the hook sees every key-up that
  // the reading misses. Read before the lock: the hook must not wait for about 250
  // calls.
  KeyStateReading reading;
  if (hook != nullptr) ReadKeyState(reading);
  Lock(guard);
  if (guard.generation != start.generation && hook != nullptr) {
    // The cycle stopped waiting for this thread and went on without a guard.
    UnhookWindowsHookEx(hook);
    hook = nullptr;
  }
  if (hook != nullptr) {
    NoteHotkey(guard.chord, reading);
    guard.thread_id = GetCurrentThreadId();
    guard.sent_at_hook = MarkedKeyEventsSent();
    guard.marked_seen = 0;
    guard.state = GuardState::Holding;
  }
  Unlock(guard);
  SetEvent(start.started);
  bool staying = hook != nullptr;
  while (staying && GetMessageW(&message, nullptr, 0, 0) > 0) {
    switch (message.message) {
      case kFirstHeldMessage:
        CheckBound();
        break;
      case kRoomFullMessage:
        ReachBound();
        break;
      case kPasteSeenMessage:
        ReachBound();
        break;
      case kCollapseSeenMessage:
        ReplayHeldKeys(GuardState::Barred, false, GuardState::Passing);
        break;
      case kStopMessage: {
        Lock(guard);
        guard.stop_asked = true;
        const bool replaying = guard.state == GuardState::Replaying;
        Unlock(guard);
        if (!replaying) FinishCycle();
        Lock(guard);
        const bool lingering = guard.state == GuardState::Lingering;
        Unlock(guard);
        if (lingering) staying = !Linger(start.stopped);
        break;
      }
      case kReplaySeenMessage:
        staying = !ReplaySeen(start.stopped);
        break;
      case kLetGoMessage:
        staying = !EndGuard(false);
        break;
      case kEndMessage:
        staying = false;
        break;
      case WM_TIMER:
        KillTimer(nullptr, message.wParam);
        if (message.wParam == guard.bound_timer) {
          guard.bound_timer = 0;
          CheckBound();
        } else if (message.wParam == guard.chord_timer) {
          guard.chord_timer = 0;
          staying = !EndGuard(true);
        } else if (message.wParam == guard.replay_timer) {
          guard.replay_timer = 0;
          ReplayUnseen();
          staying = !ReplaySeen(start.stopped);
        }
        break;
      default:
        break;
    }
  }
  // Also when the loop ends otherwise: no later cycle takes over a guard that has gone.
  // A new guard's state is its own.
  Lock(guard);
  if (guard.generation == start.generation) guard.state = GuardState::Off;
  const bool stop_asked = guard.stop_asked;
  guard.stop_asked = false;
  Unlock(guard);
  if (stop_asked) SetEvent(start.stopped);
  KillGuardTimer(guard.bound_timer);
  KillGuardTimer(guard.chord_timer);
  KillGuardTimer(guard.replay_timer);
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  CloseHandle(start.started);
  CloseHandle(start.stopped);
  return 0;
}

void CloseGuardHandles() {
  KeyGuard& guard = g_key_guard;
  for (HANDLE* handle : {&guard.thread, &guard.started, &guard.stopped}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
}

// A cycle starts at this hotkey: the bound of the chord's key-ups runs from now. Under
// the lock.
void BeginCycle(KeyGuard& guard) {
  guard.hotkey_time = GetTickCount64();
  guard.stop_asked = false;
  guard.replay_when_paste_seen = false;
  guard.paste_seen = false;
  guard.collapse_out = false;
  guard.collapse_seen = false;
  guard.room_full_told = false;
  guard.user_pressed = false;
}

// A guard still waiting for the last chord's key-ups serves this cycle too: it holds
// keys back again, and its bound runs from this hotkey; its chord is the keys down in
// its record, which its hook has kept since the last one (Windows reads up those that
// the last cycle released). One whose hook missed keys ends, and a new one comes after
// it.
bool TakeOverGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return false;
  static const KeyStateReading kNothingRead = {};
  Lock(guard);
  const bool taken = guard.state == GuardState::Lingering && !HookMissedKeys(guard);
  if (taken) {
    NoteHotkey(guard.chord, kNothingRead);
    BeginCycle(guard);
    guard.state = GuardState::Holding;
  }
  const DWORD thread_id = guard.thread_id;
  Unlock(guard);
  if (taken) return true;
  PostThreadMessageW(thread_id, kEndMessage, 0, 0);
  WaitForSingleObject(guard.thread, kHookEndPatienceMs);
  CloseGuardHandles();
  return false;
}

// An event for the guard's thread to set, and the thread's own handle to it.
bool MakeEvent(HANDLE& event, HANDLE& thread_copy) {
  event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event != nullptr && DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(),
                                             &thread_copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

}  // namespace

void KeyGuardPostsHotkeysTo(HWND window, WPARAM id) {
  KeyGuard& guard = g_key_guard;
  Lock(guard);
  guard.hotkey_window = window;
  guard.hotkey_id = id;
  Unlock(guard);
}

bool StartKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (TakeOverGuard()) return true;
  Lock(guard);
  const unsigned generation = ++guard.generation;
  guard.state = GuardState::Off;
  guard.missed_keys = false;
  guard.beep_owed = false;
  guard.user_pressed = false;
  guard.held.count = 0;
  ForgetKeys(guard.chord);
  BeginCycle(guard);
  Unlock(guard);

  GuardStart start = {nullptr, nullptr, generation, false};
  const bool made =
      MakeEvent(guard.started, start.started) && MakeEvent(guard.stopped, start.stopped);
  Lock(guard);
  // A thread from an earlier start that has not even begun: the system is stalled, and
  // its record is not overwritten.
  const bool record_free = g_start.taken;
  if (made && record_free) g_start = start;
  Unlock(guard);
  if (made && record_free)
    guard.thread = CreateThread(nullptr, 0, RunKeyGuard, &g_start, 0, nullptr);
  if (guard.thread == nullptr) {
    for (HANDLE handle : {start.started, start.stopped})
      if (handle != nullptr) CloseHandle(handle);
    if (made && record_free) {
      Lock(guard);
      g_start.taken = true;
      Unlock(guard);
    }
    CloseGuardHandles();
    return false;
  }
  WaitForSingleObject(guard.started, kHookStartPatienceMs);
  Lock(guard);
  const bool active = guard.state != GuardState::Off;
  // A thread that has not installed its hook by now removes it when it does.
  if (!active) ++guard.generation;
  Unlock(guard);
  if (active) return true;
  CloseGuardHandles();
  return false;
}

bool KeyGuardLetsCycleType() {
  KeyGuard& guard = g_key_guard;
  Lock(guard);
  const bool barred = SettledState(guard) == GuardState::Barred;
  Unlock(guard);
  return !barred;
}

bool KeyGuardPasteGoesOut() {
  KeyGuard& guard = g_key_guard;
  Lock(guard);
  const bool barred = SettledState(guard) == GuardState::Barred;
  if (guard.state == GuardState::Holding) {
    guard.state = GuardState::PasteOut;
    guard.paste_seen = false;
  }
  Unlock(guard);
  return !barred;
}

void KeyGuardCollapseGoesOut(std::uint16_t arrow) {
  KeyGuard& guard = g_key_guard;
  Lock(guard);
  guard.collapse_out = true;
  guard.collapse_seen = false;
  guard.collapse_key = arrow;
  Unlock(guard);
}

bool KeyGuardSawUserPress() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return true;
  Lock(guard);
  const bool pressed = guard.user_pressed || guard.missed_keys;
  Unlock(guard);
  return pressed;
}

void StopKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return;
  Lock(guard);
  const bool running = CycleRuns(guard);
  const DWORD thread_id = guard.thread_id;
  Unlock(guard);
  // The thread types what it holds, then signals; the hook stays for the chord's key-ups.
  if (running && PostThreadMessageW(thread_id, kStopMessage, 0, 0))
    WaitForSingleObject(guard.stopped, kHookEndPatienceMs);
  // Not on the hook's thread, which must answer Windows at once.
  Lock(guard);
  const bool beep = guard.beep_owed;
  guard.beep_owed = false;
  Unlock(guard);
  if (beep) MessageBeep(MB_ICONWARNING);
}
