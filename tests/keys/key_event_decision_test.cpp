// The key guard's decision for each key event, by its state and what the event is;
// and the hotkey's rule as the guard applies it to its own record of the user's keys.
#include "keys/key_event_decision.h"

#include <gtest/gtest.h>

#include <string>

#include "keys/chord_keys.h"
#include "keys/key_input.h"

namespace {

const char* NameOf(GuardState state) {
  switch (state) {
    case GuardState::Off:
      return "Off";
    case GuardState::Holding:
      return "Holding";
    case GuardState::PasteOut:
      return "PasteOut";
    case GuardState::Barred:
      return "Barred";
    case GuardState::Replaying:
      return "Replaying";
    case GuardState::Passing:
      return "Passing";
    case GuardState::Lingering:
      return "Lingering";
  }
  return "?";
}

const char* NameOf(KeyVerdict verdict) {
  switch (verdict) {
    case KeyVerdict::Pass:
      return "Pass";
    case KeyVerdict::Drop:
      return "Drop";
    case KeyVerdict::Hold:
      return "Hold";
    case KeyVerdict::HotkeyAgain:
      return "HotkeyAgain";
  }
  return "?";
}

constexpr GuardState kAllStates[] = {
    GuardState::Off,       GuardState::Holding, GuardState::PasteOut, GuardState::Barred,
    GuardState::Replaying, GuardState::Passing, GuardState::Lingering};

// What each state does with one kind of event, in the order of kAllStates.
struct Row {
  const char* event_name;
  KeyEventFacts event;
  KeyVerdict verdicts[7];
};

constexpr KeyVerdict P = KeyVerdict::Pass;
constexpr KeyVerdict D = KeyVerdict::Drop;
constexpr KeyVerdict H = KeyVerdict::Hold;
constexpr KeyVerdict A = KeyVerdict::HotkeyAgain;

TEST(KeyEventDecision, EachStateTreatsEachKindOfEventByItsRule) {
  const Row rows[] = {
      //                                                        Off Hold Paste Bar Repl Pass Ling
      {"Nuvrel's own press", {.nuvrels_own = true, .room = true}, {P, P, P, P, P, P, P}},
      {"Nuvrel's own key-up",
       {.nuvrels_own = true, .up = true, .room = true},
       {P, P, P, P, P, P, P}},
      {"the user's press", {.room = true}, {P, H, H, H, H, P, P}},
      {"the user's key-up", {.up = true, .room = true}, {P, H, H, H, H, P, P}},
      {"a fresh H with the chord held",
       {.hotkey_press = true, .room = true},
       {P, A, A, A, A, A, A}},
      {"a repeat of a chord key", {.chord_repeat = true, .room = true}, {P, D, D, D, D, D, D}},
      // The cycle released the chord for the application already: the user's own would
      // land among the cycle's keys. Behind a replay that may press it again, it waits.
      {"a chord key's key-up",
       {.up = true, .chord_release = true, .room = true},
       {P, D, D, D, H, P, P}},
      {"a press with the room full", {}, {P, D, D, D, D, P, P}},
      {"a key-up with the room full", {.up = true}, {P, P, P, P, P, P, P}},
  };
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < 7; ++i) {
      const KeyVerdict verdict = DecideKeyEvent(kAllStates[i], row.event);
      EXPECT_EQ(verdict, row.verdicts[i])
          << row.event_name << " while " << NameOf(kAllStates[i]) << ": " << NameOf(verdict)
          << ", expected " << NameOf(row.verdicts[i]);
    }
  }
}

// The record of the user's keys, then an H: whether the guard takes it for the hotkey.
TEST(ChordKeysRecord, AnHIsTheHotkeyByTheRuleOfRegisterHotKey) {
  struct Step {
    DWORD key;
    bool up;
  };
  struct Case {
    const char* what;
    std::vector<Step> before;
    bool hotkey;
  };
  const Case cases[] = {
      {"left Alt and left Shift", {{VK_LMENU, false}, {VK_LSHIFT, false}}, true},
      {"right Alt and right Shift", {{VK_RMENU, false}, {VK_RSHIFT, false}}, true},
      {"Alt only", {{VK_LMENU, false}}, false},
      {"Shift only", {{VK_LSHIFT, false}}, false},
      {"Alt, Shift and Ctrl", {{VK_LMENU, false}, {VK_LSHIFT, false}, {VK_LCONTROL, false}}, false},
      // On the Hebrew layout AltGr sends a left Ctrl of its own with the right Alt.
      {"AltGr and Shift", {{VK_LCONTROL, false}, {VK_RMENU, false}, {VK_LSHIFT, false}}, false},
      {"Alt, Shift and Win", {{VK_LMENU, false}, {VK_LSHIFT, false}, {0x5B, false}}, false},
      {"Alt, Shift, H still down: a repeat",
       {{VK_LMENU, false}, {VK_LSHIFT, false}, {kHotkeyKey, false}},
       false},
      {"Alt, Shift, H down and up: fresh",
       {{VK_LMENU, false}, {VK_LSHIFT, false}, {kHotkeyKey, false}, {kHotkeyKey, true}},
       true},
      {"Shift let go", {{VK_LMENU, false}, {VK_LSHIFT, false}, {VK_LSHIFT, true}}, false},
  };
  for (const Case& c : cases) {
    ChordKeys chord{};
    for (const Step& step : c.before) NoteUserKey(chord, step.key, step.up, false);
    EXPECT_EQ(IsHotkeyPress(chord, kHotkeyKey, false), c.hotkey) << c.what;
    EXPECT_FALSE(IsHotkeyPress(chord, kHotkeyKey, true)) << c.what << ": H's key-up";
    EXPECT_FALSE(IsHotkeyPress(chord, 'J', false)) << c.what << ": another letter";
  }
}

// A generic modifier code, as a program's SendInput sends it, is recorded as the hand
// its scan code or extended flag names, so that its key-up clears the same record.
TEST(ChordKeysRecord, GenericModifiersAreRecordedByHand) {
  EXPECT_EQ(RecordedKey(VK_SHIFT, 0x2A, false), VK_LSHIFT);
  EXPECT_EQ(RecordedKey(VK_SHIFT, 0x36, false), VK_RSHIFT);
  EXPECT_EQ(RecordedKey(VK_CONTROL, 0x1D, true), VK_RCONTROL);
  EXPECT_EQ(RecordedKey(VK_MENU, 0x38, false), VK_LMENU);
  EXPECT_EQ(RecordedKey(VK_MENU, 0x38, true), VK_RMENU);
  EXPECT_EQ(RecordedKey('A', 0x1E, false), DWORD{'A'});
}

// The modifiers pressed again at the end of the cycle: those down at the hotkey and
// still held, each hand's own.
TEST(ChordKeysRecord, ModifiersStillHeldAreTheChordsNotLetGo) {
  ChordKeys chord{};
  KeyStateReading reading{};
  reading.down[VK_LMENU] = true;
  reading.down[VK_RSHIFT] = true;
  reading.down[kHotkeyKey] = true;
  NoteHotkey(chord, reading);
  NoteUserKey(chord, VK_LCONTROL, false, false);  // pressed after the hotkey
  WORD keys[kModifierKeys];
  ASSERT_EQ(ModifiersStillHeld(chord, keys), 2u);
  EXPECT_EQ(keys[0], VK_LMENU);
  EXPECT_EQ(keys[1], VK_RSHIFT);
  NoteUserKey(chord, VK_RSHIFT, true, false);
  ASSERT_EQ(ModifiersStillHeld(chord, keys), 1u) << "Shift let go";
  EXPECT_EQ(keys[0], VK_LMENU);
  EXPECT_TRUE(AnyChordKeyDown(chord)) << "Alt and H are still down";
  NoteUserKey(chord, VK_LMENU, true, false);
  NoteUserKey(chord, kHotkeyKey, true, false);
  EXPECT_FALSE(AnyChordKeyDown(chord));
}

}  // namespace
