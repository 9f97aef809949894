// What the key guard relies on of low-level keyboard hooks: a hook installed on a
// thread of its own sees every key event sent from another thread, with the extra
// information it was sent with (Nuvrel's mark tells its own keys from the user's); a
// key event the hook swallows never goes down; and the hook's own thread can send keys
// through it (the replay after a long restore) without waiting for itself; and an
// injected key reaches the hook with the scan code and the extended flag it was sent
// with (the replay sends what the hook saw).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/contract_support.h"
#include "keys/key_input.h"
#include "platform/windows_api.h"
#include "standins/standins.h"

namespace {

constexpr ULONG_PTR kOtherMark = 0x1234;
constexpr DWORD kPatienceMs = 2000;

using standins::SeenKey;

// Set by a test before it sends: the hook swallows the mask key's events without
// Nuvrel's mark.
bool g_swallow_unmarked = false;
UINT g_sent_from_hook_thread = 0;

bool IsMaskKey(const KBDLLHOOKSTRUCT& event) { return (event.vkCode & 0xFF) == kNuvrelMaskKey; }

bool SwallowsUnmarked(const KBDLLHOOKSTRUCT& event) {
  return g_swallow_unmarked && IsMaskKey(event) && event.dwExtraInfo != kNuvrelKeyMark;
}

INPUT MaskKey(DWORD flags, ULONG_PTR extra_info) {
  INPUT event{};
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = kNuvrelMaskKey;
  event.ki.dwFlags = flags;
  event.ki.dwExtraInfo = extra_info;
  return event;
}

void SendMaskKeyFromHookThread() {
  INPUT events[2] = {MaskKey(0, kNuvrelKeyMark), MaskKey(KEYEVENTF_KEYUP, kNuvrelKeyMark)};
  g_sent_from_hook_thread = SendInput(2, events, sizeof(INPUT));
}

// A hook on a thread of its own, as the key guard installs it, for one test.
class KeyboardHookContract : public testing::Test {
 protected:
  void SetUp() override {
    g_swallow_unmarked = false;
    g_sent_from_hook_thread = 0;
    const standins::KeyHookStart start =
        standins::StartKeyHook(IsMaskKey, SwallowsUnmarked, kPatienceMs);
    ASSERT_TRUE(start.started) << start.why;
  }

  void TearDown() override {
    EXPECT_TRUE(standins::StopKeyHook(kPatienceMs))
        << "the hook's thread did not end within " << kPatienceMs << " ms";
  }

  // The events the hook has seen once `count` have come, or after the patience.
  static std::vector<SeenKey> SeenOnce(std::size_t count) {
    return standins::KeysSeenOnce(count, kPatienceMs);
  }
};

std::string Describe(const std::vector<SeenKey>& seen) {
  std::string text;
  for (const SeenKey& event : seen) {
    char line[96];
    std::snprintf(line, sizeof line, "%s0x%02lX flags 0x%02lX extra 0x%llX",
                  text.empty() ? "" : ", ", static_cast<unsigned long>(event.key),
                  static_cast<unsigned long>(event.flags),
                  static_cast<unsigned long long>(event.extra_info));
    text += line;
  }
  return text.empty() ? "nothing" : text;
}

TEST_F(KeyboardHookContract, HookOnItsOwnThreadSeesKeysFromAnotherThreadWithTheirMark) {
  INPUT events[4] = {MaskKey(0, kNuvrelKeyMark), MaskKey(KEYEVENTF_KEYUP, kNuvrelKeyMark),
                     MaskKey(0, kOtherMark), MaskKey(KEYEVENTF_KEYUP, kOtherMark)};
  ASSERT_EQ(SendInput(4, events, sizeof(INPUT)), 4u) << "SendInput: " << contract::LastErrorText();
  const std::vector<SeenKey> seen = SeenOnce(4);
  ASSERT_EQ(seen.size(), 4u) << "the hook saw: " << Describe(seen);
  const ULONG_PTR marks[4] = {kNuvrelKeyMark, kNuvrelKeyMark, kOtherMark, kOtherMark};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("event " + std::to_string(i) + " of: " + Describe(seen));
    EXPECT_EQ(seen[i].extra_info, marks[i]) << "the extra information it was sent with";
    EXPECT_EQ((seen[i].flags & LLKHF_UP) != 0, i % 2 == 1) << "LLKHF_UP on the key-ups only";
    // Every program's SendInput is flagged injected, so the flag cannot tell Nuvrel's
    // keys from an on-screen keyboard's: the mark must.
    EXPECT_NE(seen[i].flags & LLKHF_INJECTED, 0u) << "LLKHF_INJECTED";
  }
}

TEST_F(KeyboardHookContract, KeySwallowedByTheHookNeverGoesDown) {
  g_swallow_unmarked = true;
  INPUT swallowed = MaskKey(0, kOtherMark);
  ASSERT_EQ(SendInput(1, &swallowed, sizeof(INPUT)), 1u) << contract::LastErrorText();
  ASSERT_EQ(SeenOnce(1).size(), 1u) << "the hook never saw the unmarked key-down";
  Sleep(50);
  EXPECT_EQ(GetAsyncKeyState(kNuvrelMaskKey) & 0x8000, 0)
      << "a key-down the hook swallowed went down";

  INPUT passed = MaskKey(0, kNuvrelKeyMark);
  ASSERT_EQ(SendInput(1, &passed, sizeof(INPUT)), 1u) << contract::LastErrorText();
  ASSERT_EQ(SeenOnce(2).size(), 2u) << "the hook never saw the marked key-down";
  for (DWORD waited = 0; (GetAsyncKeyState(kNuvrelMaskKey) & 0x8000) == 0 && waited < kPatienceMs;
       waited += 10)
    Sleep(10);
  EXPECT_NE(GetAsyncKeyState(kNuvrelMaskKey) & 0x8000, 0)
      << "a key-down the hook let pass is not down";
  INPUT release = MaskKey(KEYEVENTF_KEYUP, kNuvrelKeyMark);
  SendInput(1, &release, sizeof(INPUT));
  SeenOnce(3);
}

TEST_F(KeyboardHookContract, HooksOwnThreadSendsKeysThroughItWithoutWaitingForItself) {
  ASSERT_TRUE(standins::RunOnHookThread(SendMaskKeyFromHookThread, kPatienceMs))
      << "SendInput on the hook's own thread did not return within " << kPatienceMs << " ms";
  EXPECT_EQ(g_sent_from_hook_thread, 2u);
  const std::vector<SeenKey> seen = SeenOnce(2);
  ASSERT_EQ(seen.size(), 2u) << "the hook saw: " << Describe(seen);
  EXPECT_EQ(seen[0].extra_info, kNuvrelKeyMark);
  EXPECT_EQ(seen[1].flags & LLKHF_UP, LLKHF_UP);
}

TEST_F(KeyboardHookContract, InjectedScanCodeAndExtendedFlagReachTheHookAsSent) {
  struct Case {
    WORD scan_code;
    DWORD flags;
  };
  const Case cases[] = {{0x4B, KEYEVENTF_EXTENDEDKEY}, {0x2E, 0}, {0, 0}};
  INPUT events[6];
  for (int i = 0; i < 3; ++i) {
    for (int up = 0; up < 2; ++up) {
      events[2 * i + up] = MaskKey(cases[i].flags | (up != 0 ? KEYEVENTF_KEYUP : 0), kOtherMark);
      events[2 * i + up].ki.wScan = cases[i].scan_code;
    }
  }
  ASSERT_EQ(SendInput(6, events, sizeof(INPUT)), 6u) << "SendInput: " << contract::LastErrorText();
  const std::vector<SeenKey> seen = SeenOnce(6);
  ASSERT_EQ(seen.size(), 6u) << "the hook saw: " << Describe(seen);
  for (std::size_t i = 0; i < 6; ++i) {
    const Case& sent = cases[i / 2];
    SCOPED_TRACE("event " + std::to_string(i) + ", sent with scan code " +
                 std::to_string(sent.scan_code) +
                 ((sent.flags & KEYEVENTF_EXTENDEDKEY) != 0 ? " and the extended flag" : ""));
    EXPECT_EQ(seen[i].scan_code, sent.scan_code) << "scanCode";
    EXPECT_EQ((seen[i].flags & LLKHF_EXTENDED) != 0, (sent.flags & KEYEVENTF_EXTENDEDKEY) != 0)
        << "LLKHF_EXTENDED";
  }
}

}  // namespace
