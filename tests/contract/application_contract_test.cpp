// What the conversion cycle relies on of the platform to keep step with the application
// it works in: WM_NULL sent with a time-out to a window of another thread is answered
// only once that thread is back in its message loop (so a busy application is waited
// for, and an idle one not at all), never later than the time-out; and the window in
// front reads back as the one that was brought there, so that a window that comes to
// the front is told from the application.
#include <gtest/gtest.h>

#include <string>

#include "contract/contract_support.h"
#include "platform/windows_api.h"
#ifndef _WIN32
#include "platform/sim/sim_control.h"
#endif

namespace {

constexpr UINT kFlags = SMTO_NORMAL | SMTO_ABORTIFHUNG;

// A window of another thread, as the application's is: on Windows a thread of ours with
// a window and a message loop, on the host the simulated editor of another process.
class OtherThreadsWindow {
 public:
  OtherThreadsWindow() {
#ifdef _WIN32
    Events() = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    thread_ = CreateThread(nullptr, 0, &Run, nullptr, 0, nullptr);
    if (thread_ == nullptr) {
      problem_ = "CreateThread failed, " + contract::LastErrorText();
    } else if (WaitForSingleObject(Events().ready, 10000) != WAIT_OBJECT_0 || Window() == nullptr) {
      problem_ = "the other thread made no window within 10 s (CreateWindowExW failed?)";
    }
    window_ = Window();
#else
    sim::SetFront(sim::Front::Editor);
    window_ = GetForegroundWindow();
    if (window_ == nullptr) problem_ = "the simulated editor has no window";
#endif
  }

  ~OtherThreadsWindow() {
#ifdef _WIN32
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_ != nullptr) {
      WaitForSingleObject(thread_, 10000);
      CloseHandle(thread_);
    }
    CloseHandle(Events().ready);
    CloseHandle(Events().busy);
    Window() = nullptr;
#endif
  }

  // The thread leaves its message loop for `milliseconds`; returns once it has.
  bool BusyFor(DWORD milliseconds) {
#ifdef _WIN32
    return PostMessageW(window_, kBeBusy, milliseconds, 0) &&
           WaitForSingleObject(Events().busy, 10000) == WAIT_OBJECT_0;
#else
    sim::EditorBusyFor(milliseconds);
    return true;
#endif
  }

  HWND window() const { return window_; }
  const std::string& problem() const { return problem_; }

 private:
#ifdef _WIN32
  static constexpr UINT kBeBusy = WM_APP + 7;
  struct ThreadEvents {
    HANDLE ready;
    HANDLE busy;
  };
  static ThreadEvents& Events() {
    static ThreadEvents events{};
    return events;
  }
  static HWND& Window() {
    static HWND window = nullptr;
    return window;
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kBeBusy) {
      SetEvent(Events().busy);
      Sleep(static_cast<DWORD>(wParam));
      return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static DWORD WINAPI Run(LPVOID) {
    Window() = contract::NewTestWindow(L"NuvrelContractBusy", Procedure, L"busy", 0);
    SetEvent(Events().ready);
    if (Window() == nullptr) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
  }

  HANDLE thread_ = nullptr;
#endif
  HWND window_ = nullptr;
  std::string problem_;
};

struct Answer {
  LRESULT result;
  DWORD error;
  std::uint64_t elapsed_ms;
};

Answer SendNull(HWND window, UINT timeout_ms) {
  SetLastError(0);
  const std::uint64_t start = GetTickCount64();
  DWORD_PTR answer = 0;
  const LRESULT result = SendMessageTimeoutW(window, WM_NULL, 0, 0, kFlags, timeout_ms, &answer);
  return {result, GetLastError(), GetTickCount64() - start};
}

std::string Described(const Answer& answer) {
  return "SendMessageTimeoutW returned " + std::to_string(answer.result) + " after " +
         std::to_string(answer.elapsed_ms) + " ms, " + contract::ErrorText(answer.error);
}

// The cycle waits for the application after each copy and paste: that wait lasts as
// long as the application's thread is out of its loop (300 ms here), and no longer.
TEST(ApplicationContract, NullMessageIsAnsweredOnceABusyThreadIsBackInItsLoop) {
  OtherThreadsWindow other;
  ASSERT_TRUE(other.problem().empty()) << other.problem();

  const Answer idle = SendNull(other.window(), 2000);
  EXPECT_NE(idle.result, 0) << "idle thread: " << Described(idle);
  EXPECT_LE(idle.elapsed_ms, 100u) << "idle thread: " << Described(idle);

  ASSERT_TRUE(other.BusyFor(300)) << "the other thread did not take up its work";
  const Answer busy = SendNull(other.window(), 2000);
  EXPECT_NE(busy.result, 0) << "thread busy for 300 ms: " << Described(busy);
  EXPECT_GE(busy.elapsed_ms, 250u)
      << "thread busy for 300 ms: answered before it was done, " << Described(busy);
  EXPECT_LE(busy.elapsed_ms, 1000u) << "thread busy for 300 ms: " << Described(busy);
}

// However long the application stays busy, the cycle waits no longer than its bound.
TEST(ApplicationContract, NullMessageGivesUpOnABusyThreadAtTheTimeOut) {
  OtherThreadsWindow other;
  ASSERT_TRUE(other.problem().empty()) << other.problem();
  ASSERT_TRUE(other.BusyFor(600)) << "the other thread did not take up its work";
  const Answer late = SendNull(other.window(), 100);
  EXPECT_EQ(late.result, 0) << "thread busy for 600 ms, 100 ms time-out: " << Described(late);
  EXPECT_EQ(late.error, ERROR_TIMEOUT) << Described(late);
  EXPECT_GE(late.elapsed_ms, 80u) << Described(late);
  EXPECT_LE(late.elapsed_ms, 400u)
      << "waited for the thread beyond the time-out, " << Described(late);
  Sleep(600);  // the thread's work ends before its window goes
}

// The cycle stays with the window in front at the hotkey: the window brought to the
// front reads back as the foreground window, and another brought there after it reads
// back in its place.
TEST(ApplicationContract, ForegroundWindowFollowsSetForegroundWindow) {
  HWND windows[2] = {};
  const WCHAR* const titles[2] = {NUVREL_TEXT("Nuvrel contract A"),
                                  NUVREL_TEXT("Nuvrel contract B")};
  for (int i = 0; i < 2; ++i) {
    windows[i] = contract::NewTestWindow(NUVREL_TEXT("NuvrelContractFront"), DefWindowProcW,
                                         titles[i], WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(windows[i], nullptr)
        << "window " << i << ": CreateWindowExW failed, " << contract::LastErrorText();
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2; ++i) {
      const HWND window = windows[i];
      bool in_front = false;
      for (int attempt = 0; attempt < 100 && !in_front; ++attempt) {
        SetForegroundWindow(window);
        contract::PumpMessagesFor(20);
        in_front = GetForegroundWindow() == window;
      }
      if (!in_front && round == 0 && i == 0) {
        for (const HWND made : windows) DestroyWindow(made);
        GTEST_SKIP() << "this desktop is not clean: our window could not become the "
                        "foreground window (another program keeps the foreground)";
      }
      EXPECT_TRUE(in_front) << "round " << round << ", window " << (i == 0 ? "A" : "B")
                            << ": GetForegroundWindow gives " << GetForegroundWindow()
                            << " after SetForegroundWindow(" << window << ")";
      EXPECT_EQ(GetForegroundWindow(), window) << "read again, nothing changed meanwhile";
    }
  }
  for (const HWND window : windows) DestroyWindow(window);
  contract::PumpMessagesFor(20);
}

}  // namespace
