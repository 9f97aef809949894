// What the program relies on of delayed rendering: the clipboard opened with a window of
// another thread of ours, emptied, and CF_UNICODETEXT placed with a null handle, makes
// that window the owner with the text offered; a reader in another process gets the
// text that the owner's thread renders in WM_RENDERFORMAT, and waits for it; an owner
// destroyed while it still offers the text gets WM_RENDERALLFORMATS and leaves it as
// data. Run on the host against the simulation and under Wine and Windows against the
// real platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "clipboard/clipboard_owner.h"
#include "clipboard/clipboard_text.h"
#include "contract/contract_support.h"
#include "platform/windows_api.h"
#include "support/clipboard_writes.h"
#ifndef _WIN32
#include "platform/sim/sim_control.h"
#endif

namespace {

const std::u16string kOffered = u"akuo שלום \U0001F600";

// Another process reads the clipboard's Unicode text: true when it got `expected`; `why`
// says what it got otherwise. On Windows clipboard_holder.exe in its reading mode, which
// opens the clipboard for a window of its own; on the host the simulation's other program.
bool AnotherProcessReads(const std::u16string& expected, std::string& why) {
#ifdef _WIN32
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring reader(path, length);
  reader = reader.substr(0, reader.find_last_of(L'\\') + 1) + L"clipboard_holder.exe";
  std::wstring command =
      L"\"" + reader + L"\" read \"" + std::wstring(expected.begin(), expected.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(reader.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    why = "could not start clipboard_holder.exe beside the test program, " +
          contract::LastErrorText();
    return false;
  }
  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
    why = "clipboard_holder.exe did not end its read within 10 s";
    TerminateProcess(process.hProcess, 1);
  } else {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (code == 0) return true;
  if (why.empty())
    why = code == 2   ? "the reader could not open the clipboard"
          : code == 3 ? "the reader found no text (GetClipboardData gave null)"
          : code == 4 ? "the reader found another text"
                      : "the reader ended with code " + std::to_string(code);
  return false;
#else
  const auto text = sim::OtherProgramReadsClipboardText(sim::OtherProgramOwnerWindow());
  if (text == expected) return true;
  why = text ? "the reader found another text" : "the reader found no text";
  return false;
#endif
}

std::u16string CopyOfClipboardText() {
  char16_t* copy = GetClipboardTextCopy();
  const std::u16string text = copy != nullptr ? copy : u"(no text)";
  std::free(copy);
  return text;
}

class DelayedRender : public testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    sim::Reset();
#endif
    ASSERT_TRUE(StartClipboardOwner())
        << "the owner's window could not be made, " << contract::LastErrorText();
  }
  void TearDown() override {
    ClearClipboard();
    StopClipboardOwner();
  }
};

// The converted text offered, as the cycle puts it on the clipboard.
bool Offer(const std::u16string& text) {
  ClipboardPlacement placement{};
  return OfferClipboardText(text.c_str(), placement);
}

TEST_F(DelayedRender, OwnerOfAnotherThreadOffersTheTextAndAnotherProcessGetsItRendered) {
  const HWND owner = ClipboardOwnerWindow();
  ASSERT_NE(owner, nullptr);
  EXPECT_NE(GetWindowThreadProcessId(owner, nullptr), GetCurrentThreadId())
      << "the owner window is of another thread";
  ASSERT_TRUE(Offer(kOffered)) << contract::ClipboardHolder();
  EXPECT_EQ(GetClipboardOwner(), owner)
      << "after EmptyClipboard on the clipboard opened with the window of another thread";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "the text is offered";
  const ClipboardReadMark mark = MarkClipboardReads();
  ASSERT_TRUE(mark.awaiting) << "the text was placed as data, not offered: "
                             << contract::ClipboardHolder();
  const DWORD sequence = GetClipboardSequenceNumber();

  std::string why;
  EXPECT_TRUE(AnotherProcessReads(kOffered, why)) << why;
  EXPECT_TRUE(WaitForClipboardRead(mark, GetTickCount64() + 2000))
      << "WM_RENDERFORMAT did not reach the owner's thread";
  EXPECT_EQ(GetClipboardSequenceNumber(), sequence) << "rendering is no change of the content";

  // Rendered once: a reader of this process gets the block, and no render comes again.
  const ClipboardReadMark after = MarkClipboardReads();
  EXPECT_FALSE(after.awaiting);
  EXPECT_EQ(CopyOfClipboardText(), kOffered);
  EXPECT_EQ(MarkClipboardReads().reads, after.reads) << "a second render for the same text";
  EXPECT_EQ(GetClipboardOwner(), owner);
}

// While a conversion listens, the text is rendered only for the application's windows,
// Nuvrel's own and readers with no window: another process's reader (opening the
// clipboard with its window, which GetOpenClipboardWindow names in WM_RENDERFORMAT) gets
// nothing, and the text left unrendered stays on offer, so that the application's read
// is still seen.
TEST_F(DelayedRender, TextNotRenderedForAnotherProcessStaysOnOffer) {
  ASSERT_TRUE(StartClipboardListening(GetCurrentProcessId()))
      << "the owner window could not listen, " << contract::LastErrorText();
  ASSERT_TRUE(Offer(kOffered)) << contract::ClipboardHolder();
  ASSERT_TRUE(MarkClipboardReads().awaiting) << contract::ClipboardHolder();
  std::string why;
  EXPECT_FALSE(AnotherProcessReads(kOffered, why)) << "another process got the text";
  EXPECT_NE(why.find("found no text"), std::string::npos) << why;
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "the text left unrendered is gone";
  const ClipboardReadMark mark = MarkClipboardReads();
  EXPECT_TRUE(mark.awaiting) << "the text counts as read";
  EXPECT_EQ(CopyOfClipboardText(), kOffered) << "a reader of this process with no window";
  EXPECT_NE(MarkClipboardReads().reads, mark.reads) << "no WM_RENDERFORMAT for this read";
  StopClipboardListening();
}

TEST_F(DelayedRender, ReaderOfThisProcessOnAnotherThreadGetsTheTextTheOwnerRenders) {
  ASSERT_TRUE(Offer(kOffered)) << contract::ClipboardHolder();
  const ClipboardReadMark mark = MarkClipboardReads();
  ASSERT_TRUE(mark.awaiting) << contract::ClipboardHolder();
  EXPECT_EQ(CopyOfClipboardText(), kOffered);
  EXPECT_NE(MarkClipboardReads().reads, mark.reads) << "no WM_RENDERFORMAT for this read";
}

TEST_F(DelayedRender, OwnerDestroyedStillOfferingTheTextLeavesItAsData) {
  ASSERT_TRUE(Offer(kOffered)) << contract::ClipboardHolder();
  ASSERT_TRUE(MarkClipboardReads().awaiting) << contract::ClipboardHolder();
  StopClipboardOwner();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT))
      << "WM_RENDERALLFORMATS did not render the text";
  EXPECT_EQ(CopyOfClipboardText(), kOffered);
  std::string why;
  EXPECT_TRUE(AnotherProcessReads(kOffered, why)) << why;
}

TEST_F(DelayedRender, RestoreWithTheOwnerWindowPlacesDataAndEndsTheOffer) {
  ASSERT_TRUE(Offer(kOffered)) << contract::ClipboardHolder();
  ASSERT_TRUE(MarkClipboardReads().awaiting) << contract::ClipboardHolder();
  SetClipboardTextValue(u"the user's text");
  EXPECT_FALSE(MarkClipboardReads().awaiting) << "the offer outlived the restore";
  EXPECT_EQ(GetClipboardOwner(), ClipboardOwnerWindow());
  std::string why;
  EXPECT_TRUE(AnotherProcessReads(u"the user's text", why)) << why;
}

}  // namespace
