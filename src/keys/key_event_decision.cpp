#include "keys/key_event_decision.h"

bool HoldsKeys(GuardState state) {
  return state == GuardState::Holding || state == GuardState::PasteOut ||
         state == GuardState::Barred || state == GuardState::Replaying;
}

KeyVerdict DecideKeyEvent(GuardState state, const KeyEventFacts& event) {
  if (event.nuvrels_own || state == GuardState::Off) return KeyVerdict::Pass;
  if (event.hotkey_press) return KeyVerdict::HotkeyAgain;
  // A held hotkey's H would type "h".
  if (event.chord_repeat) return KeyVerdict::Drop;
  if (!HoldsKeys(state)) return KeyVerdict::Pass;
  // The application sees a chord key come up at once, so that it is not pressed again
  // at the end of the cycle; but not while a replay, which may press it again, is on
  // its way.
  if (event.chord_release && state != GuardState::Replaying) return KeyVerdict::Pass;
  if (event.room) return KeyVerdict::Hold;
  // Full: a press is dropped; a key-up beyond the room of one per key passes.
  return event.up ? KeyVerdict::Pass : KeyVerdict::Drop;
}
