// The key guard's phases and transitions, by the guard's state and what happened; and
// the hotkey's rule as the guard applies it to its own record of the user's keys.
#include "keys/key_guard_states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

const char* NameOf(GuardMessage message) {
  switch (message) {
    case GuardMessage::None:
      return "None";
    case GuardMessage::FirstHeld:
      return "FirstHeld";
    case GuardMessage::RoomFull:
      return "RoomFull";
    case GuardMessage::LetGo:
      return "LetGo";
    case GuardMessage::ReplaySeen:
      return "ReplaySeen";
    case GuardMessage::PasteSeen:
      return "PasteSeen";
    case GuardMessage::CollapseSeen:
      return "CollapseSeen";
    case GuardMessage::ReplayOwed:
      return "ReplayOwed";
    case GuardMessage::MaskOwed:
      return "MaskOwed";
  }
  return "?";
}

constexpr GuardState kAllStates[] = {
    GuardState::Off,       GuardState::Holding, GuardState::PasteOut, GuardState::Barred,
    GuardState::Replaying, GuardState::Passing, GuardState::Lingering};

GuardPhase In(GuardState state) {
  GuardPhase phase;
  phase.state = state;
  return phase;
}

// What each state does with one kind of event, in the order of kAllStates.
struct Row {
  const char* event_name;
  UserKeyFacts event;
  KeyVerdict verdicts[7];
};

constexpr KeyVerdict P = KeyVerdict::Pass;
constexpr KeyVerdict D = KeyVerdict::Drop;
constexpr KeyVerdict H = KeyVerdict::Hold;
constexpr KeyVerdict A = KeyVerdict::HotkeyAgain;

TEST(KeyGuardStates, EachStateTreatsEachKindOfUserKeyByItsRule) {
  const Row rows[] = {
      //                                                        Off Hold Paste Bar Repl Pass Ling
      {"the user's press", {.room = true}, {P, H, H, H, H, P, P}},
      {"the user's key-up", {.up = true, .room = true}, {P, H, H, H, H, P, P}},
      {"a fresh H with the chord held",
       {.hotkey_press = true, .room = true},
       {P, A, A, A, A, A, A}},
      {"a repeat of a chord key", {.chord_repeat = true, .room = true}, {P, D, D, D, D, D, D}},
      // Held in its place: the cycle released the chord for the application already, so
      // the replay types it only where it pressed the key again.
      {"a chord key's key-up",
       {.up = true, .chord_release = true, .room = true},
       {P, H, H, H, H, P, P}},
      {"a press with the room full", {}, {P, D, D, D, D, P, P}},
      {"a key-up with the room full", {.up = true}, {P, P, P, P, P, P, P}},
      // Once keys pass, a key waits while the application takes other modifiers than
      // the user holds: a replay brings them in step first.
      {"a press with the modifiers out of step",
       {.room = true, .out_of_step = true},
       {P, H, H, H, H, H, H}},
      {"a press out of step, the room full", {.out_of_step = true}, {P, D, D, D, D, P, P}},
  };
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < 7; ++i) {
      const KeyVerdict verdict = OnUserKey(In(kAllStates[i]), row.event).verdict;
      EXPECT_EQ(verdict, row.verdicts[i])
          << row.event_name << " while " << NameOf(kAllStates[i]) << ": " << NameOf(verdict)
          << ", expected " << NameOf(row.verdicts[i]);
    }
  }
}

// What a user's key tells the guard's thread, and what it owes.
TEST(KeyGuardStates, AUserKeyTellsTheThreadWhatComesNext) {
  struct Case {
    const char* what;
    GuardState state;
    UserKeyFacts event;
    GuardMessage message;
    bool beep_owed;
    bool hotkey_place;
  };
  const Case cases[] = {
      {"the first key held",
       GuardState::Holding,
       {.room = true, .first_held = true},
       GuardMessage::FirstHeld,
       false,
       false},
      {"a later key held", GuardState::Holding, {.room = true}, GuardMessage::None, false, false},
      // The chord's key-up, held in its place: the application takes the key for up already.
      {"a key-up the application needs no more, held first",
       GuardState::Holding,
       {.up = true, .chord_release = true, .room = true, .first_held = true, .waits = false},
       GuardMessage::None,
       false,
       false},
      {"the key that fills the room",
       GuardState::PasteOut,
       {.room = true, .first_held = true, .fills_room = true},
       GuardMessage::RoomFull,
       false,
       false},
      {"the first key held while passing, out of step",
       GuardState::Passing,
       {.room = true, .first_held = true, .out_of_step = true},
       GuardMessage::ReplayOwed,
       false,
       false},
      {"a press dropped with the room full",
       GuardState::Holding,
       {},
       GuardMessage::None,
       true,
       false},
      {"a chord key's repeat dropped",
       GuardState::Holding,
       {.chord_repeat = true, .room = true},
       GuardMessage::None,
       false,
       false},
      {"the hotkey again while holding",
       GuardState::Holding,
       {.hotkey_press = true, .room = true, .first_held = true},
       GuardMessage::FirstHeld,
       false,
       true},
      {"the hotkey again behind others held",
       GuardState::Barred,
       {.hotkey_press = true, .room = true},
       GuardMessage::None,
       false,
       true},
      {"the hotkey again while passing",
       GuardState::Passing,
       {.hotkey_press = true, .room = true},
       GuardMessage::MaskOwed,
       false,
       false},
      {"the hotkey again while lingering",
       GuardState::Lingering,
       {.hotkey_press = true, .room = true},
       GuardMessage::MaskOwed,
       false,
       false},
      {"the chord's last key let go while lingering",
       GuardState::Lingering,
       {.up = true, .chord_release = true, .room = true, .last_chord_key = true},
       GuardMessage::LetGo,
       false,
       false},
      {"a chord key let go while lingering, another still down",
       GuardState::Lingering,
       {.up = true, .chord_release = true, .room = true},
       GuardMessage::None,
       false,
       false},
  };
  for (const Case& c : cases) {
    const UserKeyStep step = OnUserKey(In(c.state), c.event);
    EXPECT_EQ(step.message, c.message)
        << c.what << " (" << NameOf(c.state) << "): " << NameOf(step.message);
    EXPECT_EQ(step.beep_owed, c.beep_owed) << c.what;
    EXPECT_EQ(step.hotkey_place, c.hotkey_place) << c.what;
  }
  GuardPhase told;
  told.state = GuardState::Holding;
  told.room_full_told = true;
  EXPECT_EQ(OnUserKey(told, {.room = true, .fills_room = true}).message, GuardMessage::None)
      << "the full room is told once";
  EXPECT_FALSE(OnReplayBegins(told, 4, GuardState::Barred).room_full_told)
      << "the replay empties the room";
}

// Nuvrel's own events: the replay's end, the paste's V and the collapse key going by.
TEST(KeyGuardStates, NuvrelsOwnKeysMarkWhatTheHookHasSeen) {
  struct Case {
    const char* what;
    GuardPhase phase;
    OwnKeyFacts event;
    GuardMessage message;
  };
  GuardPhase paste_out = In(GuardState::PasteOut);
  GuardPhase paste_owed = paste_out;
  paste_owed.replay_when_paste_seen = true;
  GuardPhase barred = In(GuardState::Barred);
  barred = OnCollapseGoesOut(barred, VK_RIGHT);
  const Case cases[] = {
      {"the replay's end while replaying",
       In(GuardState::Replaying),
       {.replay_end = true},
       GuardMessage::ReplaySeen},
      {"a replay's end heard late",
       In(GuardState::Passing),
       {.replay_end = true},
       GuardMessage::None},
      {"the paste's V comes up", paste_out, {.up = true, .key = 'V'}, GuardMessage::None},
      {"the paste's V, the bound having passed",
       paste_owed,
       {.up = true, .key = 'V'},
       GuardMessage::PasteSeen},
      {"the paste's V going down", paste_owed, {.key = 'V'}, GuardMessage::None},
      {"the collapse key while barred",
       barred,
       {.up = true, .key = VK_RIGHT},
       GuardMessage::CollapseSeen},
      {"another key while barred", barred, {.up = true, .key = VK_LEFT}, GuardMessage::None},
  };
  for (const Case& c : cases) {
    const OwnKeyStep step = OnOwnKey(c.phase, c.event);
    EXPECT_EQ(step.message, c.message) << c.what << ": " << NameOf(step.message);
  }
  EXPECT_TRUE(OnOwnKey(paste_out, {.up = true, .key = 'V'}).phase.paste_seen);
  EXPECT_TRUE(OnOwnKey(barred, {.up = true, .key = VK_RIGHT}).phase.collapse_seen);
}

// A cycle's road through the phases: the paste, the bound, the replay, the stop.
TEST(KeyGuardStates, TheCycleMovesThroughThePhasesInOrder) {
  GuardPhase phase = OnCycleStart(In(GuardState::Off));
  EXPECT_EQ(phase.state, GuardState::Holding);
  EXPECT_TRUE(LetsCycleType(phase));

  // The bound before the paste: only the key-ups go, and the cycle is barred.
  BoundStep bound = OnBound(phase);
  EXPECT_TRUE(bound.replay.send);
  EXPECT_TRUE(bound.replay.drop_presses);
  EXPECT_EQ(bound.replay.after, GuardState::Barred);
  EXPECT_FALSE(BringsInStep(bound.replay)) << "the cycle may still send its collapse key";
  GuardPhase barred = OnReplayBegins(bound.phase, 3, bound.replay.after);
  EXPECT_EQ(barred.state, GuardState::Replaying);
  EXPECT_FALSE(LetsCycleType(barred)) << "barred once the replay has gone by";
  EXPECT_FALSE(OnPasteGoesOut(barred).allowed);
  ReplaySeenStep seen = OnReplaySeen(barred, false);
  EXPECT_EQ(seen.phase.state, GuardState::Barred);
  EXPECT_EQ(seen.next, AfterReplay::Nothing);
  EXPECT_EQ(ReplayAfterCollapse(seen.phase).after, GuardState::Passing);
  EXPECT_TRUE(BringsInStep(ReplayAfterCollapse(seen.phase)));

  // The paste, then the bound before the hook saw it: the replay waits for the V.
  PasteStep paste = OnPasteGoesOut(phase);
  EXPECT_TRUE(paste.allowed);
  EXPECT_EQ(paste.phase.state, GuardState::PasteOut);
  bound = OnBound(paste.phase);
  EXPECT_FALSE(bound.replay.send);
  EXPECT_TRUE(bound.phase.replay_when_paste_seen);
  const OwnKeyStep v_up = OnOwnKey(bound.phase, {.up = true, .key = 'V'});
  EXPECT_EQ(v_up.message, GuardMessage::PasteSeen);
  bound = OnBound(v_up.phase);
  EXPECT_TRUE(bound.replay.send);
  EXPECT_FALSE(bound.replay.drop_presses);
  EXPECT_EQ(bound.replay.after, GuardState::Passing);
  EXPECT_TRUE(BringsInStep(bound.replay));

  // The stop while a replay is on its way: the cycle is finished once it has gone by.
  GuardPhase replaying = OnReplayBegins(bound.phase, 2, GuardState::Passing);
  const StopStep stop = OnStopAsked(replaying);
  EXPECT_FALSE(stop.finish_now);
  seen = OnReplaySeen(stop.phase, false);
  EXPECT_EQ(seen.next, AfterReplay::FinishCycle);
  const Replay at_stop = ReplayAtStop(false);
  EXPECT_TRUE(BringsInStep(at_stop));
  GuardPhase lingering = OnReplayBegins(seen.phase, 0, at_stop.after);
  EXPECT_EQ(lingering.state, GuardState::Lingering);
  EXPECT_TRUE(ReadyToLinger(lingering));
  lingering = OnLinger(lingering);
  EXPECT_FALSE(ReadyToLinger(lingering));
  EXPECT_TRUE(ReplayAtStop(true).drop_presses) << "a hook that missed keys types key-ups only";

  // Lingering: taken over by the next hotkey, unless its hook missed keys; ends once the
  // chord is let go, its bound has passed, or keys were missed.
  EXPECT_TRUE(CanBeTakenOver(lingering, false));
  EXPECT_FALSE(CanBeTakenOver(lingering, true));
  EXPECT_FALSE(CanBeTakenOver(In(GuardState::Passing), false));
  EXPECT_FALSE(OnLingerCheck(lingering, false, false, true).ends);
  EXPECT_TRUE(OnLingerCheck(lingering, false, false, false).ends);
  EXPECT_TRUE(OnLingerCheck(lingering, true, false, true).ends);
  EXPECT_TRUE(OnLingerCheck(lingering, false, true, true).ends);
  EXPECT_EQ(OnLingerCheck(lingering, true, false, true).phase.state, GuardState::Off);
  EXPECT_FALSE(OnLingerCheck(In(GuardState::Passing), true, true, false).ends);

  // Keys held while passing go as they are, in step.
  EXPECT_EQ(
      OnReplaySeen(OnReplayBegins(In(GuardState::Passing), 1, GuardState::Passing), true).next,
      AfterReplay::ReplayMore);
  EXPECT_EQ(
      OnReplaySeen(OnReplayBegins(In(GuardState::Holding), 1, GuardState::Holding), true).next,
      AfterReplay::CheckBound);
  EXPECT_TRUE(ReplayWhilePassing(In(GuardState::Lingering)).send);
  EXPECT_FALSE(ReplayWhilePassing(In(GuardState::Replaying)).send);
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

// The modifiers brought in step at the end of the cycle: those the user holds that the
// application was told are up (the cycle released the chord's), each hand's own.
TEST(ChordKeysRecord, ModifiersOutOfStepAreTheChordsStillHeldThatTheCycleReleased) {
  ChordKeys chord{};
  KeyStateReading reading{};
  reading.down[VK_LMENU] = true;
  reading.down[VK_RSHIFT] = true;
  reading.down[kHotkeyKey] = true;
  NoteHotkey(chord, reading);
  EXPECT_FALSE(ModifiersOutOfStep(chord)) << "the application saw them go down";
  for (WORD key : kSidedModifiers) NoteToldKey(chord, key, true);  // the cycle's release
  NoteToldKey(chord, kHotkeyKey, true);
  EXPECT_TRUE(ModifiersOutOfStep(chord));
  NoteUserKey(chord, VK_LCONTROL, false, false);  // pressed after the hotkey
  EXPECT_EQ(HeldModifiers(chord.down), 1u << 0 | 1u << 3 | 1u << 4)
      << "left Alt, right Shift, left Ctrl";
  NoteUserKey(chord, VK_RSHIFT, true, false);
  EXPECT_EQ(HeldModifiers(chord.down), 1u << 0 | 1u << 4) << "Shift let go";
  EXPECT_TRUE(AnyChordKeyDown(chord)) << "Alt and H are still down";
  NoteUserKey(chord, VK_LMENU, true, false);
  NoteUserKey(chord, kHotkeyKey, true, false);
  EXPECT_FALSE(AnyChordKeyDown(chord));
}

// The other hand's key-up lets go of a modifier only when the key state read it at the
// hotkey (Wine keeps an injected right Shift as the left one there), never of one the hook
// saw go down: a capital typed with the right Shift leaves the left one held.
TEST(ChordKeysRecord, TheOtherHandsKeyUpCountsOnlyForAModifierReadAtTheHotkey) {
  ChordKeys chord{};
  KeyStateReading reading{};
  reading.down[VK_LSHIFT] = true;
  NoteHotkey(chord, reading);
  EXPECT_EQ(ReleasedKey(chord, VK_RSHIFT), DWORD{VK_LSHIFT}) << "read at the hotkey";
  EXPECT_TRUE(IsChordRelease(chord, VK_RSHIFT, true));

  NoteUserKey(chord, VK_RSHIFT, false, false);  // the right Shift, seen going down
  EXPECT_EQ(ReleasedKey(chord, VK_RSHIFT), DWORD{VK_RSHIFT});
  EXPECT_FALSE(IsChordRelease(chord, VK_RSHIFT, true));
  NoteUserKey(chord, VK_RSHIFT, true, false);
  EXPECT_TRUE(chord.down[VK_LSHIFT]) << "the left Shift is still held";
  EXPECT_FALSE(chord.down[VK_RSHIFT]);

  ChordKeys seen{};
  NoteHotkey(seen, KeyStateReading{});
  NoteUserKey(seen, VK_LSHIFT, false, false);
  EXPECT_EQ(ReleasedKey(seen, VK_RSHIFT), DWORD{VK_RSHIFT}) << "the hook saw the left one";
}

}  // namespace
