// What the program relies on of the news of clipboard changes: a window listening with
// AddClipboardFormatListener gets WM_CLIPBOARDUPDATE once the changer has closed the
// clipboard, not while it still has it open (the sequence number has changed by then,
// its data perhaps not all there); and the clipboard owner window, listening on its own
// thread while a conversion runs, hands that news to the waiting thread. Run on the host
// against the simulation and under Wine and Windows against the real platform.
#include <gtest/gtest.h>

#include <string>

#include "clipboard/clipboard_owner.h"
#include "contract/contract_support.h"
#include "platform/windows_api.h"
#include "support/clipboard_writes.h"
#ifndef _WIN32
#include "platform/sim/sim_control.h"
#endif

namespace {

int g_updates = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLIPBOARDUPDATE) ++g_updates;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Handles what has been posted to this thread without sleeping, as a listener would with
// the clipboard still open elsewhere; under Windows for `milliseconds` of the clock.
void HandleQueuedMessages(DWORD milliseconds) {
#ifdef _WIN32
  const ULONGLONG until = GetTickCount64() + milliseconds;
#endif
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
#ifdef _WIN32
    if (GetTickCount64() >= until) return;
#else
    (void)milliseconds;
    return;
#endif
  }
}

// Another window of ours makes the change, opening the clipboard for itself.
HWND ChangerWindow() {
  static const HWND window = contract::NewTestWindow(NUVREL_TEXT("NuvrelContractChanger"),
                                                     DefWindowProcW, NUVREL_TEXT("changer"), 0);
  return window;
}

bool PlaceTextWith(HWND window, const char16_t* text) {
  if (!OpenClipboardToWrite(window, 1000)) return false;
  EmptyClipboard();
  const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  const bool placed = PlaceClipboardBlock(CF_UNICODETEXT, text, bytes);
  CloseClipboard();
  return placed;
}

class ClipboardListenerContract : public testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    sim::Reset();
#endif
    ASSERT_NE(ChangerWindow(), nullptr) << "CreateWindowExW: " << contract::LastErrorText();
  }
  void TearDown() override { ClearClipboard(); }
};

// The program ends its wait for a copy on this news: were it sent at EmptyClipboard, the
// copy would be read before the application has placed it.
TEST_F(ClipboardListenerContract, ListenerHearsOfAChangeOnlyOnceTheChangerClosesTheClipboard) {
  const HWND listener = contract::NewTestWindow(NUVREL_TEXT("NuvrelContractChangeCounter"),
                                                CountingProc, NUVREL_TEXT("counter"), 0);
  ASSERT_NE(listener, nullptr) << "CreateWindowExW: " << contract::LastErrorText();
  ASSERT_TRUE(AddClipboardFormatListener(listener))
      << "AddClipboardFormatListener: " << contract::LastErrorText();
  HandleQueuedMessages(100);
  g_updates = 0;

  const DWORD before = GetClipboardSequenceNumber();
  ASSERT_TRUE(OpenClipboardToWrite(ChangerWindow(), 1000))
      << "opening for the change: " << contract::ClipboardHolder();
  EmptyClipboard();
  const std::u16string text = u"heard at the close";
  EXPECT_TRUE(
      PlaceClipboardBlock(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t)))
      << contract::LastErrorText();
  EXPECT_NE(GetClipboardSequenceNumber(), before) << "the number changes at the change itself";
  HandleQueuedMessages(100);
  EXPECT_EQ(g_updates, 0) << "WM_CLIPBOARDUPDATE came with the clipboard still open";
  CloseClipboard();
  contract::PumpMessagesFor(300);
  EXPECT_GE(g_updates, 1) << "no WM_CLIPBOARDUPDATE after CloseClipboard";

  // A second opening that changes nothing tells no one.
  g_updates = 0;
  ASSERT_TRUE(OpenClipboardToWrite(ChangerWindow(), 1000))
      << "opening without change: " << contract::ClipboardHolder();
  CloseClipboard();
  contract::PumpMessagesFor(200);
  EXPECT_EQ(g_updates, 0) << "an opening without change was told";

  RemoveClipboardFormatListener(listener);
  DestroyWindow(listener);
}

// The owner window hears of changes on its own thread only between the start and the stop
// of the listening, and the news of a change made before a mark ends no wait after it.
TEST_F(ClipboardListenerContract, OwnerWindowHandsTheNewsToTheWaitingThreadWhileListening) {
  ASSERT_TRUE(StartClipboardOwner())
      << "the owner's window could not be made, " << contract::LastErrorText();
  ASSERT_TRUE(StartClipboardListening(0))
      << "the owner window did not start listening, " << contract::LastErrorText();

  ClipboardChangeMark mark = MarkClipboardChanges(GetClipboardSequenceNumber());
  ASSERT_TRUE(PlaceTextWith(ChangerWindow(), u"a copy")) << contract::ClipboardHolder();
  EXPECT_TRUE(WaitForClipboardChange(mark, GetTickCount64() + 2000, 10))
      << "the owner window did not hear of the change within 2 s";

  // No change since this mark: the wait runs to its deadline.
  mark = MarkClipboardChanges(GetClipboardSequenceNumber());
  EXPECT_FALSE(WaitForClipboardChange(mark, GetTickCount64() + 200, 10))
      << "a wait ended without a change since its mark";

  StopClipboardListening();
  mark = MarkClipboardChanges(GetClipboardSequenceNumber());
  ASSERT_TRUE(PlaceTextWith(ChangerWindow(), u"after the cycle")) << contract::ClipboardHolder();
  contract::PumpMessagesFor(100);
  EXPECT_FALSE(WaitForClipboardChange(mark, GetTickCount64() + 200, 10))
      << "a change was handed over with no one listening";
  StopClipboardOwner();
}

}  // namespace
