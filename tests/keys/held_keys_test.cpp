// The user's own keys during a conversion: keys typed on right after Alt+Shift+H, and
// the hotkey held down past the keyboard's repeat delay. Without a guard they land
// between the conversion's keystrokes (over the selection before the copy, inside the
// paste's Ctrl+V) and a held H types "h"; the key guard holds them back and types them
// once the conversion is over, in order, each only into the window it was typed in,
// and none waits longer than two seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "keys/key_input.h"
#include "platform/sim/sim_shell_control.h"
#include "shell/message_window.h"
#include "support/cycle_waits.h"
#include "support/nuvrel_process.h"
#include "support/sim_fixture.h"

namespace {

constexpr UINT kAltShift = MOD_ALT | MOD_SHIFT;
constexpr WORD kKeyH = 0x48;
constexpr std::uint64_t kTypingInterval = 120;  // a key every 120 ms, as measured
constexpr std::uint64_t kKeyBound = 2000;       // the longest wait of a key held back

class HeldKeys : public SimulatedPlatform {
 protected:
  void TearDown() override {
    EXPECT_EQ(sim::KeyboardHookCount(), 0u) << "a keyboard hook was left installed";
    EXPECT_EQ(sim::ThreadsRunning(), 0u) << "the guard's thread was left running";
    SimulatedPlatform::TearDown();
  }
};

enum class Path { Selection, PreviousWord };

const char* NameOf(Path path) { return path == Path::Selection ? "selection" : "previous word"; }

// The two paths as the measurements had them: "hello world" selected, and "this is
// akuo" with the caret behind the word.
void SetUpPath(Path path) {
  sim::OtherProgramSetsClipboardText(u"earlier");
  if (path == Path::Selection) {
    sim::SetEditor(u"hello world", 0, 11);
  } else {
    sim::SetEditor(u"this is akuo", 12, 12);
  }
}

std::u16string Converted(Path path) {
  return path == Path::Selection ? u"יקךךם 'םרךג" : u"this is שלום";
}

std::uint64_t FixedWaits(Path path) { return CycleTakes(path == Path::PreviousWord, false); }
// In the whole program, with the clipboard owner running: the copies and the paste seen
// done.
std::uint64_t SeenDoneWaits(Path path) { return CycleTakes(path == Path::PreviousWord, true); }

// One conversion at time 0 with the user typing " ok" from `delay` on; the time the
// cycle took.
std::uint64_t ConvertWhileTyping(Path path, std::uint64_t delay, sim::KeyOrigin origin = {}) {
  SetUpPath(path);
  sim::UserTypes(u" ok", delay, kTypingInterval, 50, origin);
  ConvertSelection();
  const std::uint64_t took = sim::Now();
  sim::AdvanceTo(sim::Now() + 3000);  // the rest of the typing
  return took;
}

TEST_F(HeldKeys, KeysTypedOnComeAfterTheConversionInOrder) {
  const sim::KeyOrigin origins[] = {
      {},  // the keyboard
      // Another program's SendInput (an on-screen keyboard, the check kit): flagged
      // injected, with its own extra information; the user's keys all the same.
      {.injected = true, .extra_info = 0x1234},
  };
  for (const sim::KeyOrigin& origin : origins) {
    for (Path path : {Path::Selection, Path::PreviousWord}) {
      for (std::uint64_t delay : {0u, 50u, 100u, 150u, 200u, 300u, 400u}) {
        SCOPED_TRACE(std::string(NameOf(path)) + ", \" ok\" from " + std::to_string(delay) +
                     " ms, " + (origin.injected ? "another program's SendInput" : "the keyboard"));
        sim::Reset();
        EXPECT_EQ(ConvertWhileTyping(path, delay, origin), FixedWaits(path));
        EXPECT_EQ(sim::EditorText(), Converted(path) + u" ok");
        EXPECT_EQ(sim::ClipboardText(), u"earlier");
      }
    }
  }
}

// Without the hook (Windows refused it) the cycle runs as it always did: no wait for
// the chord's release, and the keys typed meanwhile land between its keystrokes, or
// replace a selection that the word's rounds made (the user's own keys can take whatever
// is selected: that is what the hook is for). The simulation sends each chord at one
// instant; notepad under Wine once differed at 150 ms, where a key went down inside its
// Ctrl+V.
TEST_F(HeldKeys, WithoutTheHookKeysTypedOnLandInsideTheConversion) {
  struct Case {
    Path path;
    std::uint64_t delay;
    std::uint64_t took;
    std::u16string text_after;
  };
  const Case cases[] = {
      {Path::PreviousWord, 0, 440, u"this is akuok"},
      {Path::PreviousWord, 50, 480, u"this is k"},
      {Path::PreviousWord, 100, 500, u"this isokשלום "},
      {Path::PreviousWord, 150, 500, u"this isokשלום "},
      {Path::PreviousWord, 200, 480, u"this is ok"},
      {Path::PreviousWord, 300, 500, u"this is שלוםok"},
      {Path::PreviousWord, 400, 500, u"this is שלום ok"},
      {Path::Selection, 0, 440, u"k"},
      {Path::Selection, 50, 480, u"k"},
      {Path::Selection, 100, 340, u" oיקךךם 'םרךגk"},
      {Path::Selection, 200, 340, u" יקךךם 'םרךגok"},
      {Path::Selection, 300, 340, u"יקךךם 'םרךג ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.path)) + ", \" ok\" from " + std::to_string(c.delay) + " ms");
    sim::Reset();
    sim::FailKeyboardHooks(true);
    EXPECT_EQ(ConvertWhileTyping(c.path, c.delay), c.took);
    EXPECT_EQ(sim::EditorText(), c.text_after);
  }
  // Nor does it wait for a chord still held.
  sim::Reset();
  sim::FailKeyboardHooks(true);
  SetUpPath(Path::Selection);
  sim::UserHoldsKeys({VK_MENU, VK_SHIFT});
  ConvertSelection();
  EXPECT_EQ(sim::Now(), 340u);
}

// The cycle starts at the hotkey, whenever the user lets go of the chord: its key-ups
// pass while the cycle runs, and the guard stays for those that come after it, until
// the last one (ten seconds from the hotkey at most).
TEST_F(HeldKeys, FixedWaitsRunFromTheHotkeyWhenTheChordIsLetGo) {
  struct Case {
    Path path;
    std::uint64_t released_at;  // from the cycle's start
    std::uint64_t guard_until;  // when the hook goes
    bool right_shift_as_left = false;
  };
  const Case cases[] = {
      {Path::Selection, 0, 340},
      {Path::PreviousWord, 0, 500},
      {Path::Selection, 80, 340},
      {Path::Selection, 150, 340},  // a hand's chord
      {Path::PreviousWord, 85, 500},
      {Path::PreviousWord, 800, 800},
      {Path::PreviousWord, 3000, 3000},
      {Path::PreviousWord, 12000, 10000},
      // Wine keeps the right-hand Shift as the left-hand one in the key state, so the
      // right Shift's key-up must count although VK_RSHIFT never read as down.
      {Path::Selection, 80, 340, true},
      {Path::Selection, 700, 700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.path)) + ", chord released at " +
                 std::to_string(c.released_at) + " ms" +
                 (c.right_shift_as_left ? ", the right Shift kept as the left one" : ""));
    sim::Reset();
    SetUpPath(c.path);
    sim::KeyStateKeepsRightShiftAsLeft(c.right_shift_as_left);
    const WORD shift = c.right_shift_as_left ? VK_RSHIFT : VK_SHIFT;
    if (c.released_at > 0) {
      sim::UserHoldsKeys({VK_MENU, shift, kKeyH});
      sim::At(c.released_at, [shift] { sim::UserReleasesKeys({kKeyH, shift, VK_MENU}); });
    }
    ConvertSelection();
    EXPECT_EQ(sim::Now(), FixedWaits(c.path));
    EXPECT_EQ(sim::EditorText(), Converted(c.path));
    EXPECT_FALSE(sim::EditorInMenuBar());
    if (c.guard_until > sim::Now()) {
      sim::AdvanceTo(c.guard_until - 1);
      EXPECT_EQ(sim::KeyboardHookCount(), 1u) << "the guard left before the chord's key-ups";
    }
    sim::AdvanceTo(c.guard_until);
    EXPECT_EQ(sim::KeyboardHookCount(), 0u) << "the guard stayed after the chord's key-ups";
    sim::AdvanceTo(c.released_at + 10);
  }
}

// The hotkey held down at Windows' default repeat (500 ms, then about 30 a second):
// the H repeats while the cycle runs are dropped, so that they neither type "h" nor,
// where the platform ignores MOD_NOREPEAT as Wine does, come back as hotkeys.
TEST_F(HeldKeys, HeldHotkeyConvertsOnceAndTypesNoH) {
  struct Case {
    Path path;
    std::uint64_t hold;
    std::uint64_t took;  // from the press to the clipboard's restore
    std::u16string text_after;
    const char* what;
  };
  const Case cases[] = {
      {Path::PreviousWord, 150, SeenDoneWaits(Path::PreviousWord), u"this is שלום",
       "let go before the first repeat"},
      {Path::PreviousWord, 500, SeenDoneWaits(Path::PreviousWord), u"this is שלום",
       "let go as the repeats begin"},
      {Path::PreviousWord, 800, SeenDoneWaits(Path::PreviousWord), u"this is שלום",
       "ten repeats dropped"},
      {Path::PreviousWord, 1500, SeenDoneWaits(Path::PreviousWord), u"this is שלום",
       "every repeat dropped after the cycle"},
      {Path::Selection, 1500, SeenDoneWaits(Path::Selection), u"יקךךם 'םרךג",
       "every repeat dropped after the cycle"},
      {Path::Selection, 2500, SeenDoneWaits(Path::Selection), u"יקךךם 'םרךג",
       "the guard stays while the chord is held"},
  };
  for (const bool ignore_norepeat : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(c.path)) + ", held " + std::to_string(c.hold) + " ms (" +
                   c.what + ")" + (ignore_norepeat ? ", MOD_NOREPEAT ignored as by Wine" : ""));
      sim::Reset();
      sim::HotkeysIgnoreNoRepeat(ignore_norepeat);
      SetUpPath(c.path);
      sim::UserHoldsKeysFor({VK_MENU, VK_SHIFT, kKeyH}, 1000, c.hold);
      ChooseExitAt(5000);
      EXPECT_EQ(RunNuvrel(), 0);
      ASSERT_EQ(sim::Beeps().size(), 1u) << "conversions";
      EXPECT_EQ(sim::Beeps()[0].time, 1000u);
      ASSERT_FALSE(sim::ClipboardChanges().empty());
      EXPECT_EQ(sim::ClipboardChanges().back().time - 1000, c.took) << "from the hotkey";
      EXPECT_EQ(sim::EditorText(), c.text_after);
      EXPECT_EQ(sim::ClipboardText(), u"earlier");
    }
  }
}

// Without the hook the held H types "h" once the cycle has released the chord: ten of
// them for 800 ms, as measured.
TEST_F(HeldKeys, WithoutTheHookAHeldHotkeyTypesH) {
  sim::FailKeyboardHooks(true);
  SetUpPath(Path::PreviousWord);
  sim::UserHoldsKeysFor({VK_MENU, VK_SHIFT, kKeyH}, 1000, 800);
  ChooseExitAt(5000);
  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(sim::Beeps().size(), 1u);
  EXPECT_EQ(sim::EditorText(), u"this is שלוםhhhhhhhhhh");
}

// Alt+Shift+H typed again during a cycle is held back like any key; typed after the
// cycle, it runs a second cycle of its own, which converts the word back.
TEST_F(HeldKeys, HotkeyTypedDuringACycleRunsASecondCycleAfterIt) {
  SetUpPath(Path::PreviousWord);
  sim::UserHoldsKeysFor({VK_MENU, VK_SHIFT, kKeyH}, 1000, 30);
  sim::UserHoldsKeysFor({VK_MENU, VK_SHIFT, kKeyH}, 1200, 30);
  ChooseExitAt(5000);
  EXPECT_EQ(RunNuvrel(), 0);
  ASSERT_EQ(sim::Beeps().size(), 2u);
  EXPECT_EQ(sim::Beeps()[1].time, 1000u + SeenDoneWaits(Path::PreviousWord))
      << "the second cycle, once the first is over";
  EXPECT_EQ(sim::EditorText(), u"this is akuo");
}

// The restore waits while another program holds the clipboard; two seconds after the
// first key held back, the keys are typed all the same (Nuvrel sends no key after its
// paste), and the keys typed after that go straight in.
TEST_F(HeldKeys, KeysAreTypedTwoSecondsAfterTheFirstWhileTheRestoreStillWaits) {
  SetUpPath(Path::Selection);
  constexpr std::uint64_t kPaste = 220;
  constexpr std::uint64_t kFirstKey = 100;
  sim::At(kPaste + 20, [] {
    if (!sim::OtherProgramHoldsClipboardFor(3000)) ADD_FAILURE() << "could not take the clipboard";
  });
  sim::UserTypes(u" ok", kFirstKey, kTypingInterval);
  sim::UserTypes(u"x", 2500, 0);
  sim::At(kFirstKey + kKeyBound - 10, [] { EXPECT_EQ(sim::EditorText(), u"יקךךם 'םרךג"); });
  sim::At(kFirstKey + kKeyBound + 1, [] { EXPECT_EQ(sim::EditorText(), u"יקךךם 'םרךג ok"); });
  sim::At(2510, [] { EXPECT_EQ(sim::EditorText(), u"יקךךם 'םרךג okx"); });
  ConvertSelection();
  EXPECT_EQ(sim::Now(), kPaste + 20 + 3000);
  EXPECT_EQ(sim::ClipboardText(), u"earlier");
  EXPECT_EQ(sim::Beeps().size(), 1u) << "the hotkey's beep only: nothing dropped";
  // One batch of the six held events, in order, each with the mark; the last with the
  // replay's own.
  const std::vector<sim::InputBatch>& batches = sim::InputBatches();
  ASSERT_GE(batches.size(), 4u);
  const sim::InputBatch& replay = batches.back();
  EXPECT_EQ(replay.time, kFirstKey + kKeyBound);
  ASSERT_EQ(replay.events.size(), 6u);
  const WORD keys[] = {VK_SPACE, VK_SPACE, 'O', 'O', 'K', 'K'};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(replay.events[i].ki.wVk, keys[i]) << "event " << i;
    EXPECT_EQ(replay.events[i].ki.dwFlags, i % 2 == 0 ? 0u : KEYEVENTF_KEYUP) << "event " << i;
    EXPECT_EQ(replay.events[i].ki.dwExtraInfo, i < 5 ? kNuvrelKeyMark : kNuvrelReplayEndMark)
        << "event " << i;
  }
}

// Before the paste, a key that has waited two seconds ends the cycle's typing: the
// cycle sends no further key (the user's would mix with its own, and a letter would
// replace the word it selected) and gives the clipboard back; the held presses are
// dropped, their key-ups go, and the cycle beeps once as it ends (the hook's thread
// must answer Windows at once). A slow application with nothing typed is
// waited for all the same. A clipboard held from before the hotkey starts no conversion:
// the cycle ends within the bound, and the key typed meanwhile goes in.
TEST_F(HeldKeys, NoKeyWaitsLongerThanTwoSeconds) {
  constexpr std::uint64_t kBeforeHotkey = UINT64_MAX;
  struct Case {
    const char* what;
    Path path;
    std::uint64_t clipboard_held;  // by another program, for this long,
    std::uint64_t held_from;       // from this long after the hotkey (kBeforeHotkey: before)
    std::uint64_t busy_copy;       // the editor's thread busy inside its copy
    bool typing;                   // "x" typed 200 ms after the hotkey
    std::u16string text_after;
    int warning_beeps;
  };
  const Case cases[] = {
      // Held from just after the copy: its reading gives up after a second, the restore
      // waits for the hold's end.
      {"the clipboard held 6 s from the copy: the x dropped at the bound, hello kept",
       Path::Selection, 6000, 155, 0, true, u"hello world", 1},
      {"the clipboard held 6 s from the copy, nothing typed", Path::Selection, 6000, 155, 0, false,
       u"hello world", 0},
      {"the clipboard held 6 s from before the hotkey: no conversion, the x typed",
       Path::PreviousWord, 6000, kBeforeHotkey, 0, true, u"this is akuox", 0},
      {"a slow copy (1.9 s), nothing typed: not cut short", Path::Selection, 0, 0, 1900, false,
       Converted(Path::Selection), 0},
      {"a slow copy (1.9 s), the x typed: typed after the paste", Path::Selection, 0, 0, 1900, true,
       Converted(Path::Selection) + u"x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Reset();
    SetUpPath(c.path);
    if (c.busy_copy > 0) {
      sim::EditorConfig config;
      config.busy_key = 'C';
      config.busy_ms = c.busy_copy;
      if (c.path == Path::Selection) sim::SetEditor(u"hello world", 0, 11, config);
    }
    if (c.clipboard_held > 0 && c.held_from == kBeforeHotkey) {
      ASSERT_TRUE(sim::OtherProgramHoldsClipboardFor(c.clipboard_held));
      sim::AdvanceTo(10);
    }
    const std::uint64_t start = sim::Now();
    if (c.clipboard_held > 0 && c.held_from != kBeforeHotkey) {
      sim::At(start + c.held_from, [&c] {
        EXPECT_TRUE(sim::OtherProgramHoldsClipboardFor(c.clipboard_held)) << "the hold";
      });
    }
    if (c.typing) sim::UserTypes(u"x", start + 200, 0, 30);
    ConvertSelection();
    const std::uint64_t ended = sim::Now();
    sim::AdvanceTo(start + 8000);
    EXPECT_EQ(sim::EditorText(), c.text_after);
    int warnings = 0;
    for (const sim::Beep& beep : sim::Beeps()) {
      if (beep.type != MB_ICONWARNING) continue;
      ++warnings;
      EXPECT_EQ(beep.time, ended) << "the beep, as the cycle ends";
    }
    EXPECT_EQ(warnings, c.warning_beeps);
    EXPECT_EQ(sim::ClipboardText(), u"earlier");
    EXPECT_FALSE(sim::KeyIsDown('X')) << "the dropped key's release went";
  }
}

// A key held back for the application is typed only while the window it was typed in
// is in front: a chat that takes the front gets none of the keys typed before it did.
TEST_F(HeldKeys, KeysGoOnlyToTheWindowTheyWereTypedIn) {
  SetUpPath(Path::Selection);
  sim::UserTypes(u"x", 140, 0, 20);    // the editor in front
  sim::UserTypes(u"yz", 210, 30, 20);  // the other window in front
  sim::FrontChangesAt(200, sim::Front::OtherApplication);
  ConvertSelection();
  sim::AdvanceTo(1000);
  EXPECT_EQ(sim::EditorText(), u"hello world") << "no paste into a window gone";
  // x's release, then y and z down and up.
  EXPECT_EQ(sim::OtherApplicationKeyEvents(), 5);
  ASSERT_EQ(sim::Beeps().size(), 2u) << "the hotkey's, and one for the dropped x";
  EXPECT_EQ(sim::Beeps()[1].type, MB_ICONWARNING);
  EXPECT_FALSE(sim::KeyIsDown('X'));
  EXPECT_EQ(sim::ClipboardText(), u"earlier");
}

// A second hotkey while the guard still waits for the first chord's key-ups (a key the
// user held on at the hotkey, here A) takes that guard over: the second chord's keys,
// pressed again after their key-ups, are no repeats, and the word converts back.
TEST_F(HeldKeys, SecondHotkeyTakesOverAGuardStillWaitingForKeyUps) {
  SetUpPath(Path::PreviousWord);
  sim::At(900, [] { sim::UserHoldsKeys({'A'}); });
  sim::UserHoldsKeysFor({VK_MENU, VK_SHIFT, kKeyH}, 1000, 150);
  sim::UserHoldsKeysFor({VK_MENU, VK_SHIFT, kKeyH}, 1800, 150);
  sim::At(2600, [] { sim::UserReleasesKeys({'A'}); });
  sim::At(1700, [] { EXPECT_EQ(sim::KeyboardHookCount(), 1u) << "the first guard waits for A"; });
  ChooseExitAt(5000);
  EXPECT_EQ(RunNuvrel(), 0);
  ASSERT_EQ(sim::Beeps().size(), 2u) << "conversions";
  EXPECT_EQ(sim::Beeps()[1].time, 1800u);
  EXPECT_EQ(sim::EditorText(), u"this is akuoa")
      << "the A typed as it went down, converted and back";
  EXPECT_EQ(
      std::count(sim::Trace().begin(), sim::Trace().end(), "SetWindowsHookExW WH_KEYBOARD_LL"), 1)
      << "one hook for both cycles";
}

// The guard holds 512 key events, and key-ups beyond them; filling the room counts as
// the bound: after the paste, the held keys are typed in order and the rest go
// straight in; before it, the presses are dropped and every release goes, so that no
// key stays down. Shift is held while the keys are typed.
TEST_F(HeldKeys, AFullRoomCountsAsTheBound) {
  constexpr std::size_t kPresses = 300;  // 600 events
  struct Case {
    const char* what;
    std::uint64_t at;
    std::u16string text_after;
  };
  const Case cases[] = {
      // just after the paste, sent at 220 ms, done at 230
      {"after the paste", 235, u"יקךךם 'םרךג" + std::u16string(kPresses, u'A')},
      // The presses held are dropped, Shift's among them, and the cycle types no more;
      // the keys after the 512th event are held until it ends: the last 44 presses,
      // over the selection, as capitals, Shift being held when they were typed.
      {"before the paste", 50, std::u16string(44, u'A')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Reset();
    SetUpPath(Path::Selection);
    sim::At(c.at, [] { sim::UserHoldsKeys({VK_SHIFT}); });
    sim::UserTypes(std::u16string(kPresses, u'a'), c.at, 0, 0);
    sim::At(c.at, [] { sim::UserReleasesKeys({VK_SHIFT}); });
    ConvertSelection();
    sim::AdvanceTo(3000);
    EXPECT_EQ(sim::EditorText(), c.text_after);
    EXPECT_FALSE(sim::KeyIsDown(VK_SHIFT)) << "Shift left down";
    EXPECT_FALSE(sim::KeyIsDown('A'));
    EXPECT_EQ(sim::ClipboardText(), u"earlier");
  }
}

}  // namespace
