// The records of a key guard's replay, from the keys it held: each key once, in order,
// with the modifiers it was typed with. The cycle released the chord's keys at its
// start, so the application takes them for up; the replay brings it to the modifiers
// the user holds before the first key that they act on, and at the end, and types a
// released key's key-up only where it pressed that key again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/held_keys.h"
#include "keys/key_input.h"
#include "support/sim_fixture.h"

namespace {

using ReplayRecords = SimulatedPlatform;

HWND Front() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }
HWND OtherWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x5678}); }

std::string NameOf(WORD key) {
  switch (key) {
    case VK_LSHIFT:
      return "LShift";
    case VK_RSHIFT:
      return "RShift";
    case VK_LMENU:
      return "LAlt";
    case VK_RMENU:
      return "RAlt";
    case VK_LCONTROL:
      return "LCtrl";
    case VK_RCONTROL:
      return "RCtrl";
    case kNuvrelMaskKey:
      return "mask";
    default:
      return std::string(1, static_cast<char>(key));
  }
}

std::string Describe(const INPUT* records, UINT count) {
  std::string text;
  for (UINT i = 0; i < count; ++i) {
    if (!text.empty()) text += ' ';
    text += NameOf(records[i].ki.wVk) + ((records[i].ki.dwFlags & KEYEVENTF_KEYUP) ? "^" : "v");
  }
  return text;
}

// A key event of the user's while the guard holds keys; 0 as the key: the place of a
// hotkey the guard swallowed.
struct UserKey {
  WORD key;
  bool up;
  HWND window = Front();
};

struct Case {
  const char* what;
  std::vector<WORD> down_at_hotkey;  // as the key state read them
  std::vector<UserKey> held;
  bool bring_in_step;
  bool drop_presses;
  std::string records;
  bool dropped = false;  // a press was left out
};

TEST_F(ReplayRecords, EachKeyOnceWithTheModifiersItWasTypedWith) {
  const std::vector<WORD> chord = {VK_LMENU, VK_LSHIFT, kHotkeyKey};
  const Case cases[] = {
      {"Shift kept, A typed, Shift let go",
       chord,
       {{kHotkeyKey, true}, {VK_LMENU, true}, {'A', false}, {'A', true}, {VK_LSHIFT, true}},
       true,
       false,
       "LShiftv maskv mask^ Av A^ LShift^"},
      {"Shift kept, A typed, Shift still held at the end",
       chord,
       {{kHotkeyKey, true}, {VK_LMENU, true}, {'A', false}, {'A', true}},
       true,
       false,
       "LShiftv maskv mask^ Av A^"},
      {"nothing held, Shift still held",
       chord,
       {{kHotkeyKey, true}, {VK_LMENU, true}},
       true,
       false,
       "LShiftv maskv mask^"},
      {"nothing held, the chord let go",
       chord,
       {{kHotkeyKey, true}, {VK_LSHIFT, true}, {VK_LMENU, true}},
       true,
       false,
       ""},
      {"left Shift kept, T typed with the right Shift, then both let go",
       chord,
       {{kHotkeyKey, true},
        {VK_LMENU, true},
        {VK_RSHIFT, false},
        {'T', false},
        {'T', true},
        {VK_RSHIFT, true},
        {VK_LSHIFT, true}},
       true,
       false,
       "LShiftv RShiftv maskv mask^ Tv T^ RShift^ LShift^"},
      {"the chord tapped again, Shift first, every key let go between",
       chord,
       {{kHotkeyKey, true},
        {VK_LSHIFT, true},
        {VK_LMENU, true},
        {VK_LSHIFT, false},
        {VK_LMENU, false},
        {0, false},
        {kHotkeyKey, true},
        {VK_LMENU, true},
        {VK_LSHIFT, true}},
       true,
       false,
       "LAltv LShiftv maskv mask^ maskv mask^ LAlt^ LShift^"},
      {"a letter still held at the hotkey, let go",
       {'A', VK_LMENU, VK_LSHIFT, kHotkeyKey},
       {{kHotkeyKey, true}, {VK_LSHIFT, true}, {VK_LMENU, true}, {'A', true}},
       true,
       false,
       "A^"},
      // While the cycle may still send a key, no modifier is pressed again.
      {"before the cycle's last key: as typed, no modifier pressed again",
       chord,
       {{kHotkeyKey, true}, {VK_LMENU, true}, {'A', false}, {'A', true}, {VK_LSHIFT, true}},
       false,
       false,
       "Av A^"},
      // Held keys typed as they came (the bound passed, the cycle not done): the mask key
      // in the swallowed hotkey's place keeps the Alt and Shift around it a chord's.
      {"the chord tapped again before the cycle's last key",
       chord,
       {{kHotkeyKey, true},
        {VK_LSHIFT, true},
        {VK_LMENU, true},
        {VK_LMENU, false},
        {VK_LSHIFT, false},
        {0, false},
        {kHotkeyKey, true},
        {VK_LSHIFT, true},
        {VK_LMENU, true}},
       false,
       false,
       "LAltv LShiftv maskv mask^ LShift^ LAlt^"},
      {"presses dropped: every key-up goes",
       chord,
       {{kHotkeyKey, true}, {VK_LMENU, true}, {'A', false}, {'A', true}, {VK_LSHIFT, true}},
       true,
       true,
       "H^ LAlt^ A^ LShift^",
       true},
      {"a press typed in another window is left out",
       chord,
       {{kHotkeyKey, true},
        {VK_LMENU, true},
        {VK_LSHIFT, true},
        {'A', false, OtherWindow()},
        {'A', true, OtherWindow()},
        {'B', false},
        {'B', true}},
       true,
       false,
       "A^ Bv B^",
       true},
  };
  const HKL layout = sim::LayoutHandle(sim::Layout::Us);
  static INPUT records[kReplayRoom];
  static HeldKeys held;
  for (const Case& c : cases) {
    ChordKeys keys{};
    KeyStateReading reading{};
    for (WORD key : c.down_at_hotkey) reading.down[key] = true;
    NoteHotkey(keys, reading);
    // The cycle's release of the chord, which the hook sees go by.
    for (WORD key : kSidedModifiers) NoteToldKey(keys, key, true);
    NoteToldKey(keys, kHotkeyKey, true);
    held.count = 0;
    for (const UserKey& key : c.held) {
      const unsigned before = HeldModifiers(keys.down);
      if (key.key == 0) {
        NoteUserKey(keys, kHotkeyKey, false, true);
        HoldHotkeyPlace(held, key.window, before);
        continue;
      }
      NoteUserKey(keys, key.key, key.up, false);
      const INPUT scan = MarkedKey(layout, key.key, 0);
      HoldKey(held, {key.key, scan.ki.wScan, key.up ? LLKHF_UP : 0u, key.window}, before);
    }
    bool dropped = false;
    const ReplayPlan plan = {Front(), layout, c.drop_presses, c.bring_in_step};
    const UINT count = AppendReplay(held, keys, plan, records, dropped);
    EXPECT_EQ(Describe(records, count), c.records) << c.what;
    EXPECT_EQ(held.count, 0u) << c.what << ": the held keys are wiped";
    EXPECT_EQ(dropped, c.dropped) << c.what << ": a press left out";
  }
}

}  // namespace
