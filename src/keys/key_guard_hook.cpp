// The guard's low-level keyboard hook: it gathers the facts of each key event, asks the
// guard's transitions (key_guard_states.h) for the verdict, and applies it. It only notes
// and appends under the lock and never waits, so that Windows' time-out for low-level
// hooks never removes it.
#include "keys/key_guard_internal.h"
#include "keys/key_input.h"

namespace key_guard_internal {
namespace {

// Nuvrel's own event went by: the phase notes what the hook has seen. Under the lock.
GuardMessage JudgeOwnKey(KeyGuard& guard, const KBDLLHOOKSTRUCT& event, DWORD key, bool up) {
  ++guard.marked_seen;
  NoteToldKey(guard.chord, key, up);
  const OwnKeyStep step = OnOwnKey(guard.phase, {event.dwExtraInfo == kNuvrelReplayEndMark, up,
                                                 static_cast<std::uint16_t>(event.vkCode)});
  guard.phase = step.phase;
  return step.message;
}

struct UserKeyOutcome {
  KeyVerdict verdict = KeyVerdict::Pass;
  GuardMessage message = GuardMessage::None;
  bool posts_hotkey = false;
};

// A key event of the user's. Under the lock.
UserKeyOutcome JudgeUserKey(KeyGuard& guard, const KBDLLHOOKSTRUCT& event, DWORD key, bool up,
                            HWND front) {
  UserKeyFacts facts;
  facts.up = up;
  facts.hotkey_press =
      IsHotkeyAgain(guard.hotkey_window != nullptr, IsHotkeyPress(guard.chord, key, up));
  facts.chord_repeat = IsChordRepeat(guard.chord, key, up);
  facts.chord_release = IsChordRelease(guard.chord, key, up);
  facts.room = HasRoomFor(guard.held, up);
  facts.waits = WouldReachApplication(guard.chord, key, up);
  facts.fills_room = guard.held.count + 1 >= kHeldPressRoom;
  facts.out_of_step = ModifiersOutOfStep(guard.chord);
  facts.now = GetTickCount64();
  const DWORD released = up ? ReleasedKey(guard.chord, key) : key;
  // The record before the event decides; the record after it goes on.
  const unsigned modifiers_before = HeldModifiers(guard.chord.down);
  NoteUserKey(guard.chord, key, up, facts.hotkey_press);
  facts.last_chord_key = !AnyChordKeyDown(guard.chord);
  const UserKeyStep step = OnUserKey(guard.phase, facts);
  guard.phase = step.phase;
  const HeldKey held = {event.vkCode, event.scanCode, event.flags & (LLKHF_UP | LLKHF_EXTENDED),
                        front};
  switch (step.verdict) {
    case KeyVerdict::Hold:
      HoldKey(guard.held, held, modifiers_before);
      break;
    case KeyVerdict::HotkeyAgain:
      if (step.hotkey_place) HoldHotkeyPlace(guard.held, front, modifiers_before);
      break;
    case KeyVerdict::Pass:
      NoteToldKey(guard.chord, key, up);
      if (released != key) NoteToldKey(guard.chord, released, up);
      break;
    case KeyVerdict::Drop:
      break;
  }
  return {step.verdict, step.message, step.verdict == KeyVerdict::HotkeyAgain};
}

// True when the hook swallows the event.
bool HookJudges(const KBDLLHOOKSTRUCT& event) {
  KeyGuard& guard = g_key_guard;
  const bool up = (event.flags & LLKHF_UP) != 0;
  const DWORD key = RecordedKey(event.vkCode, event.scanCode, (event.flags & LLKHF_EXTENDED) != 0);
  const bool own = IsNuvrelKey(event.dwExtraInfo);
  const HWND front = own ? nullptr : GetForegroundWindow();
  UserKeyOutcome outcome;
  HWND hotkey_window = nullptr;
  WPARAM hotkey_id = 0;
  DWORD thread_id = 0;
  {
    GuardLock lock;
    thread_id = guard.thread_id;
    if (own) {
      outcome.message = JudgeOwnKey(guard, event, key, up);
    } else if (WatchesUserKeys(guard.phase)) {
      outcome = JudgeUserKey(guard, event, key, up, front);
      hotkey_window = outcome.posts_hotkey ? guard.hotkey_window : nullptr;
      hotkey_id = guard.hotkey_id;
    }
  }
  if (outcome.message != GuardMessage::None)
    PostThreadMessageW(thread_id, MessageOf(outcome.message), 0, 0);
  if (hotkey_window != nullptr) PostMessageW(hotkey_window, WM_HOTKEY, hotkey_id, 0);
  return outcome.verdict != KeyVerdict::Pass;
}

}  // namespace

LRESULT CALLBACK KeyGuardHook(int code, WPARAM wParam, LPARAM lParam) {
  // Nuvrel's own keys, its replay included, carry its mark. The injected flag tells
  // nothing: on-screen keyboards and other tools inject the user's keys too.
  if (code == HC_ACTION && HookJudges(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam))) return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace key_guard_internal
