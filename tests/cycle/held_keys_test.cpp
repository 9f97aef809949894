// The user's own keys during a conversion: keys typed on right after Alt+Shift+H, and
// the hotkey held down past the keyboard's repeat delay. Without a guard they land
// between the conversion's keystrokes (over the selection before the copy, inside the
// paste's Ctrl+V) and a held H types "h"; the key guard holds them back and types them
// once the conversion is over, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "cycle/key_input.h"
#include "platform/sim/sim_shell_control.h"
#include "shell/message_window.h"
#include "support/sim_fixture.h"

namespace {

constexpr UINT kAltShift = MOD_ALT | MOD_SHIFT;
constexpr WORD kKeyH = 0x48;
constexpr std::uint64_t kTypingInterval = 120;  // a key every 120 ms, as measured
constexpr std::uint64_t kReleaseWait = 1000;    // the longest wait for the chord's release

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

std::uint64_t FixedWaits(Path path) { return path == Path::Selection ? 340 : 500; }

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
// the chord's release, and the keys typed meanwhile land between its keystrokes. The
// previous-word rows are what notepad gave under Wine, but for 150 ms, where a key
// went down inside notepad's Ctrl+V (`this is oשלום k`); the simulation sends each
// chord at one instant.
TEST_F(HeldKeys, WithoutTheHookKeysTypedOnLandInsideTheConversion) {
  struct Case {
    Path path;
    std::uint64_t delay;
    std::uint64_t took;
    std::u16string text_after;
  };
  const Case cases[] = {
      {Path::PreviousWord, 0, 500, u"this is akuo kם"},
      {Path::PreviousWord, 50, 320, u"this is ok"},
      {Path::PreviousWord, 100, 500, u"this is okשלום "},
      {Path::PreviousWord, 150, 500, u"this is okשלום "},
      {Path::PreviousWord, 200, 320, u"this is  ok"},
      {Path::PreviousWord, 300, 500, u"this is  שלוםok"},
      {Path::PreviousWord, 400, 500, u"this is שלום ok"},
      {Path::Selection, 0, 500, u" kם"},
      {Path::Selection, 50, 320, u"ok"},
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

// The cycle waits for the chord's release, then runs its fixed waits from there: a
// chord let go at once changes nothing.
TEST_F(HeldKeys, FixedWaitsRunFromTheChordsRelease) {
  struct Case {
    Path path;
    std::uint64_t released_at;  // from the cycle's start
    std::uint64_t took;
    bool right_shift_as_left = false;
  };
  const Case cases[] = {
      {Path::Selection, 0, 340},
      {Path::PreviousWord, 0, 500},
      {Path::Selection, 80, 80 + 340},
      {Path::PreviousWord, 85, 90 + 500},  // seen at the next 10 ms look
      {Path::PreviousWord, 2000, kReleaseWait + 500},
      // Wine keeps the right-hand Shift as the left-hand one in the key state, so the
      // right Shift's key-up must pass although VK_RSHIFT never read as down.
      {Path::Selection, 80, 80 + 340, true},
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
    EXPECT_EQ(sim::Now(), c.took);
    EXPECT_EQ(sim::EditorText(), Converted(c.path));
  }
}

WCHAR g_command_line[] = u"";

int RunNuvrel() {
  return sim::RunProcess([](HINSTANCE instance) {
    return wWinMain(instance, nullptr, g_command_line, SW_SHOWNORMAL);
  });
}

void ChooseExitAt(std::uint64_t time) {
  sim::At(time, [] {
    sim::NextMenuChooses(0, 200);
    sim::TrayIconEvent(WM_RBUTTONUP);
  });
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
      {Path::PreviousWord, 150, 150 + 500, u"this is שלום", "let go before the first repeat"},
      {Path::PreviousWord, 500, 500 + 500, u"this is שלום", "let go as the repeats begin"},
      {Path::PreviousWord, 800, 800 + 500, u"this is שלום", "ten repeats dropped"},
      {Path::PreviousWord, 1500, kReleaseWait + 500, u"this is שלום",
       "the wait gives up after a second; the cycle ends with the hold, every repeat dropped"},
      // The remainder of a hold that outlasts the wait and the cycle: its repeats after
      // the cycle (at 1358, 1391, 1424, 1457 and 1490 ms) are plain H presses, since the
      // cycle has released Alt and Shift.
      {Path::Selection, 1500, kReleaseWait + 340, u"יקךךם 'םרךגhhhhh",
       "the wait gives up after a second; the hold's last 160 ms type five h"},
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
      EXPECT_EQ(sim::ClipboardChanges().back().time - 1000, c.took);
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
  EXPECT_EQ(sim::Beeps()[1].time, 1000u + 30 + 500);
  EXPECT_EQ(sim::EditorText(), u"this is akuo");
}

// The restore waits while another program holds the clipboard; two seconds after the
// paste the keys are typed all the same (Nuvrel sends no key after its paste), and the
// keys typed after that go straight in.
TEST_F(HeldKeys, KeysAreTypedTwoSecondsAfterThePasteWhileTheRestoreStillWaits) {
  SetUpPath(Path::Selection);
  constexpr std::uint64_t kPaste = 220;
  sim::At(kPaste + 20, [] {
    if (!sim::OtherProgramHoldsClipboardFor(3000)) ADD_FAILURE() << "could not take the clipboard";
  });
  sim::UserTypes(u" ok", 100, kTypingInterval);
  sim::UserTypes(u"x", 2500, 0);
  sim::At(kPaste + 1990, [] { EXPECT_EQ(sim::EditorText(), u"יקךךם 'םרךג"); });
  sim::At(kPaste + 2001, [] { EXPECT_EQ(sim::EditorText(), u"יקךךם 'םרךג ok"); });
  sim::At(2510, [] { EXPECT_EQ(sim::EditorText(), u"יקךךם 'םרךג okx"); });
  ConvertSelection();
  EXPECT_EQ(sim::Now(), kPaste + 20 + 3000);
  EXPECT_EQ(sim::ClipboardText(), u"earlier");
  // One batch of the six held events, in order, each with the mark.
  const std::vector<sim::InputBatch>& batches = sim::InputBatches();
  ASSERT_GE(batches.size(), 4u);
  const sim::InputBatch& replay = batches.back();
  EXPECT_EQ(replay.time, kPaste + 2000);
  ASSERT_EQ(replay.events.size(), 6u);
  const WORD keys[] = {VK_SPACE, VK_SPACE, 'O', 'O', 'K', 'K'};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(replay.events[i].ki.wVk, keys[i]) << "event " << i;
    EXPECT_EQ(replay.events[i].ki.dwFlags, i % 2 == 0 ? 0u : KEYEVENTF_KEYUP) << "event " << i;
    EXPECT_EQ(replay.events[i].ki.dwExtraInfo, kNuvrelKeyMark) << "event " << i;
  }
}

// The guard holds 512 key events; the keys beyond them go through at once instead of
// being lost, and the ones held come after the conversion.
TEST_F(HeldKeys, KeysBeyondAFullBufferGoThroughAtOnce) {
  constexpr std::size_t kHeldEvents = 512;
  SetUpPath(Path::Selection);
  // 300 presses, 600 events, all just after the paste (sent at 220 ms, done at 230).
  sim::UserTypes(std::u16string(300, u'a'), 235, 0, 0);
  sim::At(236, [] {
    EXPECT_EQ(sim::EditorText(), u"יקךךם 'םרךג" + std::u16string(300 - kHeldEvents / 2, u'a'))
        << "the presses beyond the guard's room are typed at once";
  });
  ConvertSelection();
  EXPECT_EQ(sim::EditorText(), u"יקךךם 'םרךג" + std::u16string(300, u'a'));
}

}  // namespace
