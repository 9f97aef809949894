// What the conversion cycle relies on of the platform's keyboard input, stated as the
// program's requirements: after the hotkey's keys are released no modifier is down,
// whichever hand pressed them; the release never opens the foreground window's menu bar,
// so that the keys sent next reach the window as keys; the key that keeps Alt's
// key-up from being a tap reaches the window and does nothing there; and the scan codes
// that Nuvrel sends with its keys are a keyboard's, under the US and the Hebrew layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "contract/contract_support.h"
#include "keys/key_input.h"
#include "platform/windows_api.h"

namespace {

constexpr WORD kMaskKey = 0xE8;
constexpr WORD kKeyA = 0x41;

struct Received {
  UINT message;
  WPARAM key;
};

std::vector<Received>& Inbox() {
  static std::vector<Received> inbox;
  return inbox;
}

const char* MessageName(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
      return "WM_KEYDOWN";
    case WM_KEYUP:
      return "WM_KEYUP";
    case WM_SYSKEYDOWN:
      return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP:
      return "WM_SYSKEYUP";
    case WM_CHAR:
      return "WM_CHAR";
    case WM_SYSCHAR:
      return "WM_SYSCHAR";
    case WM_SYSCOMMAND:
      return "WM_SYSCOMMAND SC_KEYMENU";
    case WM_ENTERMENULOOP:
      return "WM_ENTERMENULOOP";
    case WM_INITMENU:
      return "WM_INITMENU";
    default:
      return "message";
  }
}

std::string Describe(const std::vector<Received>& inbox) {
  std::string text;
  for (const Received& received : inbox) {
    char key[16];
    std::snprintf(key, sizeof key, " 0x%02X", static_cast<unsigned>(received.key));
    text += std::string(text.empty() ? "" : ", ") + MessageName(received.message) +
            (received.message == WM_ENTERMENULOOP || received.message == WM_INITMENU ? "" : key);
  }
  return text.empty() ? "nothing" : text;
}

bool IsMenuEntry(const Received& received) {
  return received.message == WM_SYSCOMMAND || received.message == WM_ENTERMENULOOP ||
         received.message == WM_INITMENU;
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_ENTERMENULOOP:
      Inbox().push_back({message, wParam});
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU) Inbox().push_back({message, wParam});
      break;
    case WM_INITMENU:
      Inbox().push_back({message, wParam});
      // A platform that breaks the contract must not hold the test in a menu loop.
      EndMenu();
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A visible window of ours with a menu bar, in the foreground with the keyboard focus,
// as an ordinary editor is when the user presses the hotkey.
class ForegroundWindow {
 public:
  ForegroundWindow() {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 1, NUVREL_TEXT("&Close"));
    menu_ = CreateMenu();
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), NUVREL_TEXT("&File"));
    window_ = contract::NewTestWindow(NUVREL_TEXT("NuvrelContractEditor"), RecordingProc,
                                      NUVREL_TEXT("Nuvrel contract"),
                                      WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, menu_);
    if (window_ == nullptr) {
      problem_ = "CreateWindowExW failed, " + contract::LastErrorText();
      return;
    }
    for (int attempt = 0; attempt < 100 && GetForegroundWindow() != window_; ++attempt) {
      SetForegroundWindow(window_);
      SetFocus(window_);
      contract::PumpMessagesFor(20);
    }
    if (GetForegroundWindow() != window_) {
      not_clean_ =
          "this desktop is not clean: our window could not become the foreground "
          "window (another program keeps the foreground), so injected keys would go "
          "elsewhere";
    }
    contract::PumpMessagesFor(50);
    Inbox().clear();
  }

  ~ForegroundWindow() {
    if (window_ != nullptr) DestroyWindow(window_);  // destroys its menu too
    contract::PumpMessagesFor(20);
  }

  // Empty when the window is ready; otherwise why not.
  const std::string& problem() const { return problem_; }
  const std::string& not_clean() const { return not_clean_; }

 private:
  HMENU menu_ = nullptr;
  HWND window_ = nullptr;
  std::string problem_;
  std::string not_clean_;
};

#define NUVREL_REQUIRE_FOREGROUND(window)                        \
  ASSERT_TRUE((window).problem().empty()) << (window).problem(); \
  if (!(window).not_clean().empty()) GTEST_SKIP() << (window).not_clean()

// Injects the given key events as one batch, as a user's keyboard would deliver them.
void Inject(const std::vector<std::pair<WORD, DWORD>>& keys, const char* step) {
  std::vector<INPUT> events(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    events[i] = INPUT{};
    events[i].type = INPUT_KEYBOARD;
    events[i].ki.wVk = keys[i].first;
    events[i].ki.dwFlags = keys[i].second;
  }
  SetLastError(0);
  const UINT inserted =
      SendInput(static_cast<UINT>(events.size()), events.data(), static_cast<int>(sizeof(INPUT)));
  EXPECT_EQ(inserted, events.size())
      << step << ": SendInput inserted " << inserted << " of " << events.size() << " events, "
      << contract::LastErrorText()
      << " (a window of higher integrity in the foreground blocks injected input)";
}

// The cycle tells a terminal by the foreground window's class: the class a window was
// registered with reads back through the foreground window, whole or cut to the room
// given and terminated.
TEST(InputContract, ForegroundWindowsClassReadsBackAsRegistered) {
  ForegroundWindow window;
  NUVREL_REQUIRE_FOREGROUND(window);
  const HWND foreground = GetForegroundWindow();
  ASSERT_NE(foreground, nullptr);
  const std::u16string expected = u"NuvrelContractEditor";
  WCHAR name[64];
  SetLastError(0);
  const int length = GetClassNameW(foreground, name, 64);
  EXPECT_EQ(length, static_cast<int>(expected.size())) << contract::LastErrorText();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), name));
  EXPECT_EQ(name[expected.size()], 0);
  WCHAR cut[7];
  EXPECT_EQ(GetClassNameW(foreground, cut, 7), 6);
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 6, cut));
  EXPECT_EQ(cut[6], 0);
}

struct Modifier {
  const char* name;
  int code;
};

const Modifier kModifiers[] = {
    {"Shift", VK_SHIFT},        {"left Shift", VK_LSHIFT},  {"right Shift", VK_RSHIFT},
    {"Ctrl", VK_CONTROL},       {"left Ctrl", VK_LCONTROL}, {"right Ctrl", VK_RCONTROL},
    {"Alt", VK_MENU},           {"left Alt", VK_LMENU},     {"right Alt", VK_RMENU},
    {"the mask key", kMaskKey},
};

// Whatever hand the user pressed Alt+Shift with, ReleaseHotkeyKeys leaves no modifier
// logically down; a Shift left down would turn the Ctrl+C that follows into Ctrl+Shift+C.
TEST(InputContract, HotkeyReleaseLeavesNoModifierDownWhicheverHandHeldIt) {
  ForegroundWindow window;
  NUVREL_REQUIRE_FOREGROUND(window);
  struct Case {
    const char* name;
    std::vector<std::pair<WORD, DWORD>> held;
  };
  const Case cases[] = {
      {"Alt (generic), then left Shift", {{VK_MENU, 0}, {VK_LSHIFT, 0}}},
      {"Alt (generic), then right Shift", {{VK_MENU, 0}, {VK_RSHIFT, 0}}},
      {"right Shift, then left Alt", {{VK_RSHIFT, 0}, {VK_LMENU, 0}}},
      {"right Alt, then right Shift", {{VK_RMENU, KEYEVENTF_EXTENDEDKEY}, {VK_RSHIFT, 0}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string("held: ") + test.name);
    Inject(test.held, "pressing the held keys");
    contract::PumpMessagesFor(30);
    ReleaseHotkeyKeys(GetKeyboardLayout(0));
    contract::PumpMessagesFor(50);
    for (const Modifier& modifier : kModifiers) {
      EXPECT_EQ(GetAsyncKeyState(modifier.code) & 0x8000, 0)
          << modifier.name << " (0x" << std::hex << modifier.code << std::dec
          << ") is still down after ReleaseHotkeyKeys";
    }
    Inject({{VK_LMENU, KEYEVENTF_KEYUP},
            {VK_RMENU, KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY},
            {VK_LSHIFT, KEYEVENTF_KEYUP},
            {VK_RSHIFT, KEYEVENTF_KEYUP}},
           "cleaning up after the case");
    contract::PumpMessagesFor(30);
  }
}

// The user pressed Shift first, then Alt; H went to the hotkey, so the window saw Alt
// go down with no key since. Releasing must not make that a lone Alt tap, which would
// put the window into its menu bar and swallow the Ctrl+C that follows.
TEST(InputContract, HotkeyReleaseAfterShiftThenAltOpensNoMenuBar) {
  ForegroundWindow window;
  NUVREL_REQUIRE_FOREGROUND(window);
  Inject({{VK_SHIFT, 0}, {VK_MENU, 0}}, "pressing Shift, then Alt");
  contract::PumpMessagesFor(30);
  ReleaseHotkeyKeys(GetKeyboardLayout(0));
  contract::PumpMessagesFor(100);
  const std::vector<Received> after_release = Inbox();
  EXPECT_TRUE(std::none_of(after_release.begin(), after_release.end(), IsMenuEntry))
      << "the window entered its menu loop; it received: " << Describe(after_release);

  Inbox().clear();
  Inject({{kKeyA, 0}, {kKeyA, KEYEVENTF_KEYUP}}, "typing A afterwards");
  contract::PumpMessagesFor(100);
  bool reached = false;
  for (const Received& received : Inbox())
    reached = reached || (received.message == WM_KEYDOWN && received.key == kKeyA);
  EXPECT_TRUE(reached) << "the key typed next did not reach the window as WM_KEYDOWN; it "
                          "received: "
                       << Describe(Inbox());
}

// The key that comes between Alt's press and its release reaches the window as a plain
// key press and release, and nothing comes of it: no character, no menu, nothing left
// down.
TEST(InputContract, MaskKeyReachesTheWindowAndChangesNothing) {
  ForegroundWindow window;
  NUVREL_REQUIRE_FOREGROUND(window);
  Inject({{kMaskKey, 0}, {kMaskKey, KEYEVENTF_KEYUP}}, "pressing the mask key");
  contract::PumpMessagesFor(100);
  const std::vector<Received> inbox = Inbox();
  bool down = false;
  bool up = false;
  for (const Received& received : inbox) {
    down = down || (received.message == WM_KEYDOWN && received.key == kMaskKey);
    up = up || (received.message == WM_KEYUP && received.key == kMaskKey);
  }
  EXPECT_TRUE(down && up) << "the window received: " << Describe(inbox);
  EXPECT_TRUE(std::none_of(inbox.begin(), inbox.end(),
                           [](const Received& received) {
                             return received.message == WM_CHAR || IsMenuEntry(received);
                           }))
      << "it typed a character or opened the menu; the window received: " << Describe(inbox);
  EXPECT_EQ(GetAsyncKeyState(kMaskKey) & 0x8000, 0) << "the mask key stays down";
}

// The clipboard's changes and reads are judged by the process of the window with the
// keyboard focus: the focus window of the foreground window's thread, as another program
// asks for it, is a window of the same process. And the watch after a conversion ends at
// the user's input: the last input's time moves on with a key event.
TEST(InputContract, FocusWindowBelongsToTheForegroundProcessAndTheLastInputMovesOn) {
  ForegroundWindow window;
  NUVREL_REQUIRE_FOREGROUND(window);
  const HWND foreground = GetForegroundWindow();
  DWORD foreground_process = 0;
  const DWORD thread = GetWindowThreadProcessId(foreground, &foreground_process);
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetGUIThreadInfo(thread, &info))
      << "GetGUIThreadInfo of the foreground thread, " << contract::LastErrorText();
  ASSERT_NE(info.hwndFocus, nullptr) << "no focus window on the foreground thread";
  DWORD focus_process = 0;
  GetWindowThreadProcessId(info.hwndFocus, &focus_process);
  EXPECT_EQ(focus_process, foreground_process) << "the focus window is of another process";
  EXPECT_EQ(focus_process, GetCurrentProcessId()) << "our window in front is another's";

  LASTINPUTINFO before{};
  before.cbSize = sizeof before;
  ASSERT_TRUE(GetLastInputInfo(&before)) << "GetLastInputInfo, " << contract::LastErrorText();
  Sleep(50);
  Inject({{kMaskKey, 0}, {kMaskKey, KEYEVENTF_KEYUP}}, "pressing the mask key");
  contract::PumpMessagesFor(50);
  LASTINPUTINFO after{};
  after.cbSize = sizeof after;
  ASSERT_TRUE(GetLastInputInfo(&after)) << "GetLastInputInfo, " << contract::LastErrorText();
  EXPECT_NE(after.dwTime, before.dwTime)
      << "the last input's time stayed at " << before.dwTime << " after a key event";
}

// The cycle tells a terminal whose class says nothing by the executable of the
// foreground window's process, opened with the least access that answers: the file name
// reads back as the test program's own (the paths may differ in form, a subst drive, a
// short name), and a buffer too small is refused, not overrun.
TEST(InputContract, ForegroundWindowsExecutableReadsBackAsTheProgramsOwn) {
  ForegroundWindow window;
  NUVREL_REQUIRE_FOREGROUND(window);
  const HWND foreground = GetForegroundWindow();
  ASSERT_NE(foreground, nullptr);
  DWORD process_id = 0;
  SetLastError(0);
  EXPECT_NE(GetWindowThreadProcessId(foreground, &process_id), 0u) << contract::LastErrorText();
  ASSERT_EQ(process_id, GetCurrentProcessId()) << "the window's process";
  SetLastError(0);
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  ASSERT_NE(process, nullptr) << "OpenProcess: " << contract::LastErrorText();
  WCHAR path[1024];
  DWORD length = 1024;
  SetLastError(0);
  const BOOL read = QueryFullProcessImageNameW(process, 0, path, &length);
  const DWORD read_error = GetLastError();
  WCHAR small[8] = {};
  DWORD small_length = 8;
  SetLastError(0);
  const BOOL small_read = QueryFullProcessImageNameW(process, 0, small, &small_length);
  const DWORD small_error = GetLastError();
  EXPECT_NE(CloseHandle(process), FALSE) << contract::LastErrorText();
  ASSERT_NE(read, FALSE) << "QueryFullProcessImageNameW: " << contract::ErrorText(read_error);
  ASSERT_LT(length, 1024u);
  EXPECT_EQ(path[length], 0) << "the path is terminated";

  WCHAR own[1024];
  const DWORD own_length = GetModuleFileNameW(nullptr, own, 1024);
  ASSERT_GT(own_length, 0u) << "GetModuleFileNameW: " << contract::LastErrorText();
  auto file_name = [](const WCHAR* text, DWORD size) {
    std::string name;
    for (DWORD i = size; i > 0 && text[i - 1] != '\\' && text[i - 1] != '/'; --i) {
      const WCHAR unit = text[i - 1];
      const WCHAR lower = unit >= 'A' && unit <= 'Z' ? static_cast<WCHAR>(unit - 'A' + 'a') : unit;
      name.insert(name.begin(), lower < 0x80 ? static_cast<char>(lower) : '?');
    }
    return name;
  };
  EXPECT_EQ(file_name(path, length), file_name(own, own_length))
      << "the executable's file name, read through the window's process";
  EXPECT_EQ(small_read, FALSE) << "an 8-unit buffer took the whole path";
  EXPECT_EQ(small_error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
      << contract::ErrorText(small_error);
}

// MapVirtualKeyExW gives the scan codes a keyboard sends for the cycle's keys; the E0
// prefix in the high byte. Under Wine, Left comes without its prefix (the program sets
// the extended flag for it all the same), and the Hebrew layout cannot be loaded where
// the X server's keymap lacks it (the US one comes back): Wine's values in those rows.
TEST(InputContract, ScanCodesOfTheCyclesKeysUnderTheUsAndHebrewLayouts) {
  struct Layout {
    const char* name;
    const WCHAR* id;
    WORD language;
  };
  struct Row {
    const char* key_name;
    WORD key;
    UINT windows;
    UINT wine;
  };
  const Layout layouts[] = {{"US", NUVREL_TEXT("00000409"), 0x0409},
                            {"Hebrew", NUVREL_TEXT("0000040D"), 0x040D}};
  const Row rows[] = {{"C", 0x43, 0x2E, 0x2E},
                      {"V", 0x56, 0x2F, 0x2F},
                      {"Ctrl", VK_CONTROL, 0x1D, 0x1D},
                      {"Shift", VK_SHIFT, 0x2A, 0x2A},
                      {"Left", VK_LEFT, 0xE04B, 0x4B}};
  const bool wine = contract::RunningUnderWine();
  HKL before[64];
  const int loaded_before = GetKeyboardLayoutList(64, before);
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(std::string("the ") + layout.name + " layout" + (wine ? ", under Wine" : ""));
    const HKL handle = LoadKeyboardLayoutW(layout.id, KLF_NOTELLSHELL);
    ASSERT_NE(handle, nullptr) << "LoadKeyboardLayoutW: " << contract::LastErrorText();
    const WORD language = LOWORD(reinterpret_cast<ULONG_PTR>(handle));
    const bool wine_lacks_it = wine && layout.language != 0x0409;
    EXPECT_EQ(language, wine_lacks_it ? 0x0409 : layout.language)
        << "the layout loaded" << (wine_lacks_it ? " (Wine gives the US one)" : "");
    for (const Row& row : rows) {
      EXPECT_EQ(MapVirtualKeyExW(row.key, MAPVK_VK_TO_VSC_EX, handle),
                wine ? row.wine : row.windows)
          << row.key_name << (wine && row.wine != row.windows ? " (Wine's value)" : "");
    }
    bool was_loaded = false;
    for (int i = 0; i < loaded_before; ++i) was_loaded = was_loaded || before[i] == handle;
    if (!was_loaded) UnloadKeyboardLayout(handle);
  }
}

}  // namespace
