// The hotkey's keys still held once the cycle has begun: Windows reads them up after
// the cycle's own key-ups, so it never reports another H as a hotkey, and a Shift still
// held would type small letters. The rows are what the hands did under Wine, on
// "this is akuo" with the caret behind the word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hands.h"
#include "support/nuvrel_process.h"
#include "support/sim_fixture.h"

namespace {

using ChordHeldOn = HandsOnThePlatform;

// Alt and Shift held from 1000 on; each H a press of 30 ms.
std::vector<Hand> AltShiftHeldWithH(const std::vector<std::uint64_t>& presses,
                                    std::uint64_t let_go) {
  std::vector<Hand> hands = {{1000, {VK_MENU, VK_SHIFT}, {}}};
  for (std::uint64_t at : presses) {
    hands.push_back({at, {kKeyH}, {}});
    hands.push_back({at + 30, {}, {kKeyH}});
  }
  hands.push_back({let_go, {}, {VK_SHIFT, VK_MENU}});
  return hands;
}

TEST_F(ChordHeldOn, AnotherHWithTheChordHeldConvertsAgain) {
  struct Case {
    const char* what;
    std::vector<Hand> hands;
    std::u16string text_after;
    int cycles;
  };
  const Case cases[] = {
      {"H again a second later, after the cycle", AltShiftHeldWithH({1000, 2000}, 2500),
       u"this is akuo", 2},
      {"H again 0.25 s later, while the cycle runs", AltShiftHeldWithH({1000, 1250}, 2500),
       u"this is akuo", 2},
      {"three quick H's", AltShiftHeldWithH({1000, 1200, 1400}, 3500), u"this is שלום", 3},
      {"H again 3 s later, the chord still held", AltShiftHeldWithH({1000, 4000}, 4500),
       u"this is akuo", 2},
      // Ctrl down makes it another combination, as it does for RegisterHotKey.
      {"H again with Ctrl down too",
       {{1000, {VK_MENU, VK_SHIFT, kKeyH}, {kKeyH}},
        {1800, {VK_CONTROL}, {}},
        {2000, {kKeyH}, {kKeyH}},
        {2200, {}, {VK_CONTROL, VK_SHIFT, VK_MENU}}},
       u"this is שלום",
       1},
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
    EXPECT_EQ(sim::ClipboardText(), u"earlier");
    for (WORD key : {WORD{VK_MENU}, WORD{VK_SHIFT}, WORD{VK_CONTROL}, kKeyH})
      EXPECT_FALSE(sim::KeyIsDown(key)) << "key " << key << " left down";
  }
}

// A modifier the user still holds when the cycle ends acts as held for the next key,
// typed during the cycle (held back, then typed) or after it.
TEST_F(ChordHeldOn, ModifiersStillHeldActAsHeldAfterTheCycle) {
  struct Case {
    const char* what;
    std::vector<Hand> hands;
    std::u16string text_after;
  };
  const Case cases[] = {
      {"Alt and H let go, Shift kept down, then a",
       {{1000, {VK_MENU, VK_SHIFT, kKeyH}, {}},
        {1060, {}, {kKeyH, VK_MENU}},
        {2000, {'A'}, {'A'}},
        {2300, {}, {VK_SHIFT}}},
       u"this is שלוםA"},
      {"the same with a typed while the cycle runs",
       {{1000, {VK_MENU, VK_SHIFT, kKeyH}, {}},
        {1060, {}, {kKeyH, VK_MENU}},
        {1200, {'A'}, {'A'}},
        {2300, {}, {VK_SHIFT}}},
       u"this is שלוםA"},
      {"Shift let go during the cycle, then a",
       {{1000, {VK_MENU, VK_SHIFT, kKeyH}, {}},
        {1060, {}, {kKeyH, VK_MENU, VK_SHIFT}},
        {2000, {'A'}, {'A'}}},
       u"this is שלוםa"},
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
    EXPECT_FALSE(sim::EditorInMenuBar()) << "a lone Alt opened the menu bar";
    for (WORD key : {WORD{VK_MENU}, WORD{VK_SHIFT}, kKeyH, WORD{'A'}})
      EXPECT_FALSE(sim::KeyIsDown(key)) << "key " << key << " left down";
  }
}

}  // namespace
