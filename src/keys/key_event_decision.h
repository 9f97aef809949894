// What the key guard does with each key event the hook sees, by the guard's state and
// what the event is: a pure decision, so that every case is told by a table.
#pragma once

// The guard's states. While a cycle runs the guard is Holding, PasteOut, Barred or
// Passing; Replaying while the keys it typed are on their way to the hook; Lingering
// after the cycle, until the chord's keys come up; Off with no hook, or a thread that
// is leaving.
enum class GuardState {
  Off,
  // The user's keys are held back.
  Holding,
  // The cycle's paste has gone out; the user's keys are still held back, to be typed
  // once the hook has seen the paste's own keys go by.
  PasteOut,
  // The bound passed before the paste: the cycle sends no key but the one that
  // collapses a selection of its own making, and the user's keys are held back until
  // that key has gone by.
  Barred,
  // The held keys are on their way: the user's keys wait behind them until the hook has
  // seen the last one, which carries a mark of its own.
  Replaying,
  // The cycle has nothing more to type: keys pass.
  Passing,
  // No cycle runs: keys pass, but for the chord's repeats and a fresh H.
  Lingering,
};

enum class KeyVerdict {
  Pass,
  Drop,
  Hold,
  // The hotkey again: swallowed, and the next cycle runs once this one has ended.
  HotkeyAgain,
};

struct KeyEventFacts {
  bool nuvrels_own = false;    // carries Nuvrel's mark
  bool up = false;             // a key-up
  bool hotkey_press = false;   // a fresh H with Alt and Shift down, Ctrl and Win up
  bool chord_repeat = false;   // a press of a key down at the hotkey and not let go since
  bool chord_release = false;  // the key-up of a key down at the hotkey
  bool room = false;           // the held keys have room for it
};

KeyVerdict DecideKeyEvent(GuardState state, const KeyEventFacts& event);

// Whether the guard holds the user's keys back in this state.
bool HoldsKeys(GuardState state);
