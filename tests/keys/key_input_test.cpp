#include "keys/key_input.h"

#include <vector>

#include "platform/windows_api.h"
#include "support/sim_fixture.h"

namespace {

using KeyInput = SimulatedPlatform;

struct Key {
  WORD vk;
  DWORD flags;
  WORD scan = 0;
  bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Key& key) {
  return out << "{vk 0x" << std::hex << key.vk << ", flags 0x" << key.flags << ", scan 0x"
             << key.scan << std::dec << "}";
}

// Checks that every record is a keyboard event with no time and Nuvrel's mark as the
// extra information, and returns the keys it carries with their flags and scan codes.
std::vector<Key> KeysOf(const sim::InputBatch& batch) {
  EXPECT_EQ(batch.record_size, 40);
  std::vector<Key> keys;
  for (const INPUT& event : batch.events) {
    EXPECT_EQ(event.type, INPUT_KEYBOARD);
    EXPECT_EQ(event.ki.time, 0u);
    EXPECT_EQ(event.ki.dwExtraInfo, kNuvrelKeyMark);
    keys.push_back({event.ki.wVk, event.ki.dwFlags, event.ki.wScan});
  }
  return keys;
}

constexpr DWORD kDown = 0;
constexpr DWORD kUp = KEYEVENTF_KEYUP;
constexpr DWORD kExtended = KEYEVENTF_EXTENDEDKEY;
constexpr DWORD kUpExtended = KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY;
constexpr WORD kMaskKey = 0xE8;

HKL Us() { return sim::LayoutHandle(sim::Layout::Us); }

// Every key carries the scan code a keyboard sends for it under the application's
// layout (Dvorak puts C, V and H elsewhere), and the keys that a keyboard sends with the
// E0 prefix (Left, the right-hand Alt and Ctrl) the extended-key flag; the unassigned
// mask key has no scan code.
TEST_F(KeyInput, EachOperationIsOneBatchOfKeysWithTheirScanCodes) {
  struct Case {
    const char* name;
    KeysSent (*send)(HKL layout);
    sim::Layout layout;
    std::vector<Key> expected;
  };
  auto copy = [](HKL layout) { return SendKeyCombo(layout, VK_CONTROL, 0, 0x43); };
  auto paste = [](HKL layout) { return SendKeyCombo(layout, VK_CONTROL, 0, 0x56); };
  auto select_word = [](HKL layout) { return SendKeyCombo(layout, VK_CONTROL, VK_SHIFT, VK_LEFT); };
  auto release = [](HKL layout) { return ReleaseHotkeyKeys(layout); };
  const Case cases[] = {
      {"Ctrl+C, US",
       copy,
       sim::Layout::Us,
       {{VK_CONTROL, kDown, 0x1D},
        {0x43, kDown, 0x2E},
        {0x43, kUp, 0x2E},
        {VK_CONTROL, kUp, 0x1D}}},
      {"Ctrl+C, Dvorak",
       copy,
       sim::Layout::Dvorak,
       {{VK_CONTROL, kDown, 0x1D},
        {0x43, kDown, 0x17},
        {0x43, kUp, 0x17},
        {VK_CONTROL, kUp, 0x1D}}},
      {"Ctrl+V, Hebrew",
       paste,
       sim::Layout::Hebrew,
       {{VK_CONTROL, kDown, 0x1D},
        {0x56, kDown, 0x2F},
        {0x56, kUp, 0x2F},
        {VK_CONTROL, kUp, 0x1D}}},
      {"Ctrl+V, Dvorak",
       paste,
       sim::Layout::Dvorak,
       {{VK_CONTROL, kDown, 0x1D},
        {0x56, kDown, 0x34},
        {0x56, kUp, 0x34},
        {VK_CONTROL, kUp, 0x1D}}},
      {"Ctrl+Shift+Left, Left with the extended-key flag",
       select_word,
       sim::Layout::Us,
       {{VK_CONTROL, kDown, 0x1D},
        {VK_SHIFT, kDown, 0x2A},
        {VK_LEFT, kExtended, 0x4B},
        {VK_LEFT, kUpExtended, 0x4B},
        {VK_SHIFT, kUp, 0x2A},
        {VK_CONTROL, kUp, 0x1D}}},
      {"hotkey release: the mask key first, then both hands' Alt, Shift and Ctrl, then H",
       release,
       sim::Layout::Us,
       {{kMaskKey, kDown, kNuvrelMaskScanCode},
        {kMaskKey, kUp, kNuvrelMaskScanCode},
        {VK_LMENU, kUp, 0x38},
        {VK_RMENU, kUpExtended, 0x38},
        {VK_LSHIFT, kUp, 0x2A},
        {VK_RSHIFT, kUp, 0x36},
        {VK_LCONTROL, kUp, 0x1D},
        {VK_RCONTROL, kUpExtended, 0x1D},
        {0x48, kUp, 0x23}}},
      {"hotkey release, Dvorak: H elsewhere",
       release,
       sim::Layout::Dvorak,
       {{kMaskKey, kDown, kNuvrelMaskScanCode},
        {kMaskKey, kUp, kNuvrelMaskScanCode},
        {VK_LMENU, kUp, 0x38},
        {VK_RMENU, kUpExtended, 0x38},
        {VK_LSHIFT, kUp, 0x2A},
        {VK_RSHIFT, kUp, 0x36},
        {VK_LCONTROL, kUp, 0x1D},
        {VK_RCONTROL, kUpExtended, 0x1D},
        {0x48, kUp, 0x24}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sim::Reset();
    EXPECT_EQ(test.send(sim::LayoutHandle(test.layout)), KeysSent::All);
    ASSERT_EQ(sim::InputBatches().size(), 1u);
    EXPECT_EQ(KeysOf(sim::InputBatches()[0]), test.expected);
    EXPECT_TRUE(sim::SleepDurations().empty()) << "key operations never wait";
  }
}

// Windows may insert only the first events of a batch (a secure desktop, a locked
// workstation): the operation says so, and the keys it pressed and had not released
// go up again, in one more batch, so that no modifier stays down.
TEST_F(KeyInput, ShortInsertReleasesWhatWasPressed) {
  struct Case {
    const char* name;
    KeysSent (*send)();
    UINT inserted;
    std::vector<Key> released;
  };
  auto select_word = [] { return SendKeyCombo(Us(), VK_CONTROL, VK_SHIFT, VK_LEFT); };
  auto release = [] { return ReleaseHotkeyKeys(Us()); };
  auto word_step = [] { return SendWordAndCharacterStep(Us(), VK_LEFT); };
  const Case cases[] = {
      {"the word's step, up to Ctrl's release", word_step, 5, {{VK_SHIFT, kUp, 0x2A}}},
      {"the word's step, up to the second Left's press",
       word_step,
       6,
       {{VK_LEFT, kUpExtended, 0x4B}, {VK_SHIFT, kUp, 0x2A}}},
      {"Ctrl+Shift+Left, nothing inserted", select_word, 0, {}},
      {"Ctrl+Shift+Left, Ctrl only", select_word, 1, {{VK_CONTROL, kUp, 0x1D}}},
      {"Ctrl+Shift+Left, up to Left",
       select_word,
       3,
       {{VK_LEFT, kUpExtended, 0x4B}, {VK_SHIFT, kUp, 0x2A}, {VK_CONTROL, kUp, 0x1D}}},
      {"Ctrl+Shift+Left, up to Shift's release", select_word, 5, {{VK_CONTROL, kUp, 0x1D}}},
      {"hotkey release, the mask key's press only",
       release,
       1,
       {{kMaskKey, kUp, kNuvrelMaskScanCode}}},
      {"hotkey release, up to the right Shift", release, 6, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sim::Reset();
    sim::SendInputInsertsOnly(1, test.inserted);
    EXPECT_EQ(test.send(), test.inserted == 0 ? KeysSent::None : KeysSent::Part);
    if (test.released.empty()) {
      EXPECT_EQ(sim::InputBatches().size(), 1u) << "nothing to release";
      continue;
    }
    ASSERT_EQ(sim::InputBatches().size(), 2u);
    EXPECT_EQ(KeysOf(sim::InputBatches()[1]), test.released);
    for (WORD key : {VK_SHIFT, VK_CONTROL, VK_LEFT, kMaskKey})
      EXPECT_FALSE(sim::KeyIsDown(key)) << "key 0x" << std::hex << key;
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
    ReleaseHotkeyKeys(Us());
    for (WORD key : modifiers) EXPECT_FALSE(sim::KeyIsDown(key)) << "key 0x" << std::hex << key;
    EXPECT_FALSE(sim::EditorInMenuBar());
    // A clean Ctrl+C copies the selection.
    SendKeyCombo(Us(), VK_CONTROL, 0, 0x43);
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
  EXPECT_EQ(SendKeyCombo(Us(), VK_CONTROL, 0, 0x43), KeysSent::None);
  EXPECT_EQ(ReleaseHotkeyKeys(Us()), KeysSent::None);
  EXPECT_EQ(sim::InputBatches().size(), 2u) << "nothing pressed, nothing to release";
}

}  // namespace
