// The key guard's phases and transitions, by the guard's state and what happened; and
// the hotkey's rule as the guard applies it to its own record of the user's keys.
#include "keys/key_guard_states.h"

#include <gtest/gtest.h>

#include <optional>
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
    bool first_held = false;  // no key that waits is held yet
  };
  const Case cases[] = {
      {"the first key held",
       GuardState::Holding,
       {.room = true},
       GuardMessage::FirstHeld,
       false,
       false,
       true},
      {"a later key held", GuardState::Holding, {.room = true}, GuardMessage::None, false, false},
      // The chord's key-up, held in its place: the application takes the key for up already.
      {"a key-up the application needs no more, held first",
       GuardState::Holding,
       {.up = true, .chord_release = true, .room = true, .waits = false},
       GuardMessage::None,
       false,
       false,
       true},
      {"the key that fills the room",
       GuardState::PasteOut,
       {.room = true, .fills_room = true},
       GuardMessage::RoomFull,
       false,
       false,
       true},
      {"the first key held while passing, out of step",
       GuardState::Passing,
       {.room = true, .out_of_step = true},
       GuardMessage::ReplayOwed,
       false,
       false,
       true},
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
       {.hotkey_press = true, .room = true},
       GuardMessage::FirstHeld,
       false,
       true,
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
    GuardPhase phase = In(c.state);
    if (!c.first_held) phase.first_waiting_at = 0;
    const UserKeyStep step = OnUserKey(phase, c.event);
    EXPECT_EQ(step.message, c.message)
        << c.what << " (" << NameOf(c.state) << "): " << NameOf(step.message);
    EXPECT_EQ(step.beep_owed, c.beep_owed) << c.what;
    EXPECT_EQ(step.hotkey_place, c.hotkey_place) << c.what;
  }
  GuardPhase told;
  told.state = GuardState::Holding;
  told.room_full_told = true;
  told.first_waiting_at = 0;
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
  paste_owed.paste = PasteWatch::ReplayOnSight;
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
  EXPECT_EQ(OnOwnKey(paste_out, {.up = true, .key = 'V'}).phase.paste, PasteWatch::Seen);
  EXPECT_TRUE(OnOwnKey(barred, {.up = true, .key = VK_RIGHT}).phase.collapse->seen);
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
  EXPECT_EQ(bound.phase.paste, PasteWatch::ReplayOnSight);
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

// The bound looked at: reached once the first key that waits has waited its time (not
// while a replay is on its way), a timer armed for the rest, or nothing to wait for.
TEST(KeyGuardStates, TheBoundIsReachedArmedOrLeftByTheFirstKeyThatWaits) {
  struct Case {
    const char* what;
    GuardState state;
    std::optional<std::uint64_t> first_waiting_at;
    std::uint64_t now;
    BoundAction action;
    Milliseconds delay;
  };
  const Case cases[] = {
      {"no key waits", GuardState::Holding, std::nullopt, 5000, BoundAction::Nothing, 0},
      {"keys pass", GuardState::Passing, 100, 5000, BoundAction::Nothing, 0},
      {"lingering", GuardState::Lingering, 100, 5000, BoundAction::Nothing, 0},
      {"held 1 ms", GuardState::Holding, 100, 101, BoundAction::Arm, kHeldKeyBoundMs - 1},
      {"1 ms before the bound", GuardState::PasteOut, 100, 100 + kHeldKeyBoundMs - 1,
       BoundAction::Arm, 1},
      {"at the bound", GuardState::Holding, 100, 100 + kHeldKeyBoundMs, BoundAction::Reach, 0},
      {"past the bound, barred", GuardState::Barred, 100, 9000, BoundAction::Reach, 0},
      {"past the bound, a replay on its way", GuardState::Replaying, 100, 9000, BoundAction::Arm,
       1},
  };
  for (const Case& c : cases) {
    GuardPhase phase = In(c.state);
    phase.first_waiting_at = c.first_waiting_at;
    const BoundCheck check = OnBoundCheck(phase, c.now);
    EXPECT_EQ(check.action, c.action) << c.what << " (" << NameOf(c.state) << ")";
    if (c.action == BoundAction::Arm) {
      EXPECT_EQ(check.delay, c.delay) << c.what;
    }
  }
  // The first key that waits starts the bound; a later one, or a key-up that waits for
  // nothing, does not move it.
  GuardPhase holding = In(GuardState::Holding);
  const UserKeyStep first = OnUserKey(holding, {.room = true, .now = 300});
  EXPECT_EQ(first.phase.first_waiting_at, std::optional<std::uint64_t>(300));
  EXPECT_EQ(OnUserKey(first.phase, {.room = true, .now = 900}).phase.first_waiting_at,
            std::optional<std::uint64_t>(300));
  EXPECT_FALSE(OnUserKey(holding, {.up = true, .room = true, .waits = false, .now = 300})
                   .phase.first_waiting_at.has_value());
  EXPECT_FALSE(OnUserKey(holding, {.up = true, .chord_release = true, .room = true, .now = 300})
                   .phase.first_waiting_at.has_value())
      << "a chord key's key-up while the cycle holds keys: the cycle releases it itself";
  EXPECT_FALSE(OnReplayBegins(first.phase, 1, GuardState::Barred).first_waiting_at.has_value())
      << "the replay takes the keys that waited";
}

// The guard's life around its thread: a fresh start, a takeover, a start given up, and
// the thread's exit, which touches the phase only while it still serves the start.
TEST(KeyGuardStates, AThreadsExitTouchesOnlyThePhaseOfTheStartItServes) {
  GuardPhase old = In(GuardState::Lingering);
  old.generation = 4;
  old.stop_asked = true;
  old.news = {true, true, true};
  old.first_waiting_at = 50;
  const GuardPhase fresh = OnFreshStart(old, 7000);
  EXPECT_EQ(fresh.generation, 5u);
  EXPECT_EQ(fresh.hotkey_time, 7000u);
  EXPECT_EQ(fresh.state, GuardState::Off) << "Holding once its hook is in";
  EXPECT_FALSE(fresh.news.missed_keys || fresh.news.beep_owed || fresh.news.user_pressed);
  EXPECT_FALSE(fresh.first_waiting_at.has_value());
  EXPECT_FALSE(fresh.stop_asked);
  EXPECT_EQ(OnStartGivenUp(fresh).generation, 6u);

  struct Case {
    const char* what;
    unsigned thread_serves;
    bool stop_asked;
    bool serves;
    bool tell_stopped;
    GuardState after;
  };
  const Case cases[] = {
      {"the thread of the running start", 5, false, true, false, GuardState::Off},
      {"... with a stop waiting for it", 5, true, true, true, GuardState::Off},
      {"a thread a later start replaced", 4, false, false, false, GuardState::Holding},
      {"... the new guard's stop waiting", 4, true, false, false, GuardState::Holding},
  };
  for (const Case& c : cases) {
    GuardPhase phase = OnCycleStart(fresh);
    phase.stop_asked = c.stop_asked;
    EXPECT_EQ(ServesStart(phase, c.thread_serves), c.serves) << c.what;
    const ThreadExitStep exit = OnThreadExit(phase, c.thread_serves);
    EXPECT_EQ(exit.serves, c.serves) << c.what;
    EXPECT_EQ(exit.tell_stopped, c.tell_stopped) << c.what;
    EXPECT_EQ(exit.phase.state, c.after) << c.what << ": " << NameOf(exit.phase.state);
    EXPECT_EQ(exit.phase.stop_asked, c.stop_asked && !c.serves)
        << c.what << ": the pending stop is the serving thread's to take";
  }

  // A takeover: the bound from this hotkey, no key pressed yet, the rest kept.
  GuardPhase lingering = In(GuardState::Lingering);
  lingering.hotkey_time = 100;
  lingering.generation = 3;
  lingering.news = {false, true, true};
  const GuardPhase taken = OnTakeOver(lingering, 2500);
  EXPECT_EQ(taken.state, GuardState::Holding);
  EXPECT_EQ(taken.hotkey_time, 2500u);
  EXPECT_EQ(taken.generation, 3u) << "the same thread serves on";
  EXPECT_FALSE(taken.news.user_pressed);
  EXPECT_TRUE(taken.news.beep_owed);
  EXPECT_EQ(ChordBoundAt(taken), 2500 + kChordBoundMs);
}

// The facts the hook gathers, and the news the cycle reads.
TEST(KeyGuardStates, TheHooksFactsAndTheCyclesNewsAreThePhases) {
  for (GuardState state : kAllStates) {
    EXPECT_EQ(WatchesUserKeys(In(state)), state != GuardState::Off) << NameOf(state);
  }
  EXPECT_TRUE(IsHotkeyAgain(true, true));
  EXPECT_FALSE(IsHotkeyAgain(false, true)) << "no window to post the hotkey to";
  EXPECT_FALSE(IsHotkeyAgain(true, false));

  const GuardPhase holding = In(GuardState::Holding);
  EXPECT_FALSE(OnOwnEventsCounted(holding, 6, 6).news.missed_keys);
  EXPECT_FALSE(OnOwnEventsCounted(holding, 6, 7).news.missed_keys) << "a late event counts";
  EXPECT_TRUE(OnOwnEventsCounted(holding, 6, 5).news.missed_keys);
  EXPECT_TRUE(OnOwnEventsCounted(OnOwnEventsCounted(holding, 6, 5), 6, 6).news.missed_keys)
      << "once missed, missed for the guard's life";
  EXPECT_TRUE(SawUserPress(OnOwnEventsCounted(holding, 6, 5)));
  EXPECT_FALSE(SawUserPress(holding));

  const UserKeyStep pressed = OnUserKey(holding, {.room = true});
  EXPECT_TRUE(pressed.phase.news.user_pressed);
  EXPECT_TRUE(SawUserPress(pressed.phase));
  EXPECT_FALSE(OnUserKey(holding, {.chord_repeat = true, .room = true}).phase.news.user_pressed)
      << "a chord key's repeat";
  const UserKeyStep dropped = OnUserKey(holding, {});
  EXPECT_TRUE(dropped.phase.news.beep_owed);
  const BeepStep beep = OnBeepTaken(dropped.phase);
  EXPECT_TRUE(beep.beep);
  EXPECT_FALSE(OnBeepTaken(beep.phase).beep) << "one beep for the presses dropped";
  EXPECT_TRUE(OnReplayBegins(holding, 2, GuardState::Barred, true).news.beep_owed);
  EXPECT_FALSE(OnReplayPartLost(holding, false).news.beep_owed);
  EXPECT_TRUE(OnReplayPartLost(holding, true).news.beep_owed);
  const GuardPhase unseen = OnReplayUnseen(holding);
  EXPECT_TRUE(unseen.news.missed_keys && unseen.news.beep_owed);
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
