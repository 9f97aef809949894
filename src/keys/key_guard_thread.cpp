// The guard's thread: it installs the hook, runs the message loop that Windows calls the
// hook from, and carries out what the hook and the cycle tell it (key_guard_internal.h's
// messages) with its timers, until the guard ends or a later start replaces it.
#include "keys/key_guard_internal.h"
#include "keys/key_input.h"

namespace key_guard_internal {
namespace {

// The first key held has waited its time, or the room is full.
void ReachBound() {
  ReplayAsDecided([](GuardPhase& phase) {
    const BoundStep step = OnBound(phase);
    phase = step.phase;
    return step.replay;
  });
}

// Sets the bound's timer for the first key held now, or reaches the bound when its
// time has come.
void CheckBound() {
  KeyGuard& guard = g_key_guard;
  BoundCheck check{};
  {
    GuardLock lock;
    check = OnBoundCheck(guard.phase, GetTickCount64());
  }
  switch (check.action) {
    case BoundAction::Reach:
      ReachBound();
      break;
    case BoundAction::Arm:
      RestartGuardTimer(guard.bound_timer, check.delay);
      break;
    case BoundAction::Nothing:
      break;
  }
}

// Takes the hook away once no cycle runs and the chord's keys have come up, or with
// `bound_passed` whatever is still down; false while the guard stays.
bool EndGuard(bool bound_passed) {
  KeyGuard& guard = g_key_guard;
  GuardLock lock;
  const EndStep step = OnLingerCheck(guard.phase, bound_passed, guard.phase.news.missed_keys,
                                     AnyChordKeyDown(guard.chord));
  guard.phase = step.phase;
  return step.ends;
}

// Once the stop's replay has gone by, the cycle hears of it, and the guard stays for the
// chord's key-ups until the bound from the hotkey. True when it ends now.
bool LingerIfStopped(HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
  std::uint64_t bound = 0;
  {
    GuardLock lock;
    if (!ReadyToLinger(guard.phase)) return false;
    guard.phase = OnLinger(guard.phase);
    bound = ChordBoundAt(guard.phase);
  }
  SetEvent(stopped);
  if (EndGuard(false)) return true;
  const std::uint64_t now = GetTickCount64();
  if (now >= bound) return EndGuard(true);
  RestartGuardTimer(guard.chord_timer, bound - now);
  return false;
}

// The cycle is over: the held keys are typed, the application brought to the modifiers
// the user holds. A hook that missed keys types only the key-ups.
void FinishCycle() {
  ReplayAsDecided([](GuardPhase& phase) {
    CountOwnEvents(g_key_guard);  // `phase` is the record's
    return ReplayAtStop(phase.news.missed_keys);
  });
}

// The hook has seen the replay go by (or Windows took only part of it): the guard goes
// on as it was told to, typing what came meanwhile when keys pass now.
bool ReplaySeen(HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
  KillGuardTimer(guard.replay_timer);
  ForgetReplay();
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
      ReplayAsDecided([](GuardPhase& phase) { return ReplayWhilePassing(phase); });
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

// The cycle is over: the thread types what it holds now, or once the replay on its way
// has gone by.
bool StopAsked(HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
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

// One of the thread's timers came.
bool TimerCame(UINT_PTR timer, HANDLE stopped) {
  KeyGuard& guard = g_key_guard;
  KillTimer(nullptr, timer);
  if (timer == guard.bound_timer) {
    guard.bound_timer = 0;
    CheckBound();
  } else if (timer == guard.chord_timer) {
    guard.chord_timer = 0;
    return !EndGuard(true);
  } else if (timer == guard.replay_timer) {
    guard.replay_timer = 0;
    ReplayUnseen();
    return !ReplaySeen(stopped);
  }
  return true;
}

// One message of the guard's thread; false once the guard ends.
bool HandleGuardMessage(const MSG& message, HANDLE stopped) {
  switch (message.message) {
    case MessageOf(GuardMessage::FirstHeld):
      CheckBound();
      return true;
    case MessageOf(GuardMessage::RoomFull):
    case MessageOf(GuardMessage::PasteSeen):
      ReachBound();
      return true;
    case MessageOf(GuardMessage::CollapseSeen):
      ReplayAsDecided([](GuardPhase& phase) { return ReplayAfterCollapse(phase); });
      return true;
    case MessageOf(GuardMessage::ReplayOwed):
      ReplayAsDecided([](GuardPhase& phase) { return ReplayWhilePassing(phase); });
      return true;
    case MessageOf(GuardMessage::MaskOwed):
      SendMask();
      return true;
    case MessageOf(GuardMessage::ReplaySeen):
      return !ReplaySeen(stopped);
    case MessageOf(GuardMessage::LetGo):
      return !EndGuard(false);
    case kStopMessage:
      return StopAsked(stopped);
    case kEndMessage:
      return false;
    case WM_TIMER:
      return TimerCame(message.wParam, stopped);
    default:
      return true;
  }
}

// Whether this thread still serves the running start.
bool StillServes(unsigned generation) {
  GuardLock lock;
  return ServesStart(g_key_guard.phase, generation);
}

}  // namespace

void KillGuardTimer(UINT_PTR& timer) {
  if (timer != 0) KillTimer(nullptr, timer);
  timer = 0;
}

void RestartGuardTimer(UINT_PTR& timer, Milliseconds elapse) {
  KillGuardTimer(timer);
  timer = SetTimer(nullptr, 0, Win32Ms(elapse), nullptr);
}

void CountOwnEvents(KeyGuard& guard) {
  guard.phase = OnOwnEventsCounted(guard.phase, MarkedKeyEventsSent() - guard.sent_at_hook,
                                   guard.marked_seen);
}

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
    if (!ServesStart(guard.phase, start.generation) && hook != nullptr) {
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
  // A thread that a later start has replaced (it stalled past the start's wait) handles
  // no further message: the phase and the timers are the new thread's.
  bool staying = hook != nullptr;
  while (staying && GetMessageW(&message, nullptr, 0, 0) > 0)
    staying = StillServes(start.generation) && HandleGuardMessage(message, start.stopped);
  // Also when the loop ends otherwise: no later cycle takes over a guard that has gone.
  ThreadExitStep exit{};
  {
    GuardLock lock;
    exit = OnThreadExit(guard.phase, start.generation);
    guard.phase = exit.phase;
  }
  if (exit.tell_stopped) SetEvent(start.stopped);
  if (exit.serves) {
    KillGuardTimer(guard.bound_timer);
    KillGuardTimer(guard.chord_timer);
    KillGuardTimer(guard.replay_timer);
  }
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  CloseHandle(start.started);
  CloseHandle(start.stopped);
  return 0;
}

}  // namespace key_guard_internal
