// What hands do on the chord while a conversion runs, and what the application must see
// of it: each key once, in its order, with the modifiers it was typed with; no modifier
// of the user's left down in the application once the user has let go of it; no bare
// Alt or Shift tap; and no guard left trusting a record that its hook cannot update.
// The rows run on "this is akuo" with the caret behind the word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hands.h"
#include "support/nuvrel_process.h"
#include "support/sim_fixture.h"

namespace {

using KeyGuardHands = HandsOnThePlatform;

std::string KeysLeftDown() {
  std::string down;
  for (WORD key :
       {WORD{VK_LSHIFT}, WORD{VK_RSHIFT}, WORD{VK_LMENU}, WORD{VK_RMENU}, WORD{VK_LCONTROL},
        WORD{VK_RCONTROL}, kKeyH, WORD{'A'}, WORD{'T'}, WORD{'X'}, WORD{0xE8}})
    if (sim::KeyIsDown(key)) down.append(" ").append(KeyName(key));
  return down.empty() ? " none" : down;
}

// Every key once, in its order, with the modifiers it was typed with. After the cycle a
// later x shows what the application still takes for held: it must come out as typed.
TEST_F(KeyGuardHands, EachKeyLandsOnceWithTheModifiersItWasTypedWith) {
  struct Case {
    const char* what;
    std::vector<Hand> hands;
    std::u16string text_after;
    int cycles;
  };
  const Case cases[] = {
      // The chord's Shift let go before the cycle's end, after the A it made capital.
      {"Shift kept from the chord, a typed, Shift let go during the cycle",
       {{1000, {VK_MENU, VK_SHIFT, kKeyH}, {}},
        {1060, {}, {kKeyH, VK_MENU}},
        {1150, {'A'}, {'A'}},
        {1250, {}, {VK_SHIFT}},
        {3000, {'X'}, {'X'}}},
       u"this is שלוםAx",
       1},
      // The other hand's Shift, seen going down by the hook, comes up as its own: the
      // left one, kept from the chord, stays down until the user lets it go.
      {"left Shift kept from the chord, T typed with the right Shift",
       {{1000, {VK_MENU, VK_LSHIFT, kKeyH}, {}},
        {1060, {}, {kKeyH, VK_MENU}},
        {1150, {VK_RSHIFT, 'T'}, {'T', VK_RSHIFT}},
        {1300, {}, {VK_LSHIFT}},
        {3000, {'X'}, {'X'}}},
       u"this is שלוםTx",
       1},
      // A letter still down from fast typing when the chord came, let go during the
      // cycle: the application saw it go down, so it must see it come up.
      {"a letter still held at the hotkey, let go during the cycle",
       {{990, {'A'}, {}},
        {1000, {VK_MENU, VK_SHIFT, kKeyH}, {kKeyH, VK_SHIFT, VK_MENU}},
        {1100, {}, {'A'}},
        {3000, {'X'}, {'X'}}},
       u"this is שלוםשx",
       1},
      // The chord tapped twice, every key let go between, both within one cycle: the
      // second one's Alt and Shift reach the application as a chord, never alone.
      {"the chord tapped twice 0.15 s apart, Shift first the second time",
       {{1000, {VK_MENU, VK_SHIFT, kKeyH}, {kKeyH, VK_SHIFT, VK_MENU}},
        {1150, {VK_SHIFT, VK_MENU, kKeyH}, {kKeyH, VK_MENU, VK_SHIFT}},
        {3000, {'X'}, {'X'}}},
       u"this is akuox",
       2},
      {"the chord tapped twice 0.15 s apart, Alt first both times",
       {{1000, {VK_MENU, VK_SHIFT, kKeyH}, {kKeyH, VK_SHIFT, VK_MENU}},
        {1150, {VK_MENU, VK_SHIFT, kKeyH}, {kKeyH, VK_SHIFT, VK_MENU}},
        {3000, {'X'}, {'X'}}},
       u"this is akuox",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ":" + Describe(c.hands));
    sim::Reset();
    sim::OtherProgramSetsClipboardText(u"earlier");
    sim::SetEditor(u"this is akuo", 12, 12);
    Play(c.hands);
    ChooseExitAt(9000);
    EXPECT_EQ(RunNuvrel(), 0);
    EXPECT_EQ(sim::EditorText(), c.text_after);
    EXPECT_EQ(HotkeyBeeps(), c.cycles) << "cycles run";
    EXPECT_FALSE(sim::EditorInMenuBar()) << "a lone Alt opened the menu bar";
    EXPECT_EQ(sim::InputLanguageSwitches(), 0) << "a lone Alt+Shift switched the language";
    EXPECT_EQ(sim::ClipboardText(), u"earlier");
    EXPECT_EQ(KeysLeftDown(), " none") << "keys the application still takes for held";
  }
}

// Keys that go straight through once the paste has gone by and the bound has passed,
// while the cycle still waits to put the user's clipboard back (another program holds
// it): an a typed with the chord's Shift still held is a capital.
TEST_F(KeyGuardHands, KeysPassingAfterTheBoundKeepTheirModifiers) {
  const std::vector<Hand> hands = {{1000, {VK_MENU, VK_SHIFT, kKeyH}, {}},
                                   {1060, {}, {kKeyH, VK_MENU}},
                                   {1100, {'B'}, {'B'}},
                                   {3200, {'A'}, {'A'}},
                                   {3300, {}, {VK_SHIFT}},
                                   {5000, {'X'}, {'X'}}};
  SCOPED_TRACE("another program holds the clipboard from 1.45 s to 4 s:" + Describe(hands));
  sim::OtherProgramSetsClipboardText(u"earlier");
  sim::SetEditor(u"this is akuo", 12, 12);
  sim::At(1450, [] { ASSERT_TRUE(sim::OtherProgramHoldsClipboardFor(2550)); });
  Play(hands);
  ChooseExitAt(9000);
  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(sim::EditorText(), u"this is שלוםBAx");
  EXPECT_EQ(KeysLeftDown(), " none") << "keys the application still takes for held";
}

// The chord's key-ups, held in their places, wait for nothing: the application takes
// those keys for up already, or will once the cycle's own release of the chord has gone
// out. So they start no bound, and an application slow in its copy (1.5 s each, so the
// word's two copies outlast the bound) still gets its conversion. On a loaded machine the
// user's key-ups can reach the hook after the guard has started and before the cycle's
// release: here every key event takes 20 ms to reach the hook.
TEST_F(KeyGuardHands, TheChordsKeyUpsStartNoBound) {
  struct Case {
    const char* what;
    std::uint64_t let_go_at;
    std::uint64_t on_the_way_ms;
  };
  const Case cases[] = {
      {"the chord let go after the cycle's release", 1030, 0},
      {"the chord let go before the cycle's release, after the guard's start", 1010, 20},
  };
  for (const Case& c : cases) {
    for (const bool caret_only : {false, true}) {
      SCOPED_TRACE(std::string(c.what) +
                   (caret_only ? ", the caret behind the word" : ", a selection"));
      sim::Reset();
      sim::OtherProgramSetsClipboardText(u"earlier");
      sim::SetEditor(u"this is akuo", caret_only ? 12 : 8, 12, {.busy_key = 'C', .busy_ms = 1500});
      sim::KeyEventsReachHooksAfter(c.on_the_way_ms);
      Play({{1000, {VK_MENU, VK_SHIFT, kKeyH}, {}}, {c.let_go_at, {}, {kKeyH, VK_SHIFT, VK_MENU}}});
      ChooseExitAt(12000);
      EXPECT_EQ(RunNuvrel(), 0);
      EXPECT_EQ(sim::EditorText(), u"this is שלום");
      EXPECT_EQ(sim::ClipboardText(), u"earlier");
      EXPECT_EQ(KeysLeftDown(), " none");
    }
  }
}

// Windows refuses every key Nuvrel sends and the hook sees none of the keys (an elevated
// window has the keyboard): the cycle stops, and the guard must not stay on with the
// chord's keys recorded down, taking the user's next presses for their repeats.
TEST_F(KeyGuardHands, ARefusedCycleLeavesNoGuardBehind) {
  sim::OtherProgramSetsClipboardText(u"earlier");
  sim::SetEditor(u"hello ", 6, 6);
  sim::At(990, [] {
    sim::KeyEventsBypassHooks(true);
    sim::FailEveryCall(sim::Call::SendInput, true);
  });
  Play({{1000, {VK_MENU, VK_SHIFT, kKeyH}, {}}, {1100, {}, {kKeyH, VK_SHIFT, VK_MENU}}});
  sim::At(1600, [] {
    sim::KeyEventsBypassHooks(false);
    sim::FailEveryCall(sim::Call::SendInput, false);
  });
  sim::UserTypes(u"h", 2000, 0, 30);
  ChooseExitAt(9000);
  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(sim::EditorText(), u"hello h") << "the h typed at 2 s, in an ordinary window";
  EXPECT_EQ(sim::ClipboardText(), u"earlier");
  EXPECT_EQ(KeysLeftDown(), " none");
}

}  // namespace
