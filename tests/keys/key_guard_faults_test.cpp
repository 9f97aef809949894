// The key guard against the input stream as Windows runs it: events already in the
// stream when the replay goes out, key-ups that never reach the hook, and a replay that
// Windows takes only in part. No key may stay down, and the user's keys keep their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "keys/key_guard.h"
#include "keys/key_input.h"
#include "support/sim_fixture.h"

namespace {

constexpr std::u16string_view kConverted = u"יקךךם 'םרךג";  // "hello world"

class KeyGuardFaults : public SimulatedPlatform {
 protected:
  void SetUp() override {
    SimulatedPlatform::SetUp();
    sim::OtherProgramSetsClipboardText(u"earlier");
    sim::SetEditor(u"hello world", 0, 11);
  }
  void TearDown() override {
    EXPECT_EQ(sim::KeyboardHookCount(), 0u) << "a keyboard hook was left installed";
    EXPECT_EQ(sim::ThreadsRunning(), 0u) << "the guard's thread was left running";
    SimulatedPlatform::TearDown();
  }
};

int WarningBeeps() {
  return static_cast<int>(
      std::count_if(sim::Beeps().begin(), sim::Beeps().end(),
                    [](const sim::Beep& beep) { return beep.type == MB_ICONWARNING; }));
}

std::string KeysDown() {
  std::string down;
  for (WORD key : {WORD{VK_SHIFT}, WORD{'A'}, WORD{'B'}})
    if (sim::KeyIsDown(key)) down.append(" ").append(std::to_string(key));
  return down.empty() ? " none" : down;
}

// Shift, a and Shift's release are held back while the cycle runs; the user lets go of
// Shift and types b just before the replay goes out, while the replay's events are
// still on their way to the hook (5 ms each event, here).
TEST_F(KeyGuardFaults, EventsAheadOfTheReplayStayAheadOfIt) {
  constexpr std::uint64_t kStream = 5;
  const auto hands = [](std::uint64_t let_go) {
    sim::At(100, [] { sim::UserHoldsKeys({VK_SHIFT}); });
    sim::UserTypes(u"a", 120, 0, 20);
    if (let_go == 0) return;
    sim::At(let_go, [] { sim::UserReleasesKeys({VK_SHIFT}); });
    sim::UserTypes(u"b", let_go, 0, 1);
  };
  // When the replay goes out, with Shift held on.
  sim::KeyEventsReachHooksAfter(kStream);
  hands(0);
  ConvertSelection();
  sim::AdvanceTo(3000);
  ASSERT_FALSE(sim::InputBatches().empty());
  const std::uint64_t replay = sim::InputBatches().back().time;
  for (std::uint64_t before : {1u, 2u, 4u}) {
    SCOPED_TRACE("Shift let go and b typed " + std::to_string(before) +
                 " ms before the replay at " + std::to_string(replay) + " ms");
    sim::Reset();
    SetUp();
    sim::KeyEventsReachHooksAfter(kStream);
    hands(replay - before);
    ConvertSelection();
    sim::AdvanceTo(3000);
    EXPECT_EQ(sim::EditorText(), std::u16string(kConverted) + u"Ab");
    EXPECT_FALSE(sim::KeyIsDown(VK_SHIFT)) << "keys down:" << KeysDown();
  }
}

// The hook gone silently (Windows removed it for missing its time-out) while the user
// held A: A's key-up never reached the hook, so a replayed press would leave A down.
// The guard counts its own events that the hook saw against those Windows inserted:
// fewer, and it sends only key-ups, beeps, and gives way to a new guard.
TEST_F(KeyGuardFaults, KeyUpsThatNeverReachTheHookLeaveNoKeyDown) {
  sim::UserHoldsKeys({VK_MENU, VK_SHIFT});
  sim::At(100, [] { sim::UserHoldsKeys({'A'}); });
  sim::At(150, [] { sim::KeyEventsBypassHooks(true); });
  sim::At(200, [] { sim::UserReleasesKeys({'A', VK_SHIFT, VK_MENU}); });
  ConvertSelection();
  const std::uint64_t ended = sim::Now();
  EXPECT_EQ(sim::EditorText(), kConverted);
  EXPECT_FALSE(sim::KeyIsDown('A'))
      << "keys down:" << KeysDown() << ", " << sim::KeyEventsThatBypassedHooks()
      << " events went past the hook";
  EXPECT_EQ(WarningBeeps(), 1);
  sim::AdvanceTo(ended + 1);
  EXPECT_EQ(sim::KeyboardHookCount(), 0u) << "a dead hook was kept for the chord's key-ups";
  // The next hotkey gets a hook of its own, which sees the keys again.
  sim::KeyEventsBypassHooks(false);
  sim::AdvanceTo(1000);
  sim::SetEditor(u"hello world", 0, 11);
  ConvertSelection();
  sim::AdvanceTo(12000);
  EXPECT_EQ(
      std::count(sim::Trace().begin(), sim::Trace().end(), "SetWindowsHookExW WH_KEYBOARD_LL"), 2)
      << "the second cycle took over the dead guard";
}

// Windows inserts only part of the replay (the secure desktop came up): the keys the
// part pressed go up again.
TEST_F(KeyGuardFaults, AReplayTakenInPartLeavesNoKeyDown) {
  sim::At(100, [] { sim::UserHoldsKeys({VK_SHIFT}); });
  sim::UserTypes(u"a", 120, 0, 20);
  sim::At(400, [] { sim::UserReleasesKeys({VK_SHIFT}); });
  // The release of the hotkey's keys, Ctrl+C, Ctrl+V, then the replay: Shift, the mask
  // key's press and release that follow it, and A down.
  sim::SendInputInsertsOnly(4, 4);
  ConvertSelection();
  sim::AdvanceTo(3000);
  EXPECT_FALSE(sim::KeyIsDown('A')) << "keys down:" << KeysDown();
  EXPECT_FALSE(sim::KeyIsDown(VK_SHIFT)) << "keys down:" << KeysDown();
  EXPECT_EQ(sim::EditorText(), std::u16string(kConverted) + u"A");
}

// The cycle's own selection ("akuo", selected by Ctrl+Shift+Left) with nothing pasted:
// the bound passes before the paste, the presses held until then are dropped, and the
// cycle may send no key but the one that collapses its selection. The user's keys from
// then on are held until that key has gone by, then typed behind the word, not over it.
TEST_F(KeyGuardFaults, KeysAfterTheBoundWaitForTheCollapseOfTheCyclesSelection) {
  sim::SetEditor(u"this is akuo", 12, 8);
  ASSERT_TRUE(StartKeyGuard());
  sim::UserTypes(u"x", 100, 0, 20);
  sim::AdvanceTo(100 + 2000 + 1);
  EXPECT_FALSE(KeyGuardLetsCycleType()) << "the bound passed before the paste";
  EXPECT_FALSE(KeyGuardPasteGoesOut());
  sim::UserTypes(u"yz", 2200, 30, 10);
  sim::AdvanceTo(3000);
  EXPECT_EQ(sim::EditorText(), u"this is akuo") << "a key went over the selected word";
  KeyGuardCollapseGoesOut(VK_RIGHT);
  INPUT collapse[2] = {MarkedKey(sim::LayoutHandle(sim::Layout::Us), VK_RIGHT, 0),
                       MarkedKey(sim::LayoutHandle(sim::Layout::Us), VK_RIGHT, KEYEVENTF_KEYUP)};
  ASSERT_EQ(SendMarkedInput(2, collapse), 2u);
  sim::AdvanceTo(3010);
  EXPECT_EQ(sim::EditorText(), u"this is akuoyz") << "y and z typed behind the word";
  StopKeyGuard();
  EXPECT_EQ(WarningBeeps(), 1) << "for the x dropped at the bound";
  EXPECT_FALSE(sim::KeyIsDown('X'));
}

// The last guard's thread stalls (6 s, the system under load) past the 5 s that the next
// start waits for it to leave, and the start goes on with a thread of its own. When the
// stalled thread comes back and leaves, the new guard's pending work is not its own to
// touch: the new guard's bound for a key held still comes 2 s after the key.
TEST_F(KeyGuardFaults, AStalledOldThreadLeavesTheNextGuardsBoundAlone) {
  ASSERT_TRUE(StartKeyGuard());
  sim::ThreadsAreBusyFor(6000);
  ASSERT_TRUE(StartKeyGuard()) << "the second start, the first thread stalled";
  const std::uint64_t started = sim::Now();
  ASSERT_GE(started, 5000u) << "the start waited for the stalled thread";
  const std::uint64_t held_at = started + 10;
  sim::UserTypes(u"x", held_at, 0, 20);
  sim::AdvanceTo(held_at + 2000 + 5);
  EXPECT_FALSE(KeyGuardLetsCycleType())
      << "the new guard's bound for x, held at " << held_at << " ms, never came (now " << sim::Now()
      << " ms, " << sim::ThreadsRunning() << " guard threads running)";
  StopKeyGuard();
  sim::AdvanceTo(held_at + 12000);
  EXPECT_FALSE(sim::KeyIsDown('X'));
}

}  // namespace
