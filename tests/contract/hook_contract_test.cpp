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

namespace {

constexpr WORD kMaskKey = 0xE8;  // unassigned: no program acts on it
constexpr ULONG_PTR kOtherMark = 0x1234;
constexpr UINT kSendFromHookThread = WM_APP + 7;
constexpr UINT kStop = WM_APP + 8;
constexpr DWORD kPatienceMs = 2000;

struct Seen {
  DWORD key;
  DWORD scan_code;
  DWORD flags;
  ULONG_PTR extra_info;
  DWORD thread;
};

struct HookRecord {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<Seen> seen;
  bool swallow_unmarked = false;
  HANDLE ready = nullptr;
  bool installed = false;
  DWORD install_error = 0;
  UINT sent_from_hook_thread = 0;
  HANDLE sent = nullptr;
};

HookRecord g_record;

LRESULT CALLBACK RecordingHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if ((event->vkCode & 0xFF) == kMaskKey) {
      AcquireSRWLockExclusive(&g_record.lock);
      g_record.seen.push_back(
          {event->vkCode, event->scanCode, event->flags, event->dwExtraInfo, GetCurrentThreadId()});
      const bool swallow = g_record.swallow_unmarked && event->dwExtraInfo != kNuvrelKeyMark;
      ReleaseSRWLockExclusive(&g_record.lock);
      if (swallow) return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

INPUT MaskKey(DWORD flags, ULONG_PTR extra_info) {
  INPUT event{};
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = kMaskKey;
  event.ki.dwFlags = flags;
  event.ki.dwExtraInfo = extra_info;
  return event;
}

DWORD WINAPI HookThread(LPVOID) {
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, RecordingHook, GetModuleHandleW(nullptr), 0);
  g_record.installed = hook != nullptr;
  g_record.install_error = hook != nullptr ? 0 : GetLastError();
  SetEvent(g_record.ready);
  if (hook == nullptr) return 0;
  while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != kStop) {
    if (message.message == kSendFromHookThread) {
      INPUT events[2] = {MaskKey(0, kNuvrelKeyMark), MaskKey(KEYEVENTF_KEYUP, kNuvrelKeyMark)};
      g_record.sent_from_hook_thread = SendInput(2, events, sizeof(INPUT));
      SetEvent(g_record.sent);
    }
  }
  UnhookWindowsHookEx(hook);
  return 0;
}

// A hook on a thread of its own, as the key guard installs it, for one test.
class KeyboardHookContract : public testing::Test {
 protected:
  void SetUp() override {
    g_record.seen.clear();
    g_record.swallow_unmarked = false;
    g_record.installed = false;
    g_record.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_record.sent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(g_record.ready, nullptr) << "CreateEventW: " << contract::LastErrorText();
    thread_ = CreateThread(nullptr, 0, HookThread, nullptr, 0, &thread_id_);
    ASSERT_NE(thread_, nullptr) << "CreateThread: " << contract::LastErrorText();
    ASSERT_EQ(WaitForSingleObject(g_record.ready, kPatienceMs), WAIT_OBJECT_0)
        << "the hook's thread did not start within " << kPatienceMs << " ms";
    ASSERT_TRUE(g_record.installed) << "SetWindowsHookExW(WH_KEYBOARD_LL) on its own thread: "
                                    << contract::ErrorText(g_record.install_error);
  }

  void TearDown() override {
    if (thread_ != nullptr) {
      PostThreadMessageW(thread_id_, kStop, 0, 0);
      EXPECT_EQ(WaitForSingleObject(thread_, kPatienceMs), WAIT_OBJECT_0)
          << "the hook's thread did not end within " << kPatienceMs << " ms";
      CloseHandle(thread_);
    }
    if (g_record.ready != nullptr) CloseHandle(g_record.ready);
    if (g_record.sent != nullptr) CloseHandle(g_record.sent);
  }

  // The events the hook has seen once `count` have come, or after the patience.
  std::vector<Seen> SeenOnce(std::size_t count) {
    for (DWORD waited = 0;; waited += 10) {
      AcquireSRWLockExclusive(&g_record.lock);
      const std::vector<Seen> seen = g_record.seen;
      ReleaseSRWLockExclusive(&g_record.lock);
      if (seen.size() >= count || waited >= kPatienceMs) return seen;
      Sleep(10);
    }
  }

  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
};

std::string Describe(const std::vector<Seen>& seen) {
  std::string text;
  for (const Seen& event : seen) {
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
  const std::vector<Seen> seen = SeenOnce(4);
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
  g_record.swallow_unmarked = true;
  INPUT swallowed = MaskKey(0, kOtherMark);
  ASSERT_EQ(SendInput(1, &swallowed, sizeof(INPUT)), 1u) << contract::LastErrorText();
  ASSERT_EQ(SeenOnce(1).size(), 1u) << "the hook never saw the unmarked key-down";
  Sleep(50);
  EXPECT_EQ(GetAsyncKeyState(kMaskKey) & 0x8000, 0) << "a key-down the hook swallowed went down";

  INPUT passed = MaskKey(0, kNuvrelKeyMark);
  ASSERT_EQ(SendInput(1, &passed, sizeof(INPUT)), 1u) << contract::LastErrorText();
  ASSERT_EQ(SeenOnce(2).size(), 2u) << "the hook never saw the marked key-down";
  for (DWORD waited = 0; (GetAsyncKeyState(kMaskKey) & 0x8000) == 0 && waited < kPatienceMs;
       waited += 10)
    Sleep(10);
  EXPECT_NE(GetAsyncKeyState(kMaskKey) & 0x8000, 0) << "a key-down the hook let pass is not down";
  INPUT release = MaskKey(KEYEVENTF_KEYUP, kNuvrelKeyMark);
  SendInput(1, &release, sizeof(INPUT));
  SeenOnce(3);
}

TEST_F(KeyboardHookContract, HooksOwnThreadSendsKeysThroughItWithoutWaitingForItself) {
  ASSERT_TRUE(PostThreadMessageW(thread_id_, kSendFromHookThread, 0, 0))
      << "PostThreadMessageW: " << contract::LastErrorText();
  ASSERT_EQ(WaitForSingleObject(g_record.sent, kPatienceMs), WAIT_OBJECT_0)
      << "SendInput on the hook's own thread did not return within " << kPatienceMs << " ms";
  EXPECT_EQ(g_record.sent_from_hook_thread, 2u);
  const std::vector<Seen> seen = SeenOnce(2);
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
  const std::vector<Seen> seen = SeenOnce(6);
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
