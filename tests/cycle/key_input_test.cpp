#include "cycle/key_input.h"

#include <vector>

#include "platform/windows_api.h"
#include "support/sim_fixture.h"

namespace {

using KeyInput = SimulatedPlatform;

struct Key {
  WORD vk;
  DWORD flags;
  bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Key& key) {
  return out << "{vk 0x" << std::hex << key.vk << ", flags 0x" << key.flags << std::dec << "}";
}

// Checks that every record is a bare keyboard event (no scan code or time, and Nuvrel's
// mark as the extra information) and returns the keys it carries with their flags.
std::vector<Key> KeysOf(const sim::InputBatch& batch) {
  EXPECT_EQ(batch.record_size, 40);
  std::vector<Key> keys;
  for (const INPUT& event : batch.events) {
    EXPECT_EQ(event.type, INPUT_KEYBOARD);
    EXPECT_EQ(event.ki.wScan, 0);
    EXPECT_EQ(event.ki.time, 0u);
    EXPECT_EQ(event.ki.dwExtraInfo, kNuvrelKeyMark);
    keys.push_back({event.ki.wVk, event.ki.dwFlags});
  }
  return keys;
}

constexpr DWORD kDown = 0;
constexpr DWORD kUp = KEYEVENTF_KEYUP;
constexpr DWORD kUpExtended = KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY;
constexpr WORD kMaskKey = 0xE8;

TEST_F(KeyInput, EachOperationIsOneBatchInTheOrderOfTheKeys) {
  struct Case {
    const char* name;
    void (*send)();
    std::vector<Key> expected;
  };
  const Case cases[] = {
      {"Ctrl+C",
       [] { SendKeyCombo(VK_CONTROL, 0, 0x43); },
       {{VK_CONTROL, kDown}, {0x43, kDown}, {0x43, kUp}, {VK_CONTROL, kUp}}},
      {"Ctrl+V",
       [] { SendKeyCombo(VK_CONTROL, 0, 0x56); },
       {{VK_CONTROL, kDown}, {0x56, kDown}, {0x56, kUp}, {VK_CONTROL, kUp}}},
      {"Ctrl+Shift+Left, without the extended-key flag",
       [] { SendKeyCombo(VK_CONTROL, VK_SHIFT, VK_LEFT); },
       {{VK_CONTROL, kDown},
        {VK_SHIFT, kDown},
        {VK_LEFT, kDown},
        {VK_LEFT, kUp},
        {VK_SHIFT, kUp},
        {VK_CONTROL, kUp}}},
      {"hotkey release: the mask key first, then both hands' Alt, Shift and Ctrl, then H",
       [] { ReleaseHotkeyKeys(); },
       {{kMaskKey, kDown},
        {kMaskKey, kUp},
        {VK_LMENU, kUp},
        {VK_RMENU, kUpExtended},
        {VK_LSHIFT, kUp},
        {VK_RSHIFT, kUp},
        {VK_LCONTROL, kUp},
        {VK_RCONTROL, kUpExtended},
        {0x48, kUp}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sim::Reset();
    test.send();
    ASSERT_EQ(sim::InputBatches().size(), 1u);
    EXPECT_EQ(KeysOf(sim::InputBatches()[0]), test.expected);
    EXPECT_TRUE(sim::SleepDurations().empty()) << "key operations never wait";
  }
}

// Whatever hand the user pressed the hotkey with, and in whichever order, nothing is
// left down and the application is not in its menu bar: the chords that follow arrive
// as themselves.
TEST_F(KeyInput, HotkeyReleaseLeavesNoModifierDownAndNoMenuBarOpen) {
  struct Case {
    const char* name;
    std::vector<WORD> held;  // in the order the user pressed them
  };
  const Case cases[] = {
      {"left Alt, then left Shift", {VK_LMENU, VK_LSHIFT}},
      {"left Shift, then left Alt", {VK_LSHIFT, VK_LMENU}},
      {"right Shift, then left Alt", {VK_RSHIFT, VK_LMENU}},
      {"left Alt, then right Shift", {VK_LMENU, VK_RSHIFT}},
      {"right Alt, then right Shift", {VK_RMENU, VK_RSHIFT}},
      {"right Shift, then right Alt", {VK_RSHIFT, VK_RMENU}},
      {"both Shifts and both Alts, with right Ctrl",
       {VK_RCONTROL, VK_LSHIFT, VK_RSHIFT, VK_LMENU, VK_RMENU}},
      {"nothing held", {}},
  };
  const WORD modifiers[] = {VK_SHIFT,    VK_CONTROL,  VK_MENU,  VK_LSHIFT, VK_RSHIFT,
                            VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU,  kMaskKey};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sim::Reset();
    sim::SetEditor(u"akuo", 0, 4);
    sim::UserHoldsKeys(test.held);
    ReleaseHotkeyKeys();
    for (WORD key : modifiers) EXPECT_FALSE(sim::KeyIsDown(key)) << "key 0x" << std::hex << key;
    EXPECT_FALSE(sim::EditorInMenuBar());
    // A clean Ctrl+C copies the selection.
    SendKeyCombo(VK_CONTROL, 0, 0x43);
    sim::AdvanceTo(sim::Now() + 100);
    EXPECT_EQ(sim::ClipboardText(), u"akuo");
  }
}

// What the release guards against, shown on the records it replaced: generic key-ups
// with no mask key leave the right Shift down, and after a Shift-first chord the Alt
// key-up is a lone tap that puts the editor into its menu bar.
TEST_F(KeyInput, GenericKeyUpsWithoutTheMaskKeyFailTheUser) {
  auto generic_release = [] {
    INPUT events[4] = {};
    const WORD keys[] = {VK_MENU, VK_SHIFT, VK_CONTROL, 0x48};
    for (int i = 0; i < 4; ++i) {
      events[i].type = INPUT_KEYBOARD;
      events[i].ki.wVk = keys[i];
      events[i].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    SendInput(4, events, sizeof(INPUT));
  };
  sim::UserHoldsKeys({VK_LMENU, VK_RSHIFT});
  generic_release();
  EXPECT_TRUE(sim::KeyIsDown(VK_SHIFT)) << "the right Shift stays down";

  sim::Reset();
  sim::UserHoldsKeys({VK_LSHIFT, VK_LMENU});
  generic_release();
  EXPECT_TRUE(sim::EditorInMenuBar()) << "a lone Alt tap opens the menu bar";
}

TEST_F(KeyInput, NothingInsertedIsNotAnError) {
  sim::FailEveryCall(sim::Call::SendInput, true);
  SendKeyCombo(VK_CONTROL, 0, 0x43);
  ReleaseHotkeyKeys();
  EXPECT_EQ(sim::InputBatches().size(), 2u);
}

}  // namespace
