// What the program relies on of another program that owns the clipboard and renders its
// text only when it is read: the owner answers WM_NULL while it is idle, and a hung one
// does not; a read of its text waits for its render, for as long as that takes, while
// the clipboard stays open for the reading thread alone; once rendered, the text is on
// the clipboard as data, and a read finds it at once. So the program asks the owner
// first, and reads on a reader of its own within a bound. Run on the host against the
// simulation and under Wine and Windows against slow_owner.exe, a program of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_reader.h"
#include "clipboard/clipboard_snapshot.h"
#include "clipboard/clipboard_text.h"
#include "contract/contract_support.h"
#include "platform/windows_api.h"
#ifndef _WIN32
#include "platform/sim/sim_control.h"
#endif

namespace {

const std::u16string kOwnersText = u"the slow owner's text";
constexpr DWORD kRenderMs = 3000;

// Another program owns the clipboard with kOwnersText offered, rendering it `render_ms`
// after it is asked, or hung. False, with `why`, when it could not be set up.
class OtherOwner {
 public:
  bool Start(DWORD render_ms, bool hang, std::string& why) {
#ifdef _WIN32
    ready_ = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelSlowOwnerReady");
    end_ = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelSlowOwnerEnd");
    ResetEvent(ready_);
    ResetEvent(end_);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring program(path, length);
    program = program.substr(0, program.find_last_of(L'\\') + 1) + L"slow_owner.exe";
    std::wstring command = L"\"" + program + L"\" \"" +
                           std::wstring(kOwnersText.begin(), kOwnersText.end()) + L"\" " +
                           std::to_wstring(render_ms) + (hang ? L" hang" : L"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
      why = "could not start slow_owner.exe beside the test program, " + contract::LastErrorText();
      return false;
    }
    if (WaitForSingleObject(ready_, 10000) != WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process_.hProcess, &code);
      why = "slow_owner.exe did not offer its text within 10 s (exit code " + std::to_string(code) +
            "); " + contract::ClipboardHolder();
      return false;
    }
    return true;
#else
    (void)why;
    sim::OtherProgramSetsClipboardText(kOwnersText);
    sim::OtherProgramRendersOnRequest(CF_UNICODETEXT, render_ms);
    sim::OtherProgramOwnsClipboard(hang ? sim::OtherOwner::Hung : sim::OtherOwner::Answers);
    return true;
#endif
  }

  ~OtherOwner() {
#ifdef _WIN32
    if (end_ != nullptr) SetEvent(end_);
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    if (ready_ != nullptr) CloseHandle(ready_);
    if (end_ != nullptr) CloseHandle(end_);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE ready_ = nullptr;
  HANDLE end_ = nullptr;
  PROCESS_INFORMATION process_{};
#endif
};

// Lets time pass: on the host the simulated clock, on Windows the wall clock.
void Pass(DWORD milliseconds) {
#ifdef _WIN32
  Sleep(milliseconds);
#else
  sim::AdvanceTo(sim::Now() + milliseconds);
#endif
}

class SlowOwnerContract : public testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    sim::Reset();
#endif
  }
  void TearDown() override {
    // A reader left behind ends with the owner's render.
    for (int waited = 0; ClipboardReaderLeftBehind() && waited < 100; ++waited) Pass(100);
    EXPECT_FALSE(ClipboardReaderLeftBehind()) << "the reader never came back";
  }
};

TEST_F(SlowOwnerContract, ReadOfASlowOwnersTextIsLeftBehindAndItsTextStaysAsData) {
  OtherOwner owner;
  std::string why;
  ASSERT_TRUE(owner.Start(kRenderMs, false, why)) << why;
  const HWND holder = GetClipboardOwner();
  ASSERT_NE(holder, nullptr) << "the owner's window owns the clipboard";
  DWORD_PTR answer = 1;
  const ULONGLONG asked = GetTickCount64();
  EXPECT_NE(SendMessageTimeoutW(holder, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &answer),
            0)
      << "the idle owner answers WM_NULL, " << contract::LastErrorText();
  EXPECT_LT(GetTickCount64() - asked, 200u) << "the idle owner's answer";

  const ULONGLONG start = GetTickCount64();
  ClipboardSnapshot snapshot;
  EXPECT_FALSE(TakeClipboardSnapshot(snapshot)) << "a snapshot of the text still to render";
  const ULONGLONG took = GetTickCount64() - start;
  std::printf("the snapshot beside an owner that renders in %lu ms gave up after %llu ms\n",
              static_cast<unsigned long>(kRenderMs), static_cast<unsigned long long>(took));
  EXPECT_GE(took, kClipboardReadBoundMs - 20) << "the snapshot gave up at its bound";
  EXPECT_LT(took, kClipboardReadBoundMs + 500) << "the snapshot gave up at its bound";
  FreeClipboardSnapshot(snapshot);
  ASSERT_TRUE(ClipboardReaderLeftBehind()) << "the reader waits on in GetClipboardData";
  // Read again at once: under Wine the OpenClipboard below may block until the owner has
  // rendered, when the reader may have come back already.
  EXPECT_EQ(GetClipboardTextCopy(), nullptr) << "a second read while the first is left behind";
  // The reader's thread has the clipboard open: on Windows no other thread can open it
  // meanwhile. Wine 8 lets another thread of the same process open it too (both opened
  // with no window), and that thread's CloseClipboard would close it for the reader: so
  // the program touches the clipboard nowhere while a reader is left behind.
  const bool opened = OpenClipboard(nullptr) != FALSE;
  EXPECT_EQ(opened, contract::RunningUnderWine())
      << "another thread's OpenClipboard while the reader holds the clipboard open";
  if (opened && !contract::RunningUnderWine()) CloseClipboard();

  // The owner renders; the reader closes the clipboard and lets go.
  int waited = 0;
  for (; ClipboardReaderLeftBehind() && waited < 60; ++waited) Pass(100);
  ASSERT_FALSE(ClipboardReaderLeftBehind()) << "the reader came back once the owner rendered";
  std::printf("the reader left behind let go %llu ms after the snapshot's start\n",
              static_cast<unsigned long long>(GetTickCount64() - start));
  const ULONGLONG again = GetTickCount64();
  char16_t* copy = GetClipboardTextCopy();
  const ULONGLONG reread = GetTickCount64() - again;
  std::printf("the rendered text read again in %llu ms\n", static_cast<unsigned long long>(reread));
  EXPECT_LT(reread, 300u) << "the rendered text is data now";
  ASSERT_NE(copy, nullptr) << "the rendered text; " << contract::ClipboardHolder();
  EXPECT_TRUE(std::u16string(copy) == kOwnersText) << "the owner's text";
  WipeAndFreeText(copy);
}

TEST_F(SlowOwnerContract, HungOwnerIsToldByItsSilenceAndNothingIsRead) {
  OtherOwner owner;
  std::string why;
  ASSERT_TRUE(owner.Start(kRenderMs, true, why)) << why;
  const ULONGLONG start = GetTickCount64();
  ClipboardSnapshot snapshot;
  EXPECT_FALSE(TakeClipboardSnapshot(snapshot)) << "a snapshot beside a hung owner";
  const ULONGLONG took = GetTickCount64() - start;
  std::printf("the snapshot beside a hung owner gave up after %llu ms\n",
              static_cast<unsigned long long>(took));
  EXPECT_LE(took, kClipboardOwnerAnswerMs + 200u) << "the owner's silence, not the reader's bound";
  FreeClipboardSnapshot(snapshot);
  EXPECT_FALSE(ClipboardReaderLeftBehind()) << "no reader was started";
}

}  // namespace
