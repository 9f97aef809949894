#include "cycle/key_input.h"

#include <vector>

#include "support/sim_fixture.h"

namespace {

using KeyInput = SimulatedPlatform;

struct Key {
  WORD vk;
  bool up;
  bool operator==(const Key&) const = default;
};

// Checks that every record is a bare keyboard event and returns the keys it carries.
std::vector<Key> KeysOf(const sim::InputBatch& batch) {
  EXPECT_EQ(batch.record_size, 40);
  std::vector<Key> keys;
  for (const INPUT& event : batch.events) {
    EXPECT_EQ(event.type, INPUT_KEYBOARD);
    EXPECT_EQ(event.ki.wScan, 0);
    EXPECT_EQ(event.ki.time, 0u);
    EXPECT_EQ(event.ki.dwExtraInfo, 0u);
    EXPECT_TRUE(event.ki.dwFlags == 0 || event.ki.dwFlags == KEYEVENTF_KEYUP) << event.ki.dwFlags;
    keys.push_back({event.ki.wVk, event.ki.dwFlags == KEYEVENTF_KEYUP});
  }
  return keys;
}

constexpr bool kDown = false;
constexpr bool kUp = true;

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
      {"hotkey release, Ctrl included",
       [] { ReleaseHotkeyKeys(); },
       {{VK_MENU, kUp}, {VK_SHIFT, kUp}, {VK_CONTROL, kUp}, {0x48, kUp}}},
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

TEST_F(KeyInput, NothingInsertedIsNotAnError) {
  sim::FailEveryCall(sim::Call::SendInput, true);
  SendKeyCombo(VK_CONTROL, 0, 0x43);
  ReleaseHotkeyKeys();
  EXPECT_EQ(sim::InputBatches().size(), 2u);
}

}  // namespace
