// The resident shell on the simulated platform: the real wWinMain runs as a simulated
// process while scripted events (hotkey presses, tray clicks, menu answers, a second
// start) arrive through the simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/sim_shell_control.h"
#include "shell/hotkey_tray.h"
#include "shell/message_window.h"
#include "support/cycle_waits.h"

namespace {

constexpr UINT kAltShift = MOD_ALT | MOD_SHIFT;
constexpr UINT kKeyH = 0x48;

const std::u16string kAlreadyRunningCaption = u"כבר פעיל";
const std::u16string kAlreadyRunningText =
    u"Nuvrel כבר רץ ברקע (חפשו אייקון בשעון המערכת).\n"
    u"Alt+Shift+H כבר פעיל — אין צורך לפתוח עותק נוסף.";
const std::u16string kHotkeyWarningCaption = u"שגיאה ברישום קיצור";
const std::u16string kHotkeyWarningText =
    u"Nuvrel: לא הצלחתי לרשום את הקיצור Alt+Shift+H.\n"
    u"כנראה תוכנה אחרת (או מדיניות ארגונית) כבר תופסת את הצירוף הזה.";

WCHAR g_command_line[] = u"--ignored /arguments";

int RunNuvrel(int session = 1) {
  return sim::RunProcess(
      [](HINSTANCE instance) { return wWinMain(instance, nullptr, g_command_line, SW_SHOWNORMAL); },
      session);
}

// The user right-clicks the icon at `time` and chooses the menu's only item.
void ChooseExitAt(std::uint64_t time) {
  sim::At(time, [] {
    sim::NextMenuChooses(0, 200);
    sim::TrayIconEvent(WM_RBUTTONUP);
  });
}

HWND WindowOf(sim::ProcessId process) {
  for (const sim::WindowInfo& window : sim::Windows()) {
    if (window.process == process) return window.handle;
  }
  return nullptr;
}

HWND NuvrelWindow() {
  for (const sim::WindowInfo& window : sim::Windows()) {
    if (window.class_name == u"NuvrelWnd") return window.handle;
  }
  return nullptr;
}

// Whether `expected` occurs in the trace in this order (other entries may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& expected) {
  const std::vector<std::string>& trace = sim::Trace();
  auto position = trace.begin();
  for (const std::string& entry : expected) {
    position = std::find(position, trace.end(), entry);
    if (position == trace.end())
      return ::testing::AssertionFailure() << "missing or out of order: " << entry;
    ++position;
  }
  return ::testing::AssertionSuccess();
}

std::size_t CountInTrace(const std::string& entry) {
  return static_cast<std::size_t>(std::count(sim::Trace().begin(), sim::Trace().end(), entry));
}

std::size_t CountOfProcess(const auto& records, sim::ProcessId process) {
  return static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(),
                    [&](const auto& record) { return record.process == process; }));
}

const sim::DeliveredMessage* LastDelivered(UINT message) {
  const auto& delivered = sim::DeliveredMessages();
  for (auto it = delivered.rbegin(); it != delivered.rend(); ++it) {
    if (it->message == message) return &*it;
  }
  return nullptr;
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override { EXPECT_EQ(sim::Violations(), std::vector<std::string>{}); }
};

TEST_F(Shell, StartsWithMutexClassWindowHotkeyThenIconAndLoops) {
  std::vector<sim::WindowInfo> windows;
  sim::At(1000, [&] { windows = sim::Windows(); });
  ChooseExitAt(2000);

  EXPECT_EQ(RunNuvrel(), 0);

  EXPECT_TRUE(
      InOrder({"CreateMutexW NuvrelMutex_v1 owned", "GetLastError 0", "RegisterClassW NuvrelWnd",
               "CreateWindowExW NuvrelWnd", "RegisterHotKey 1 0x4005 0x48 -> 1", "LoadIconW #32512",
               "Shell_NotifyIconW NIM_ADD -> 1", "CreateWindowExW done", "GetMessageW 0x8001"}));
  EXPECT_TRUE(sim::MessageBoxes().empty());

  // The message window's class and window, then the clipboard owner's (a message-only
  // window of its own thread).
  const std::vector<sim::ClassInfo>& classes = sim::RegisteredClasses();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[1].name, u"NuvrelClipboardOwner");
  const WNDCLASSW& record = classes[0].record;
  EXPECT_EQ(classes[0].name, u"NuvrelWnd");
  EXPECT_EQ(record.style, 0u);
  EXPECT_EQ(record.lpfnWndProc, &WndProc);
  EXPECT_EQ(record.cbClsExtra, 0);
  EXPECT_EQ(record.cbWndExtra, 0);
  EXPECT_EQ(record.hIcon, nullptr);
  EXPECT_EQ(record.hCursor, nullptr);
  EXPECT_EQ(record.hbrBackground, nullptr);
  EXPECT_EQ(record.lpszMenuName, nullptr);

  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1].class_name, u"NuvrelClipboardOwner");
  EXPECT_TRUE(windows[1].message_only);
  const sim::WindowInfo& window = windows[0];
  EXPECT_EQ(window.class_name, u"NuvrelWnd");
  EXPECT_EQ(window.title, u"Nuvrel");
  EXPECT_TRUE(window.message_only);
  EXPECT_EQ(window.style, 0u);
  EXPECT_EQ(window.ex_style, 0u);
  EXPECT_EQ(window.x | window.y | window.width | window.height, 0);
  EXPECT_EQ(window.menu, nullptr);
  EXPECT_EQ(window.parameter, nullptr);
  // The class and the window carry the instance handle the process was started with.
  EXPECT_EQ(window.instance, record.hInstance);
  EXPECT_NE(record.hInstance, nullptr);

  const sim::DeliveredMessage* create = LastDelivered(WM_CREATE);
  ASSERT_NE(create, nullptr);
  EXPECT_FALSE(create->posted);
  EXPECT_EQ(create->result, 0);
}

// The search for libraries keeps to the system folder, and leaves the current folder
// out, before the mutex and the first window: on a Windows that has
// SetDefaultDllDirectories, and on a Windows 7 without it, where the program must start
// all the same.
TEST_F(Shell, LibrarySearchIsRestrictedBeforeAnythingElse) {
  struct SearchCase {
    const char* name;
    bool without_default_directories;
    std::vector<std::string> calls_before_mutex;
    DWORD default_directories;
  };
  const SearchCase cases[] = {
      {"Windows 8 to 11, or 7 with its update KB2533623",
       false,
       {"SetDefaultDllDirectories 0x800", "SetDllDirectoryW \"\""},
       LOAD_LIBRARY_SEARCH_SYSTEM32},
      {"Windows 7 without its update KB2533623", true, {"SetDllDirectoryW \"\""}, 0},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    sim::WithoutDefaultDllDirectories(c.without_default_directories);
    sim::SetEditor(u"akuo", 0, 4);
    sim::ProcessId nuvrel = sim::kNoProcess;
    sim::At(1000, [&] {
      nuvrel = sim::CurrentProcess();
      sim::PressHotkey(kAltShift, kKeyH);
    });
    ChooseExitAt(2000);
    EXPECT_EQ(RunNuvrel(), 0);

    const std::vector<std::string>& trace = sim::Trace();
    const auto mutex = std::find(trace.begin(), trace.end(), "CreateMutexW NuvrelMutex_v1 owned");
    ASSERT_NE(mutex, trace.end());
    std::vector<std::string> before_mutex;
    std::copy_if(trace.begin(), mutex, std::back_inserter(before_mutex),
                 [](const std::string& entry) {
                   return entry.starts_with("SetDefaultDllDirectories") ||
                          entry.starts_with("SetDllDirectoryW");
                 });
    EXPECT_EQ(before_mutex, c.calls_before_mutex) << "the calls before the mutex";
    EXPECT_LT(mutex - trace.begin(),
              std::find(trace.begin(), trace.end(), "CreateWindowExW NuvrelWnd") - trace.begin());

    const sim::LibrarySearch search = sim::LibrarySearchOf(nuvrel);
    EXPECT_EQ(search.default_directories, c.default_directories)
        << "SetDefaultDllDirectories' flags";
    EXPECT_TRUE(search.dll_directory_set) << "SetDllDirectoryW was not called";
    EXPECT_EQ(search.dll_directory, u"") << "the current folder is still searched";
    EXPECT_EQ(sim::EditorText(), u"שלום") << "the conversion after such a start";
    EXPECT_EQ(sim::Violations(), std::vector<std::string>{});
  }
}

TEST_F(Shell, TrayRecordHoldsEveryFieldAndIsHandedBackUnchanged) {
  HWND window = nullptr;
  sim::At(1000, [&] { window = NuvrelWindow(); });
  ChooseExitAt(2000);
  ASSERT_EQ(RunNuvrel(), 0);

  const std::vector<sim::TrayCall>& calls = sim::TrayCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].request, NIM_ADD);
  EXPECT_EQ(calls[1].request, NIM_DELETE);
  const NOTIFYICONDATAW& added = calls[0].record;

  EXPECT_EQ(added.cbSize, 976u);
  EXPECT_EQ(added.hWnd, window);
  EXPECT_EQ(added.uID, 1u);
  EXPECT_EQ(added.uFlags, 0x17u);
  EXPECT_EQ(added.uCallbackMessage, 0x8001u);
  EXPECT_EQ(added.hIcon, sim::StockApplicationIcon());
  EXPECT_EQ(std::u16string(added.szTip), u"Nuvrel (Alt+Shift+H)");
  EXPECT_EQ(added.dwState, 0u);
  EXPECT_EQ(added.dwStateMask, 0u);
  EXPECT_EQ(std::u16string(added.szInfo), u"Alt+Shift+H ממיר טקסט בכל תוכנה");
  EXPECT_EQ(added.uVersion, 0u);
  EXPECT_EQ(std::u16string(added.szInfoTitle), u"Nuvrel פעיל");
  EXPECT_EQ(added.dwInfoFlags, 1u);
  EXPECT_EQ(added.hBalloonIcon, nullptr);

  // Byte for byte what a zeroed record with those fields holds: the guid, the padding
  // and everything behind each text's terminator are zero.
  NOTIFYICONDATAW expected;
  std::memset(&expected, 0, sizeof expected);
  expected.cbSize = 976;
  expected.hWnd = window;
  expected.uID = 1;
  expected.uFlags = 0x17;
  expected.uCallbackMessage = 0x8001;
  expected.hIcon = sim::StockApplicationIcon();
  std::u16string(u"Nuvrel (Alt+Shift+H)").copy(expected.szTip, 127);
  std::u16string(u"Alt+Shift+H ממיר טקסט בכל תוכנה").copy(expected.szInfo, 255);
  std::u16string(u"Nuvrel פעיל").copy(expected.szInfoTitle, 63);
  expected.dwInfoFlags = 1;
  EXPECT_EQ(std::memcmp(&added, &expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(&calls[1].record, &added, sizeof added), 0);
  EXPECT_TRUE(sim::TrayIcons().empty());
}

TEST_F(Shell, SecondStartIsRefusedWithABoxWhileTheFirstRunsOn) {
  sim::SetEditor(u"akuo", 0, 4);
  int second_exit = -1;
  sim::ProcessId first = sim::kNoProcess;
  sim::At(1000, [&] {
    first = sim::CurrentProcess();
    sim::CloseMessageBoxesAfter(300);
    second_exit = RunNuvrel();
  });
  sim::At(2000, [&] { EXPECT_EQ(sim::PressHotkey(kAltShift, kKeyH), first); });
  ChooseExitAt(3000);

  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(second_exit, 0);

  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  const sim::MessageBoxRecord& box = sim::MessageBoxes()[0];
  EXPECT_NE(box.process, first);
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.caption, kAlreadyRunningCaption);
  EXPECT_EQ(box.text, kAlreadyRunningText);
  // Hebrew sentences: read right to left, aligned to the right.
  EXPECT_EQ(box.type, MB_ICONINFORMATION | MB_OK | MB_RTLREADING | MB_RIGHT);
  EXPECT_EQ(box.shown_at, 1000u);
  EXPECT_EQ(box.closed_at, 1300u);

  // The refused copy created nothing; the first one still converted afterwards.
  EXPECT_EQ(CountOfProcess(sim::RegisteredClasses(), box.process), 0u);
  EXPECT_EQ(CountOfProcess(sim::TrayCalls(), box.process), 0u);
  EXPECT_EQ(CountInTrace("RegisterHotKey 1 0x4005 0x48 -> 1"), 1u);
  EXPECT_EQ(sim::EditorText(), u"שלום");
  EXPECT_FALSE(sim::MutexExists(u"NuvrelMutex_v1"));
}

TEST_F(Shell, StartDuringTheFirstCopysHotkeyWarningIsRefusedToo) {
  sim::OtherProgramHoldsHotkey(kAltShift, kKeyH);
  int second_exit = -1;
  sim::At(500, [&] {
    sim::After(200, [] { sim::CloseMessageBox(); });  // the second copy's box
    second_exit = RunNuvrel();
    sim::After(100, [] { sim::CloseMessageBox(); });  // then the first copy's warning
  });
  ChooseExitAt(2000);

  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(second_exit, 0);
  ASSERT_EQ(sim::MessageBoxes().size(), 2u);
  EXPECT_EQ(sim::MessageBoxes()[0].caption, kHotkeyWarningCaption);
  EXPECT_EQ(sim::MessageBoxes()[1].caption, kAlreadyRunningCaption);
  EXPECT_EQ(sim::MessageBoxes()[1].text, kAlreadyRunningText);
  EXPECT_EQ(sim::MessageBoxes()[0].closed_at, 800u);
}

TEST_F(Shell, StartAfterTheFirstCopyEndedRunsNormally) {
  ChooseExitAt(1000);
  ASSERT_EQ(RunNuvrel(), 0);
  ChooseExitAt(2000);
  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_TRUE(sim::MessageBoxes().empty());
  EXPECT_EQ(CountInTrace("RegisterHotKey 1 0x4005 0x48 -> 1"), 2u);
  EXPECT_EQ(CountInTrace("Shell_NotifyIconW NIM_ADD -> 1"), 2u);
}

TEST_F(Shell, CopyOfAnotherUsersSessionDoesNotBlockAStart) {
  int other_session_exit = -1;
  sim::At(1000, [&] {
    sim::At(1500, [] { PostMessageW(WindowOf(sim::CurrentProcess()), WM_CLOSE, 0, 0); });
    other_session_exit = RunNuvrel(2);
  });
  ChooseExitAt(2000);
  EXPECT_EQ(RunNuvrel(1), 0);
  EXPECT_EQ(other_session_exit, 0);
  EXPECT_TRUE(sim::MessageBoxes().empty());
  EXPECT_EQ(CountInTrace("RegisterHotKey 1 0x4005 0x48 -> 1"), 2u);
}

TEST_F(Shell, HotkeyHeldElsewhereWarnsFirstThenShowsTheIconAndExitStillWorks) {
  sim::OtherProgramHoldsHotkey(kAltShift, kKeyH);
  sim::SetEditor(u"akuo", 0, 4);
  sim::At(2000, [] { sim::CloseMessageBox(); });
  sim::At(3000, [] { EXPECT_EQ(sim::PressHotkey(kAltShift, kKeyH), sim::kOtherProgram); });
  ChooseExitAt(4000);

  EXPECT_EQ(RunNuvrel(), 0);

  ASSERT_EQ(sim::MessageBoxes().size(), 1u);
  const sim::MessageBoxRecord& box = sim::MessageBoxes()[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.caption, kHotkeyWarningCaption);
  EXPECT_EQ(box.text, kHotkeyWarningText);
  EXPECT_EQ(box.type, MB_ICONWARNING | MB_OK | MB_RTLREADING | MB_RIGHT);
  EXPECT_TRUE(InOrder({"RegisterHotKey 1 0x4005 0x48 -> 0", "MessageBoxW closed",
                       "Shell_NotifyIconW NIM_ADD -> 1", "UnregisterHotKey 1 -> 0",
                       "Shell_NotifyIconW NIM_DELETE -> 1", "PostQuitMessage 0"}));
  // The icon, with its balloon naming the hotkey, came only once the box was closed.
  ASSERT_FALSE(sim::TrayCalls().empty());
  EXPECT_EQ(sim::TrayCalls()[0].time, 2000u);
  EXPECT_EQ(std::u16string(sim::TrayCalls()[0].record.szInfo), u"Alt+Shift+H ממיר טקסט בכל תוכנה");
  // The press went to the other program: no cycle ran here.
  EXPECT_TRUE(sim::Beeps().empty());
  EXPECT_EQ(sim::EditorText(), u"akuo");
  ASSERT_EQ(sim::Hotkeys().size(), 1u);
  EXPECT_EQ(sim::Hotkeys()[0].process, sim::kOtherProgram);
}

struct CycleCase {
  const char* name;
  std::u16string text;
  std::size_t anchor, caret;
  std::u16string converted;
  // The sleeps; the copies and the paste, seen done, wait for their news instead.
  std::vector<std::uint64_t> sleeps;
  std::uint64_t took;  // from the hotkey to the restore
};

TEST_F(Shell, HotkeyPressRunsOneWholeCycleInsideTheWindowProcedure) {
  const CycleCase cases[] = {
      {"selection", u"akuo", 0, 4, u"שלום", {40, 60}, CycleTakes(false, true)},
      // A word at the start of the field: the first copy finds nothing and waits out its
      // 120 ms; one round more finds the start (a step of two selections, then its copy),
      // one more tells the writing direction by taking a character off the selection's
      // moving end (a Shift+Right, then its copy).
      {"word before the caret",
       u"akuo",
       4,
       4,
       u"שלום",
       {40, 60},
       CycleTakes(true, true) + (2 * kEditorSelectsMs + kEditorAnswersMs + kCopyQuietMs) +
           (kEditorSelectsMs + kEditorAnswersMs + kCopyQuietMs)},
      {"Hebrew back to Latin", u"יקךךם", 0, 5, u"hello", {40, 60}, CycleTakes(false, true)},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    sim::SetEditor(c.text, c.anchor, c.caret);
    sim::OtherProgramSetsClipboardText(u"earlier");
    sim::At(1000, [] { sim::PressHotkey(kAltShift, kKeyH); });
    ChooseExitAt(3000);

    EXPECT_EQ(RunNuvrel(), 0);
    EXPECT_EQ(sim::EditorText(), c.converted);
    EXPECT_EQ(sim::ClipboardText(), u"earlier");
    ASSERT_EQ(sim::Beeps().size(), 1u);
    EXPECT_EQ(sim::Beeps()[0].time, 1000u);
    EXPECT_EQ(sim::SleepDurations(), c.sleeps);
    ASSERT_FALSE(sim::ClipboardChanges().empty());
    EXPECT_EQ(sim::ClipboardChanges().back().time - 1000, c.took) << "the restore";
    const sim::DeliveredMessage* hotkey = LastDelivered(WM_HOTKEY);
    ASSERT_NE(hotkey, nullptr);
    EXPECT_TRUE(hotkey->posted);
    EXPECT_EQ(hotkey->wParam, 1u);
    EXPECT_EQ(hotkey->result, 0);
  }
}

TEST_F(Shell, PressDuringACycleGetsAWholeCycleOfItsOwnAfterwards) {
  sim::SetEditor(u"akuo", 0, 4);
  sim::At(1000, [] { sim::PressHotkey(kAltShift, kKeyH); });
  // During the first cycle's last wait, after its paste: the simulated user keeps the
  // keys down until the next cycle releases them, which would spoil an earlier paste.
  sim::At(1000 + PasteSentAfter(false, true) + 5, [] { sim::PressHotkey(kAltShift, kKeyH); });
  ChooseExitAt(3000);

  EXPECT_EQ(RunNuvrel(), 0);
  ASSERT_EQ(sim::Beeps().size(), 2u);
  // The first cycle ends before the second begins; the second finds no selection, takes
  // the word before the caret and converts it back.
  EXPECT_EQ(sim::Beeps()[0].time + CycleTakes(false, true), sim::Beeps()[1].time);
  EXPECT_EQ(sim::EditorText(), u"akuo");
}

// A press while the reader of an earlier press is left behind (the clipboard's owner
// takes 8 s to render its text, and holds the clipboard open through it) starts no
// cycle: it only beeps, with a sound of its own. Once the owner has rendered, a press
// converts, and the owner's text is back on the clipboard.
TEST_F(Shell, HotkeyWhileAClipboardReaderIsLeftBehindOnlyBeeps) {
  sim::SetEditor(u"akuo", 4, 4);
  sim::OtherProgramSetsClipboardText(u"the owner's text");
  sim::OtherProgramRendersOnRequest(CF_UNICODETEXT, 8000);
  sim::OtherProgramOwnsClipboard(sim::OtherOwner::Answers);
  for (const std::uint64_t at : {1000u, 3000u, 10000u})
    sim::At(at, [] { sim::PressHotkey(kAltShift, kKeyH); });
  ChooseExitAt(12000);

  EXPECT_EQ(RunNuvrel(), 0);
  std::vector<std::pair<std::uint64_t, UINT>> beeps;
  for (const sim::Beep& beep : sim::Beeps()) beeps.emplace_back(beep.time, beep.type);
  EXPECT_EQ(beeps, (std::vector<std::pair<std::uint64_t, UINT>>{
                       {1000, MB_OK}, {3000, MB_ICONHAND}, {10000, MB_OK}}))
      << "the first press's reader is left behind until 9040 ms";
  EXPECT_EQ(sim::EditorText(), u"שלום");
  EXPECT_EQ(sim::ClipboardText(), u"the owner's text");
}

TEST_F(Shell, HoldingTheHotkeyDownRunsOneCycle) {
  sim::SetEditor(u"akuo", 0, 4);
  sim::At(1000, [] { sim::PressHotkey(kAltShift, kKeyH, 10); });
  ChooseExitAt(3000);
  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(sim::Beeps().size(), 1u);
  EXPECT_EQ(sim::EditorText(), u"שלום");
}

TEST_F(Shell, RightButtonReleaseOpensAFreshMenuAtThePointerEachTime) {
  HWND window = nullptr;
  sim::SetPointer(1000, 750);
  sim::NextMenuIsDismissed(300);
  sim::NextMenuIsDismissed(300);
  sim::At(1000, [&] {
    window = NuvrelWindow();
    sim::TrayIconEvent(WM_RBUTTONUP);
  });
  sim::At(2000, [] {
    sim::SetPointer(1010, 760);
    sim::TrayIconEvent(WM_RBUTTONUP);
  });
  sim::At(3000, [] { EXPECT_EQ(sim::MenusNotDestroyed(), 0u); });
  ChooseExitAt(4000);

  EXPECT_EQ(RunNuvrel(), 0);

  const std::vector<sim::MenuTracking>& menus = sim::MenuTrackings();
  ASSERT_EQ(menus.size(), 3u);
  for (const sim::MenuTracking& menu : menus) {
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_EQ(menu.items[0].flags, MF_STRING);
    EXPECT_EQ(menu.items[0].id, 1001u);
    EXPECT_EQ(menu.items[0].text, u"יציאה");
    EXPECT_EQ(menu.flags, TPM_RIGHTBUTTON);
    EXPECT_EQ(menu.reserved, 0);
    EXPECT_EQ(menu.window, window);
    EXPECT_FALSE(menu.exclusion_rectangle);
    EXPECT_TRUE(menu.owner_was_foreground);
  }
  EXPECT_EQ(menus[0].x, 1000);
  EXPECT_EQ(menus[0].y, 750);
  EXPECT_EQ(menus[1].x, 1010);
  EXPECT_EQ(menus[1].y, 760);
  EXPECT_NE(menus[0].menu, menus[1].menu);
  EXPECT_EQ(sim::MenusNotDestroyed(), 0u);
  EXPECT_TRUE(InOrder({"GetCursorPos", "CreatePopupMenu", "AppendMenuW 0x0 1001 יציאה",
                       "SetForegroundWindow", "TrackPopupMenu 0x2 1000 750", "DestroyMenu",
                       "GetMessageW 0x0", "GetMessageW 0x8001"}));
  // Dismissing posted no command: the only one is the final Exit. Every dismissed menu
  // was followed by a WM_NULL of the window's own, which the default handling answers.
  std::size_t commands = 0;
  std::size_t nulls = 0;
  for (const sim::DeliveredMessage& message : sim::DeliveredMessages()) {
    commands += message.message == WM_COMMAND ? 1 : 0;
    if (message.message != WM_NULL) continue;
    ++nulls;
    EXPECT_TRUE(message.posted);
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(message.result, 0);
  }
  // The last menu chose Exit, whose command destroyed the window before its WM_NULL
  // came up in the queue.
  EXPECT_EQ(commands, 1u);
  EXPECT_EQ(nulls, menus.size() - 1);
  EXPECT_EQ(CountInTrace("DefWindowProcW 0x0"), menus.size() - 1);
}

TEST_F(Shell, OtherTrayEventsDoNothing) {
  const UINT events[] = {WM_MOUSEMOVE,       WM_LBUTTONDOWN,      WM_LBUTTONUP,    WM_LBUTTONDBLCLK,
                         WM_RBUTTONDOWN,     WM_RBUTTONDBLCLK,    WM_MBUTTONUP,    WM_CONTEXTMENU,
                         NIN_SELECT,         NIN_KEYSELECT,       NIN_BALLOONSHOW, NIN_BALLOONHIDE,
                         NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK};
  std::uint64_t time = 1000;
  for (UINT event : events) sim::At(time += 100, [event] { sim::TrayIconEvent(event); });
  ChooseExitAt(5000);

  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(sim::MenuTrackings().size(), 1u);  // the one that chose Exit
  std::size_t tray_messages = 0;
  for (const sim::DeliveredMessage& message : sim::DeliveredMessages()) {
    if (message.message != kTrayIconMessage) continue;
    ++tray_messages;
    EXPECT_EQ(message.result, 0);
    EXPECT_EQ(message.wParam, 1u);
  }
  EXPECT_EQ(tray_messages, std::size(events) + 1);
  EXPECT_EQ(CountInTrace("DefWindowProcW 0x8001"), 0u);
}

struct PostedCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool exits;
  bool to_default;  // handed to DefWindowProcW
};

std::string DefaultEntry(UINT message) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", message);
  return std::string("DefWindowProcW ") + hex;
}

TEST_F(Shell, DispatchAnswersEachMessageAsItsTableSays) {
  const PostedCase cases[] = {
      {"WM_HOTKEY of another id", WM_HOTKEY, 2, MAKELPARAM(kAltShift, kKeyH), false, false},
      {"WM_HOTKEY id 0", WM_HOTKEY, 0, 0, false, false},
      {"WM_HOTKEY compared over the full wParam", WM_HOTKEY, (WPARAM{1} << 32) | 1, 0, false,
       false},
      {"WM_COMMAND of another id", WM_COMMAND, 1000, 0, false, false},
      {"WM_COMMAND whose high word is Exit's", WM_COMMAND, MAKEWPARAM(1, 1001), 0, false, false},
      {"kTrayIconMessage compared over the full lParam", kTrayIconMessage, 1,
       (LPARAM{1} << 32) | LPARAM{WM_RBUTTONUP}, false, false},
      {"Exit with a notification code and lParam", WM_COMMAND, MAKEWPARAM(1001, 1), 0x1234, true,
       false},
      {"Exit with bits above the low word", WM_COMMAND, (WPARAM{7} << 32) | 1001, 0, true, false},
      {"WM_CLOSE", WM_CLOSE, 0, 0, true, true},
      {"a message the table does not name", WM_USER + 5, 3, 4, false, true},
      {"WM_NULL", WM_NULL, 0, 0, false, true},
  };
  for (const PostedCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    sim::SetEditor(u"akuo", 0, 4);
    sim::At(1000, [&] { PostMessageW(NuvrelWindow(), c.message, c.wParam, c.lParam); });
    sim::At(2000, [] {
      if (NuvrelWindow() != nullptr) PostMessageW(NuvrelWindow(), WM_COMMAND, kExitCommand, 0);
    });

    EXPECT_EQ(RunNuvrel(), 0);
    EXPECT_EQ(sim::Now() < 2000, c.exits);
    EXPECT_TRUE(sim::Beeps().empty());
    EXPECT_EQ(sim::EditorText(), u"akuo");
    EXPECT_TRUE(sim::MenuTrackings().empty());
    EXPECT_EQ(CountInTrace(DefaultEntry(c.message)), c.to_default ? 1u : 0u);
    const sim::DeliveredMessage* answered = LastDelivered(c.message);
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(answered->result, 0);
  }
}

// A tray click that reaches the window while a cycle runs (a message sent to its
// thread, which GetClipboardData or EmptyClipboard let in) opens the menu only once
// the cycle is over, not its modal loop in the middle of the cycle.
TEST_F(Shell, TrayClickDuringACycleOpensTheMenuAfterIt) {
  sim::SetEditor(u"akuo", 0, 4);
  sim::At(1000, [] { PostMessageW(NuvrelWindow(), WM_HOTKEY, kHotkeyId, 0); });
  sim::At(1100, [] {
    sim::NextMenuChooses(0, 200);
    SendMessageW(NuvrelWindow(), kTrayIconMessage, kTrayIconId, WM_RBUTTONUP);
  });
  EXPECT_EQ(RunNuvrel(), 0);
  ASSERT_EQ(sim::MenuTrackings().size(), 1u);
  EXPECT_EQ(sim::MenuTrackings()[0].time, 1000u + CycleTakes(false, true))
      << "the menu, at the cycle's end";
  EXPECT_EQ(sim::EditorText(), u"שלום");
}

struct EndingCase {
  const char* name;
  void (*end)();
};

TEST_F(Shell, ExitAndCloseGiveTheHotkeyBackDeleteTheIconAndReturnZero) {
  const EndingCase cases[] = {
      {"Exit from the tray menu", [] { ChooseExitAt(1000); }},
      {"WM_CLOSE posted",
       [] { sim::At(1000, [] { PostMessageW(NuvrelWindow(), WM_CLOSE, 0, 0); }); }},
      {"WM_CLOSE sent",
       [] { sim::At(1000, [] { SendMessageW(NuvrelWindow(), WM_CLOSE, 0, 0); }); }},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    c.end();

    EXPECT_EQ(RunNuvrel(), 0);
    EXPECT_TRUE(
        InOrder({"DestroyWindow", "UnregisterHotKey 1 -> 1", "Shell_NotifyIconW NIM_DELETE -> 1",
                 "PostQuitMessage 0", "DestroyWindow done", "GetMessageW 0x12"}));
    EXPECT_TRUE(sim::TrayIcons().empty());
    EXPECT_EQ(sim::MenusNotDestroyed(), 0u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    const sim::DeliveredMessage* destroy = LastDelivered(WM_DESTROY);
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(destroy->result, 0);
  }
}

TEST_F(Shell, ExitCodeIsZeroWhateverTheQuitMessageCarries) {
  sim::At(1000, [] { PostMessageW(NuvrelWindow(), WM_QUIT, 7, 0); });
  EXPECT_EQ(RunNuvrel(), 0);
}

TEST_F(Shell, FailedStartUpStepsEndOrGoOnQuietly) {
  struct FailureCase {
    const char* name;
    sim::ShellCall call;
    bool runs;
  };
  const FailureCase cases[] = {
      {"class registration fails", sim::ShellCall::RegisterClassW, false},
      {"window creation fails", sim::ShellCall::CreateWindowExW, false},
      {"mutex cannot be created", sim::ShellCall::CreateMutexW, true},
      {"no notification area", sim::ShellCall::ShellNotifyIconW, true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    sim::FailShellCall(c.call, true);
    sim::SetEditor(u"akuo", 0, 4);
    if (c.runs) {
      sim::At(1000, [] { sim::PressHotkey(kAltShift, kKeyH); });
      sim::At(2000, [] { PostMessageW(NuvrelWindow(), WM_CLOSE, 0, 0); });
    }
    EXPECT_EQ(RunNuvrel(), 0);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_EQ(CountInTrace("RegisterHotKey 1 0x4005 0x48 -> 1"), c.runs ? 1u : 0u);
    EXPECT_EQ(sim::EditorText(), c.runs ? u"שלום" : u"akuo");
    EXPECT_EQ(sim::TrayCalls().empty(), !c.runs);
    EXPECT_EQ(CountInTrace("GetMessageW 0x12") + CountInTrace("GetMessageW 0x312"),
              c.runs ? 2u : 0u);
  }
}

TEST_F(Shell, FailingMessageRetrievalEndsTheLoopWithoutDispatching) {
  sim::FailShellCall(sim::ShellCall::GetMessageW, true);
  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(CountInTrace("GetMessageW -> -1"), 1u);
  EXPECT_EQ(LastDelivered(WM_NULL), nullptr);
}

TEST_F(Shell, WaitingWithNothingScriptedIsReportedNotHung) {
  EXPECT_EQ(RunNuvrel(), 0);
  EXPECT_EQ(sim::Violations(), std::vector<std::string>{"GetMessageW would wait forever"});
  sim::Reset();  // the fixture's own check expects no violation
}

}  // namespace
