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
  // A chord key's release is already the application's: the cycle released the chord's
  // keys at its start. The user's own comes in the middle of the cycle's keys, and under
  // Wine inside a batch of them (a Shift-up there turns Shift+Left into Left), so it is
  // dropped; the guard's record of the chord notes it, and no modifier let go is pressed
  // again at the end. While a replay, which may press it again, is on its way it waits
  // behind it.
  if (event.chord_release && state != GuardState::Replaying) return KeyVerdict::Drop;
  if (event.room) return KeyVerdict::Hold;
  // Full: a press is dropped; a key-up beyond the room of one per key passes.
  return event.up ? KeyVerdict::Pass : KeyVerdict::Drop;
}
