#include "keys/key_guard.h"

#include <cstring>
#include <initializer_list>

#include "keys/chord_keys.h"
#include "keys/held_keys.h"
#include "keys/key_guard_states.h"
#include "keys/key_input.h"

// The effects of the guard's transitions (key_guard_states.h): the hook, the lock, the
// timers, SendInput and the thread's life. Every phase change is a transition's result.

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

// The thread messages of the guard's thread: the hook's, one for each GuardMessage
// (WM_APP itself is None's, never posted), and the cycle's own two after them.
constexpr UINT MessageOf(GuardMessage message) { return WM_APP + static_cast<UINT>(message); }
constexpr UINT kStopMessage = WM_APP + 0x10;  // the cycle is over
constexpr UINT kEndMessage = WM_APP + 0x11;   // a new guard replaces this one

// The hook procedure has no argument of its own, so the guard's state is the file's.
// The hook runs on the guard's thread and the cycle on the window's: `lock` guards
// every field but the timers and the replay's records, which the guard's thread alone
// touches, and the handles, which the cycle's thread alone touches.
struct KeyGuard {
  SRWLOCK lock = SRWLOCK_INIT;
  GuardPhase phase;
  bool missed_keys = false;   // the hook saw fewer of Nuvrel's events than were sent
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

// The guard's lock for a scope.
class GuardLock {
 public:
  GuardLock() { AcquireSRWLockExclusive(&g_key_guard.lock); }
  ~GuardLock() { ReleaseSRWLockExclusive(&g_key_guard.lock); }
  GuardLock(const GuardLock&) = delete;
  GuardLock& operator=(const GuardLock&) = delete;
};

// Fewer of Nuvrel's own events reached the hook than were sent: Windows removed the
// hook, or refused the events (another desktop or an elevated window had the keyboard),
// and the user's key-ups may have gone by unseen too. Under the lock.
bool HookMissedKeys(KeyGuard& guard) {
  if (MarkedKeyEventsSent() - guard.sent_at_hook > guard.marked_seen) guard.missed_keys = true;
  return guard.missed_keys;
}

// True when the hook swallows the event. Only notes and appends under the lock and
// never waits, so that Windows' time-out for low-level hooks never removes the hook.
bool HookJudges(const KBDLLHOOKSTRUCT& event) {
  KeyGuard& guard = g_key_guard;
  const bool up = (event.flags & LLKHF_UP) != 0;
  const DWORD key = RecordedKey(event.vkCode, event.scanCode, (event.flags & LLKHF_EXTENDED) != 0);
  const bool own = IsNuvrelKey(event.dwExtraInfo);
  const HWND front = own ? nullptr : GetForegroundWindow();
  GuardMessage tell = GuardMessage::None;
  KeyVerdict verdict = KeyVerdict::Pass;
  HWND hotkey_window = nullptr;
  WPARAM hotkey_id = 0;
  DWORD thread_id = 0;
  {
    GuardLock lock;
    thread_id = guard.thread_id;
    if (own) {
      ++guard.marked_seen;
      NoteToldKey(guard.chord, key, up);
      const OwnKeyStep step = OnOwnKey(guard.phase, {event.dwExtraInfo == kNuvrelReplayEndMark, up,
                                                     static_cast<std::uint16_t>(event.vkCode)});
      guard.phase = step.phase;
      tell = step.message;
    } else if (guard.phase.state != GuardState::Off) {
      UserKeyFacts facts;
      facts.up = up;
      facts.hotkey_press = guard.hotkey_window != nullptr && IsHotkeyPress(guard.chord, key, up);
      facts.chord_repeat = IsChordRepeat(guard.chord, key, up);
      facts.chord_release = IsChordRelease(guard.chord, key, up);
      facts.room = HasRoomFor(guard.held, up);
      facts.first_held = !guard.held.waiting;
      // A chord key's key-up waits for nothing while the cycle holds keys: the cycle
      // releases the chord's keys for the application itself, and the replay types the
      // key-up only where the key was pressed again. One that reaches the hook before
      // the cycle's release (a loaded machine) would otherwise start the bound, and a
      // busy application's cycle would be cut short with no key of the user's waiting.
      facts.waits = WouldReachApplication(guard.chord, key, up) &&
                    !(facts.chord_release && HoldsKeys(guard.phase.state));
      facts.fills_room = guard.held.count + 1 >= kHeldPressRoom;
      facts.out_of_step = ModifiersOutOfStep(guard.chord);
      const DWORD released = up ? ReleasedKey(guard.chord, key) : key;
      // The record before the event decides; the record after it goes on.
      const unsigned modifiers_before = HeldModifiers(guard.chord.down);
      NoteUserKey(guard.chord, key, up, facts.hotkey_press);
      facts.last_chord_key = !AnyChordKeyDown(guard.chord);
      const UserKeyStep step = OnUserKey(guard.phase, facts);
      guard.phase = step.phase;
      verdict = step.verdict;
      tell = step.message;
      guard.user_pressed = guard.user_pressed || step.user_pressed;
      guard.beep_owed = guard.beep_owed || step.beep_owed;
      const HeldKey held = {event.vkCode, event.scanCode, event.flags & (LLKHF_UP | LLKHF_EXTENDED),
                            front};
      switch (verdict) {
        case KeyVerdict::Hold:
          if (facts.first_held && facts.waits) guard.first_held_time = GetTickCount64();
          HoldKey(guard.held, held, modifiers_before, facts.waits);
          break;
        case KeyVerdict::HotkeyAgain:
          if (step.hotkey_place) HoldHotkeyPlace(guard.held, front, modifiers_before);
          hotkey_window = guard.hotkey_window;
          hotkey_id = guard.hotkey_id;
          break;
        case KeyVerdict::Pass:
          NoteToldKey(guard.chord, key, up);
          if (released != key) NoteToldKey(guard.chord, released, up);
          break;
        case KeyVerdict::Drop:
          break;
      }
    }
  }
  if (tell != GuardMessage::None) PostThreadMessageW(thread_id, MessageOf(tell), 0, 0);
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

void RestartGuardTimer(UINT_PTR& timer, UINT elapse_ms) {
  KillGuardTimer(timer);
  timer = SetTimer(nullptr, 0, elapse_ms, nullptr);
}

// Whether a press of the user's is among the records from `from` on: the modifiers and
// the mask key that bring the application in step are the replay's own.
bool HoldsUserPress(UINT from, UINT count) {
  for (UINT i = from; i < count; ++i) {
    const KEYBDINPUT& key = g_replay[i].ki;
    if ((key.dwFlags & KEYEVENTF_KEYUP) == 0 && key.wVk != kNuvrelMaskKey &&
        !IsSidedModifier(key.wVk))
      return true;
  }
  return false;
}

// Sends the replay's records, the last with the end mark; the user's keys wait behind
// them until the hook has seen it. Part of a replay is released again, and the guard
// goes on at once, owing a beep when a press of the user's was lost.
void SendReplay(UINT count) {
  KeyGuard& guard = g_key_guard;
  KillGuardTimer(guard.bound_timer);
  if (count == 0) return;
  MarkReplayEnd(g_replay, count);
  guard.replay_count = count;
  const UINT inserted = SendMarkedInput(count, g_replay);
  if (inserted < count) {
    const UINT releases = ReleasesOfPart(g_replay, inserted, g_releases);
    SendMarkedInput(releases, g_releases);
    std::memset(g_releases, 0, releases * sizeof(INPUT));
    const bool lost = HoldsUserPress(inserted, count);
    {
      GuardLock lock;
      guard.beep_owed = guard.beep_owed || lost;
    }
    PostThreadMessageW(GetCurrentThreadId(), MessageOf(GuardMessage::ReplaySeen), 0, 0);
    return;
  }
  RestartGuardTimer(guard.replay_timer, kReplayPatienceMs);
}

// The layout of the window in front, for the scan codes of the modifiers a replay
// presses.
HKL LayoutOf(HWND front) {
  return GetKeyboardLayout(front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0);
}

// Builds the replay's records from what is held and begins it, under the lock; their
// count. Nothing for no replay.
UINT BeginReplay(KeyGuard& guard, const Replay& replay, HWND front, HKL layout) {
  if (!replay.send) return 0;
  bool dropped = false;
  const ReplayPlan plan = {front, layout, replay.drop_presses, BringsInStep(replay)};
  const UINT count = AppendReplay(guard.held, guard.chord, plan, g_replay, dropped);
  guard.beep_owed = guard.beep_owed || dropped;
  guard.phase = OnReplayBegins(guard.phase, count, replay.after);
  return count;
}

// Decides a replay by the phase, under the lock, and sends it.
template <typename Decide>
void ReplayAsDecided(Decide decide) {
  KeyGuard& guard = g_key_guard;
  const HWND front = GetForegroundWindow();
  const HKL layout = LayoutOf(front);
  UINT count = 0;
  {
    GuardLock lock;
    count = BeginReplay(guard, decide(guard), front, layout);
  }
  SendReplay(count);
}

// The first key held has waited its time, or the room is full.
void ReachBound() {
  ReplayAsDecided([](KeyGuard& guard) {
    const BoundStep step = OnBound(guard.phase);
    guard.phase = step.phase;
    return step.replay;
  });
}

// Sets the bound's timer for the first key held now, or reaches the bound when its
// time has come. So a timer set for an earlier first key (before a takeover, say) does
// not cut a later one short.
void CheckBound() {
  KeyGuard& guard = g_key_guard;
  bool holding = false;
  bool replaying = false;
  ULONGLONG due = 0;
  {
    GuardLock lock;
    holding = HoldsKeys(guard.phase.state) && guard.held.waiting;
    replaying = guard.phase.state == GuardState::Replaying;
    due = guard.first_held_time + kHeldKeyBoundMs;
  }
  if (!holding) return;
  const ULONGLONG now = GetTickCount64();
  // While a replay is on its way, the bound is looked at again once it has gone by.
  if (now >= due && !replaying) {
    ReachBound();
    return;
  }
  RestartGuardTimer(guard.bound_timer, now >= due ? 1u : static_cast<UINT>(due - now));
}

// Takes the hook away once no cycle runs and the chord's keys have come up, or with
// `bound_passed` whatever is still down; false while the guard stays.
bool EndGuard(bool bound_passed) {
  KeyGuard& guard = g_key_guard;
  GuardLock lock;
  const EndStep step =
      OnLingerCheck(guard.phase, bound_passed, guard.missed_keys, AnyChordKeyDown(guard.chord));
  guard.phase = step.phase;
  return step.ends;
}

// Once the stop's replay has gone by, the cycle hears of it, and the guard stays for the
// chord's key-ups until the bound from the hotkey. True when it ends now.
bool LingerIfStopped(HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
  ULONGLONG bound = 0;
  {
    GuardLock lock;
    if (!ReadyToLinger(guard.phase)) return false;
    guard.phase = OnLinger(guard.phase);
    bound = guard.hotkey_time + kChordBoundMs;
  }
  SetEvent(stopped);
  if (EndGuard(false)) return true;
  const ULONGLONG now = GetTickCount64();
  if (now >= bound) return EndGuard(true);
  RestartGuardTimer(guard.chord_timer, static_cast<UINT>(bound - now));
  return false;
}

// The cycle is over: the held keys are typed, the application brought to the modifiers
// the user holds. A hook that missed keys types only the key-ups.
void FinishCycle() {
  ReplayAsDecided([](KeyGuard& guard) { return ReplayAtStop(HookMissedKeys(guard)); });
}

// The hook has seen the replay go by (or Windows took only part of it): the guard goes
// on as it was told to, typing what came meanwhile when keys pass now.
bool ReplaySeen(HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
  KillGuardTimer(guard.replay_timer);
  std::memset(g_replay, 0, guard.replay_count * sizeof(INPUT));
  guard.replay_count = 0;
  AfterReplay next = AfterReplay::Nothing;
  {
    GuardLock lock;
    const ReplaySeenStep step = OnReplaySeen(guard.phase, guard.held.count > 0);
    guard.phase = step.phase;
    next = step.next;
  }
  switch (next) {
    case AfterReplay::FinishCycle:
      FinishCycle();
      break;
    case AfterReplay::ReplayMore:
      ReplayAsDecided([](KeyGuard& held) { return ReplayWhilePassing(held.phase); });
      break;
    case AfterReplay::CheckBound:
      CheckBound();
      break;
    case AfterReplay::Nothing:
      break;
  }
  // A chord key's key-up held while passing told no one that the chord is let go.
  return LingerIfStopped(stopped) || EndGuard(false);
}

// The hook never saw the replay go by: it is gone. What the replay pressed is released.
void ReplayUnseen() {
  KeyGuard& guard = g_key_guard;
  const UINT releases = ReleasesOfPart(g_replay, guard.replay_count, g_releases);
  SendMarkedInput(releases, g_releases);
  std::memset(g_releases, 0, releases * sizeof(INPUT));
  GuardLock lock;
  guard.missed_keys = true;
  guard.beep_owed = true;
}

// A hotkey swallowed while keys pass: the mask key goes after it, so that the Alt and
// Shift the application saw go down come up as a chord's.
void SendMask() {
  const HWND front = GetForegroundWindow();
  const HKL layout = LayoutOf(front);
  INPUT mask[2] = {MarkedKey(layout, kNuvrelMaskKey, 0),
                   MarkedKey(layout, kNuvrelMaskKey, KEYEVENTF_KEYUP)};
  SendMarkedInput(2, mask);
}

// One message of the guard's thread; false once the guard ends.
bool HandleGuardMessage(const MSG& message, HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
  switch (message.message) {
    case MessageOf(GuardMessage::FirstHeld):
      CheckBound();
      return true;
    case MessageOf(GuardMessage::RoomFull):
    case MessageOf(GuardMessage::PasteSeen):
      ReachBound();
      return true;
    case MessageOf(GuardMessage::CollapseSeen):
      ReplayAsDecided([](KeyGuard& held) { return ReplayAfterCollapse(held.phase); });
      return true;
    case MessageOf(GuardMessage::ReplayOwed):
      ReplayAsDecided([](KeyGuard& held) { return ReplayWhilePassing(held.phase); });
      return true;
    case MessageOf(GuardMessage::MaskOwed):
      SendMask();
      return true;
    case MessageOf(GuardMessage::ReplaySeen):
      return !ReplaySeen(stopped);
    case MessageOf(GuardMessage::LetGo):
      return !EndGuard(false);
    case kStopMessage: {
      bool finish_now = false;
      {
        GuardLock lock;
        const StopStep step = OnStopAsked(guard.phase);
        guard.phase = step.phase;
        finish_now = step.finish_now;
      }
      if (finish_now) FinishCycle();
      return !LingerIfStopped(stopped);
    }
    case kEndMessage:
      return false;
    case WM_TIMER:
      KillTimer(nullptr, message.wParam);
      if (message.wParam == guard.bound_timer) {
        guard.bound_timer = 0;
        CheckBound();
      } else if (message.wParam == guard.chord_timer) {
        guard.chord_timer = 0;
        return !EndGuard(true);
      } else if (message.wParam == guard.replay_timer) {
        guard.replay_timer = 0;
        ReplayUnseen();
        return !ReplaySeen(stopped);
      }
      return true;
    default:
      return true;
  }
}

// The hook's thread: it installs the hook and runs the message loop that Windows calls
// the hook from, until the guard ends.
DWORD WINAPI RunKeyGuard(LPVOID parameter) {
  KeyGuard& guard = g_key_guard;
  GuardStart start;
  {
    GuardLock lock;
    auto* record = static_cast<GuardStart*>(parameter);
    start = *record;
    record->taken = true;
  }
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
  {
    GuardLock lock;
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
      guard.phase = OnCycleStart(guard.phase);
    }
  }
  SetEvent(start.started);
  bool staying = hook != nullptr;
  while (staying && GetMessageW(&message, nullptr, 0, 0) > 0)
    staying = HandleGuardMessage(message, start.stopped);
  // Also when the loop ends otherwise: no later cycle takes over a guard that has gone.
  // A new guard's state is its own.
  bool stop_asked = false;
  {
    GuardLock lock;
    if (guard.generation == start.generation) guard.phase.state = GuardState::Off;
    stop_asked = guard.phase.stop_asked;
    guard.phase.stop_asked = false;
  }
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

// A guard still waiting for the last chord's key-ups serves this cycle too: it holds
// keys back again, and its bound runs from this hotkey; its chord is the keys down in
// its record, which its hook has kept since the last one (Windows reads up those that
// the last cycle released). One whose hook missed keys ends, and a new one comes after
// it.
bool TakeOverGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return false;
  static const KeyStateReading kNothingRead = {};
  bool taken = false;
  DWORD thread_id = 0;
  {
    GuardLock lock;
    taken = CanBeTakenOver(guard.phase, HookMissedKeys(guard));
    if (taken) {
      NoteHotkey(guard.chord, kNothingRead);
      guard.hotkey_time = GetTickCount64();
      guard.user_pressed = false;
      guard.phase = OnCycleStart(guard.phase);
    }
    thread_id = guard.thread_id;
  }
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
  GuardLock lock;
  guard.hotkey_window = window;
  guard.hotkey_id = id;
}

bool StartKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (TakeOverGuard()) return true;
  unsigned generation = 0;
  {
    GuardLock lock;
    generation = ++guard.generation;
    guard.phase = GuardPhase{};
    guard.missed_keys = false;
    guard.beep_owed = false;
    guard.user_pressed = false;
    guard.held.count = 0;
    ForgetKeys(guard.chord);
    guard.hotkey_time = GetTickCount64();
  }

  GuardStart start = {nullptr, nullptr, generation, false};
  const bool made =
      MakeEvent(guard.started, start.started) && MakeEvent(guard.stopped, start.stopped);
  bool record_free = false;
  {
    GuardLock lock;
    // A thread from an earlier start that has not even begun: the system is stalled, and
    // its record is not overwritten.
    record_free = g_start.taken;
    if (made && record_free) g_start = start;
  }
  if (made && record_free)
    guard.thread = CreateThread(nullptr, 0, RunKeyGuard, &g_start, 0, nullptr);
  if (guard.thread == nullptr) {
    for (HANDLE handle : {start.started, start.stopped})
      if (handle != nullptr) CloseHandle(handle);
    if (made && record_free) {
      GuardLock lock;
      g_start.taken = true;
    }
    CloseGuardHandles();
    return false;
  }
  WaitForSingleObject(guard.started, kHookStartPatienceMs);
  bool active = false;
  {
    GuardLock lock;
    active = guard.phase.state != GuardState::Off;
    // A thread that has not installed its hook by now removes it when it does.
    if (!active) ++guard.generation;
  }
  if (active) return true;
  CloseGuardHandles();
  return false;
}

bool KeyGuardLetsCycleType() {
  GuardLock lock;
  return LetsCycleType(g_key_guard.phase);
}

bool KeyGuardPasteGoesOut() {
  KeyGuard& guard = g_key_guard;
  GuardLock lock;
  const PasteStep step = OnPasteGoesOut(guard.phase);
  guard.phase = step.phase;
  return step.allowed;
}

void KeyGuardCollapseGoesOut(std::uint16_t arrow) {
  KeyGuard& guard = g_key_guard;
  GuardLock lock;
  guard.phase = OnCollapseGoesOut(guard.phase, arrow);
}

bool KeyGuardSawUserPress() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return true;
  GuardLock lock;
  return guard.user_pressed || guard.missed_keys;
}

void StopKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return;
  bool running = false;
  DWORD thread_id = 0;
  {
    GuardLock lock;
    running = CycleRuns(guard.phase);
    thread_id = guard.thread_id;
  }
  // The thread types what it holds, then signals; the hook stays for the chord's key-ups.
  if (running && PostThreadMessageW(thread_id, kStopMessage, 0, 0))
    WaitForSingleObject(guard.stopped, kHookEndPatienceMs);
  // Not on the hook's thread, which must answer Windows at once.
  bool beep = false;
  {
    GuardLock lock;
    beep = guard.beep_owed;
    guard.beep_owed = false;
  }
  if (beep) MessageBeep(MB_ICONWARNING);
}
