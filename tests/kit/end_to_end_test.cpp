// End-to-end tests on the PC they run on: the nuvrel.exe beside this program is started,
// Alt+Shift+H is pressed through SendInput as a keyboard would press it, and what its
// user would see is checked: the text converted in the window in front, the clipboard
// text back, no key left down, no menu bar entered, typing going on. The windows typed
// into are this program's own (the standard edit control and the rich edit control, in
// a window with a menu bar) and, where it can be driven, the system's own Notepad. At the
// end Nuvrel is closed through its own Exit command; then a copy of it, with a library
// planted beside it, starts and converts once, and must never load that library.
//
// A desktop that is not clean (Nuvrel already running, Alt+Shift+H taken, the foreground
// refused) is reported and the tests it affects are skipped with the reason. No text
// that this program did not put on the clipboard itself is ever printed.
//
// What the tests drive is in kit_support.h.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clipboard/clipboard_access.h"
#include "contract/contract_support.h"
#include "kit/kit_support.h"
#include "standins/standins.h"
// After windows.h (kit_support.h).
#include <richedit.h>
#include <shlobj.h>
#include <tlhelp32.h>

namespace {

using namespace kit;
using contract::LastErrorText;

// The user's clipboard text is kept while the tests use the clipboard, and put back.
class ClipboardTextKept : public testing::Environment {
 public:
  void SetUp() override {
    const ClipboardRead read = ReadClipboard();
    kept_ = read.has_text;
    text_ = read.text;
  }
  void TearDown() override {
    std::string why;
    if (kept_) PlaceClipboardText(text_, why);
    text_.assign(text_.size(), L'\0');
  }

 private:
  bool kept_ = false;
  std::wstring text_;
};

testing::Environment* const kClipboardTextKept =
    testing::AddGlobalTestEnvironment(new ClipboardTextKept);
// With NUVREL_CHECKS_SCREENSHOTS naming a folder (CI sets it), the screen at a test's
// first failure is saved there as <suite>.<test>.bmp; without it nothing is written.
class ScreenAtFailure : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { saved_ = false; }
  void OnTestPartResult(const testing::TestPartResult& result) override {
    WCHAR folder[MAX_PATH] = {};
    if (saved_ || !result.failed() ||
        GetEnvironmentVariableW(L"NUVREL_CHECKS_SCREENSHOTS", folder, MAX_PATH) == 0)
      return;
    saved_ = true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return;
    std::wstring path(folder);
    path.push_back(L'\\');
    for (const char* c = test->test_suite_name(); *c != 0; ++c)
      path.push_back(static_cast<WCHAR>(*c));
    path.push_back(L'.');
    for (const char* c = test->name(); *c != 0; ++c) path.push_back(static_cast<WCHAR>(*c));
    path.append(L".bmp");
    std::printf("[ NOTE     ] the screen at this failure: %s\n",
                SaveScreen(path) ? Utf8(path).c_str() : "could not be saved");
  }

 private:
  bool saved_ = false;
};

const bool kScreenAtFailure = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ScreenAtFailure);
  return true;
}();

// Whichever tests ran, the Nuvrel started here does not outlive the program.
class NuvrelEnded : public testing::Environment {
 public:
  void TearDown() override {
    DWORD code = 0;
    std::string why;
    if (TheNuvrel().process.hProcess != nullptr) EndThroughExit(TheNuvrel(), code, why);
  }
};

testing::Environment* const kNuvrelEnded = testing::AddGlobalTestEnvironment(new NuvrelEnded);

// -------------------------------------------------------------------------- the tests

class EndToEnd : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    Nuvrel& nuvrel = TheNuvrel();
    ReportTimes("selection", nuvrel.selection_ms, kSelectionWaits);
    ReportTimes("previous word", nuvrel.previous_word_ms, kPreviousWordWaits);
  }

  void SetUp() override {
    Nuvrel& nuvrel = TheNuvrel();
    if (!nuvrel.not_clean.empty()) GTEST_SKIP() << nuvrel.not_clean;
    if (!nuvrel.not_running.empty()) GTEST_SKIP() << nuvrel.not_running;
  }
};

// A suite of its own, registered first so that it runs first: it starts Nuvrel.
TEST(EndToEndStart, NuvrelStartsAndTakesAltShiftH) {
  Nuvrel& nuvrel = TheNuvrel();
  nuvrel.not_running = "Nuvrel did not start (see EndToEndStart.NuvrelStartsAndTakesAltShiftH)";
  const std::wstring program = OwnFolder() + L"nuvrel.exe";
  std::printf(
      "[ NOTE     ] nuvrel.exe beside this program: SHA-256 %s (the same as its line "
      "in SHA256SUMS when it is the released program)\n",
      Sha256OfFile(program).c_str());

  std::string why;
  const HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, L"NuvrelMutex_v1");
  if (running != nullptr || NuvrelWindow() != nullptr) {
    if (running != nullptr) CloseHandle(running);
    nuvrel.not_clean =
        "this desktop is not clean: Nuvrel is already running; end it (right-click "
        "its icon, choose Exit) and run the checks again";
    GTEST_SKIP() << nuvrel.not_clean;
  }
  if (HotkeyTaken(why)) {
    nuvrel.not_clean = "this desktop is not clean: another program holds Alt+Shift+H (" + why +
                       "), so Nuvrel could not take it";
    GTEST_SKIP() << nuvrel.not_clean;
  }

  StartNuvrel(program, nuvrel);
  if (HasFatalFailure()) return;
  nuvrel.not_running.clear();
}

TEST_F(EndToEnd, ConvertsInTheEditControl) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  for (const Case& test : kCases) {
    RunCycle(target, test, TheNuvrel());
    if (IsSkipped()) return;
  }
}

// A hand holds the chord about 150 ms, so that its keys come up while the cycle and its
// key guard run: whichever order the keys go down and come up in, the text converts, no
// menu bar opens and no "h" is typed.
TEST_F(EndToEnd, ConvertsWhicheverOrderTheChordIsPressedAndLetGo) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  bool select = true;
  for (const Hands hands : {Hands::kAltFirst, Hands::kShiftFirst, Hands::kRightShift}) {
    for (const Release release :
         {Release::kReverse, Release::kPressOrder, Release::kModifiersFirst}) {
      const Case test{select ? "a selection" : "the caret behind the word", select,
                      select ? &kLatinTyped : &kHebrewTyped, hands, release};
      select = !select;
      RunCycle(target, test, TheNuvrel(), nullptr, 0, false);
      if (IsSkipped()) return;
    }
  }
}

// A hand still on the chord presses H again, a second later and while the cycle runs:
// the word converts and converts back, no menu bar opens, the input language stays.
TEST_F(EndToEnd, ConvertsBackWhenHIsPressedAgainWithTheChordHeld) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  const DWORD editor_thread = GetWindowThreadProcessId(target.top, nullptr);
  for (const DWORD second_h : {1000u, 250u}) {
    SCOPED_TRACE("the second H " + std::to_string(second_h) + " ms after the first");
    const std::wstring text = L"this is akuo";
    ASSERT_TRUE(SetUpText(target, text, false, text.size(), text.size()))
        << "the edit control does not take the text";
    std::string why;
    if (!PlaceClipboardText(kUsersClipboardText, why)) GTEST_SKIP() << why;
    const Foreground foreground = BringToForeground(target.top);
    if (!foreground.ok) GTEST_SKIP() << foreground.step;
    TheInbox().menu_entries.clear();
    const HKL layout_before = GetKeyboardLayout(editor_thread);
    Key(VK_LMENU, false);
    Pump(30);
    Key(VK_LSHIFT, false);
    Pump(30);
    const DWORD pauses[] = {second_h, 2000};
    for (const DWORD pause : pauses) {
      Key('H', false);
      Pump(30);
      Key('H', true);
      Pump(pause);
    }
    Key(VK_LSHIFT, true);
    Pump(20);
    Key(VK_LMENU, true);
    Pump(600);
    const HKL layout_after = GetKeyboardLayout(editor_thread);
    std::printf(
        "[ NOTE     ] second H after %lu ms: the text %s, the keyboard layout %p, then %p\n",
        static_cast<unsigned long>(second_h), Utf8(TextOf(target)).c_str(),
        static_cast<void*>(layout_before), static_cast<void*>(layout_after));
    EXPECT_EQ(TextOf(target), text)
        << "the text is " << Quoted(TextOf(target)) << ", not converted and back - a user of "
        << "this PC who presses H again would find the word converted once, or an h typed";
    EXPECT_EQ(layout_after, layout_before)
        << "the input language switched - a user of this PC would type in the other language";
    EXPECT_TRUE(TheInbox().menu_entries.empty()) << "the window entered its menu bar";
    EXPECT_EQ(KeysDown(), "") << "keys still down after the cycles";
    const ClipboardRead clipboard = ReadClipboard();
    EXPECT_TRUE(clipboard.has_text && clipboard.text == kUsersClipboardText)
        << "the clipboard does not hold the user's text again"
        << (clipboard.readable ? "" : ": " + clipboard.why);
  }
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether Ctrl+C with nothing selected changes the clipboard in a control: the cycle
// then takes that for the copy and never tries the word before the caret.
bool CopyOfNothingChangesClipboard(const Target& target) {
  SetUpText(target, L"12 akuo", false, 7, 7);
  const Foreground foreground = BringToForeground(target.top);
  if (!foreground.ok) return false;
  const DWORD before = GetClipboardSequenceNumber();
  Key(VK_CONTROL, false);
  Pump(10);
  Key('C', false);
  Pump(10);
  Key('C', true);
  Pump(10);
  Key(VK_CONTROL, true);
  Pump(200);
  return GetClipboardSequenceNumber() != before;
}

TEST_F(EndToEnd, ConvertsInTheRichEditControl) {
  Editor editor;
  ASSERT_TRUE(editor.problem(true).empty()) << editor.problem(true);
  const Target target{editor.frame(), editor.control(true), true};
  SetFocus(target.control);
  // Wine's rich edit control (Wine 8) puts an empty text on the clipboard for Ctrl+C with
  // nothing selected; Windows' leaves the clipboard alone.
  bool caret_path = true;
  if (CopyOfNothingChangesClipboard(target)) {
    if (UnderWine()) {
      caret_path = false;
      std::printf(
          "[ NOTE     ] Wine's rich edit control copies an empty text for Ctrl+C "
          "with nothing selected: the caret behind a word is not tried in it\n");
    } else {
      ADD_FAILURE() << "Ctrl+C with nothing selected changes the clipboard in the rich edit "
                       "control - a user of this PC would press Alt+Shift+H with the caret "
                       "behind a word in WordPad and programs like it and see nothing convert";
    }
  }
  for (const Case& test : kCases) {
    if (!test.select_word && !caret_path) continue;
    RunCycle(target, test, TheNuvrel());
    if (IsSkipped()) return;
  }
}

// Starts one of the kit's helper programs from this folder; `ready` names the event it
// sets when it is in place.
class Helper {
 public:
  Helper(const wchar_t* name, const std::wstring& arguments, const wchar_t* ready) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, ready);
    if (ready_ != nullptr) ResetEvent(ready_);
    const std::wstring program = OwnFolder() + name;
    std::wstring command = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process_)) {
      process_ = PROCESS_INFORMATION{};
      problem_ = Utf8(name) + " does not start, " + LastErrorText();
    } else if (WaitForSingleObject(ready_, 5000) != WAIT_OBJECT_0) {
      problem_ = Utf8(name) + " did not get ready within 5 s";
    }
  }
  ~Helper() {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    if (ready_ != nullptr) CloseHandle(ready_);
  }
  const std::string& problem() const { return problem_; }

 private:
  HANDLE ready_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::string problem_;
};

TEST_F(EndToEnd, ConvertsWhileAnotherProgramHoldsTheClipboardAtTheHotkey) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  // Another program takes the clipboard for 250 ms right before the hotkey, as a
  // clipboard history that has just seen a change does.
  std::unique_ptr<Helper> holder;
  const auto hold = [&holder]() {
    holder = std::make_unique<Helper>(L"clipboard_holder.exe", L"250",
                                      L"Local\\NuvrelContractClipboardHeld");
    if (!holder->problem().empty()) {
      ADD_FAILURE() << holder->problem();
      return false;
    }
    EXPECT_NE(GetOpenClipboardWindow(), nullptr)
        << "clipboard_holder.exe let go of the clipboard before the hotkey";
    return true;
  };
  for (const Case& test :
       {Case{"a selection", true, &kLatinTyped, Hands::kAltFirst},
        Case{"the caret behind the word", false, &kHebrewTyped, Hands::kShiftFirst}}) {
    RunCycle(target, test, TheNuvrel(), hold, 0, false);
    if (IsSkipped()) return;
  }
}

TEST_F(EndToEnd, ConvertsWithAClipboardViewerRunning) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  // The viewer reads every change and holds the clipboard 80 ms each time.
  Helper viewer(L"clipboard_viewer.exe", L"80", L"Local\\NuvrelEndToEndViewerListening");
  ASSERT_TRUE(viewer.problem().empty()) << viewer.problem();
  for (const Case& test :
       {Case{"a selection", true, &kHebrewTyped, Hands::kAltFirst},
        Case{"the caret behind the word", false, &kLatinTyped, Hands::kRightShift}}) {
    RunCycle(target, test, TheNuvrel(), nullptr, 300, false);
    if (IsSkipped()) break;
  }
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelEndToEndViewerStop");
  SetEvent(stop);
  CloseHandle(stop);
}

// Another program owns the clipboard with a text it renders only when it is read, and
// takes 8 s to render it (as Office, a remote desktop's or a virtual machine's clipboard
// may): the hotkey behind "this is akuo", and an "x" typed 0.3 s later. The "x" reaches
// the editor within a few seconds, the owner's text stays on the clipboard, and once the
// owner has rendered, a conversion works.
TEST_F(EndToEnd, LosesNoKeyBesideAClipboardOwnerSlowToRender) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  const std::wstring kOwnersText = L"the slow owner's text";
  ASSERT_TRUE(SetUpText(target, L"this is akuo", false, 8, 12))
      << "the edit control does not take the text";
  Helper owner(L"slow_owner.exe", L"\"" + kOwnersText + L"\" 8000", L"Local\\NuvrelSlowOwnerReady");
  ASSERT_TRUE(owner.problem().empty()) << owner.problem();
  const HANDLE end = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelSlowOwnerEnd");
  const Foreground foreground = BringToForeground(target.top);
  if (!foreground.ok) {
    SetEvent(end);
    CloseHandle(end);
    GTEST_SKIP() << foreground.step;
  }
  const LARGE_INTEGER pressed = PressHotkey(Hands::kAltFirst);
  while (ElapsedMs(pressed, Now()) < 300) Pump(1);
  Key('X', false);
  Key('X', true);
  const std::wstring typed = L"this is akuox";
  const ULONGLONG deadline = GetTickCount64() + 4000;
  while (TextOf(target) != typed && GetTickCount64() < deadline) Pump(10);
  EXPECT_EQ(TextOf(target), typed) << "the x typed 0.3 s after the hotkey is not in the editor "
                                   << "4 s later: a user beside a slow clipboard owner loses keys";
  // The owner renders 8 s after it was asked; Nuvrel's reader lets go of the clipboard then.
  ClipboardRead clipboard{};
  const ULONGLONG rendered_by = GetTickCount64() + 15000;
  while (GetTickCount64() < rendered_by) {
    clipboard = ReadClipboard();
    if (clipboard.has_text && clipboard.text == kOwnersText) break;
    Pump(250);
  }
  EXPECT_TRUE(clipboard.has_text && clipboard.text == kOwnersText)
      << "the owner's text is not on the clipboard once it has rendered"
      << (clipboard.readable ? "" : ": " + clipboard.why);
  if (BringToForeground(target.top).ok) {
    PressHotkey(Hands::kAltFirst);
    const std::wstring converted = L"this is \x05E9\x05DC\x05D5\x05DD\x05E1";
    const ULONGLONG converted_by = GetTickCount64() + 4000;
    while (TextOf(target) != converted && GetTickCount64() < converted_by) Pump(10);
    Pump(600);
    EXPECT_EQ(TextOf(target), converted) << "no conversion once the owner has rendered";
    clipboard = ReadClipboard();
    EXPECT_TRUE(clipboard.has_text && clipboard.text == kOwnersText)
        << "the owner's text did not come back after the conversion";
  }
  EXPECT_EQ(KeysDown(), "") << "keys still down";
  SetEvent(end);
  CloseHandle(end);
}

// An editor that copies its whole line on Ctrl+C with nothing selected marks that copy, as
// Notepad++ and Visual Studio do: the word before the caret is still what converts, never
// the line.
TEST_F(EndToEnd, ConvertsTheWordInAnEditorThatCopiesItsLine) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  standins::StartLineCopying(target.control);
  SetFocus(target.control);
  for (const Case& test :
       {Case{"the caret behind the word", false, &kLatinTyped, Hands::kAltFirst},
        Case{"the caret behind the word", false, &kHebrewTyped, Hands::kShiftFirst},
        Case{"a selection", true, &kLatinTyped, Hands::kAltFirst}}) {
    const unsigned copies_before = standins::LineCopies();
    RunCycle(target, test, TheNuvrel(), nullptr, 0, false);
    if (IsSkipped()) break;
    EXPECT_EQ(standins::LineCopies() - copies_before, test.select_word ? 0u : 1u)
        << test.path << ": the marked line copies the test window made (the check above "
        << "proves nothing about them without one)";
  }
  standins::StopLineCopying();
}

// An application busy inside its copy or its paste (saving a large document, checking
// the spelling): the edit control sleeps before it acts on WM_COPY or WM_PASTE, its
// thread out of its message loop meanwhile.
TEST_F(EndToEnd, ConvertsInAnEditorBusyInItsCopyOrPaste) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  standins::StartSlowEditing(target.control);
  struct Slow {
    DWORD copy_ms;
    DWORD paste_ms;
    Case test;
  };
  const Case selection{"a selection", true, &kLatinTyped, Hands::kAltFirst};
  const Case caret{"the caret behind the word", false, &kHebrewTyped, Hands::kAltFirst};
  for (const Slow& slow : {Slow{200, 0, selection}, Slow{200, 0, caret}, Slow{0, 200, selection},
                           Slow{0, 200, caret}, Slow{1500, 0, selection}, Slow{1500, 0, caret},
                           Slow{0, 1500, selection}, Slow{0, 1500, caret}}) {
    SCOPED_TRACE("the edit control sleeps " + std::to_string(slow.copy_ms) +
                 " ms before it copies and " + std::to_string(slow.paste_ms) +
                 " ms before it pastes - a user of this PC would see a busy program get "
                 "part of its text converted, or its own clipboard text pasted");
    standins::SetSlowness(slow.copy_ms, slow.paste_ms);
    RunCycle(target, slow.test, TheNuvrel(), nullptr, 0, false);
    if (IsSkipped()) break;
  }
  standins::StopSlowEditing();
}

// An application that answers its messages at once and reads the clipboard later, from
// another thread (a browser's page, a remote desktop): the edit control's Ctrl+V starts a
// worker thread that reads the clipboard 300 ms later, and the text read is inserted
// then. Nuvrel gives the clipboard back only after that read.
TEST_F(EndToEnd, ConvertsInAnEditorThatReadsTheClipboardLateOnAnotherThread) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  standins::StartLateReading(target.control, standins::LateReading{});
  SCOPED_TRACE(
      "the edit control reads the clipboard 300 ms after Ctrl+V on a worker thread - a user "
      "of this PC would see a browser or a remote desktop paste their own clipboard text "
      "over the selection");
  for (const Case& test :
       {Case{"a selection", true, &kLatinTyped, Hands::kAltFirst},
        Case{"the caret behind the word", false, &kHebrewTyped, Hands::kShiftFirst}}) {
    RunCycle(target, test, TheNuvrel(), nullptr, 0, false);
    if (IsSkipped()) break;
  }
  standins::StopLateReading();
}

// The user goes on typing right after the hotkey: " ok", a key every 120 ms, from D ms
// after the H went down, through SendInput as this program types (injected, like an
// on-screen keyboard's keys). Nuvrel holds those keys back while it converts and types
// them after it, so that they come behind the converted word, in order.
TEST_F(EndToEnd, KeysTypedOnAfterTheHotkeyComeAfterTheConversion) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  const wchar_t kUsersText[] = L"the user's own clipboard text, 42";
  struct Path {
    const char* name;
    const wchar_t* text;
    bool select_word;
    const wchar_t* converted;
  };
  const Path paths[] = {
      {"a selection", L"akuo", true, L"\x05E9\x05DC\x05D5\x05DD"},
      {"the caret behind the word", L"this is akuo", false, L"this is \x05E9\x05DC\x05D5\x05DD"},
  };
  for (const Path& path : paths) {
    for (const DWORD delay : {0u, 150u, 300u}) {
      SCOPED_TRACE(std::string(path.name) + ", \" ok\" typed from " + std::to_string(delay) +
                   " ms after the hotkey");
      const std::wstring text = path.text;
      const std::size_t word_start = text.size() - 4;
      ASSERT_TRUE(SetUpText(target, text, path.select_word, word_start, text.size()))
          << "the edit control does not take the text";
      std::string why;
      if (!PlaceClipboardText(kUsersText, why)) GTEST_SKIP() << why;
      const Foreground foreground = BringToForeground(target.top);
      if (!foreground.ok) GTEST_SKIP() << foreground.step;

      // The hotkey, let go at once, then the three keys, each held for 30 ms.
      struct Event {
        double at;
        WORD key;
        bool up;
      };
      std::vector<Event> events = {{0, VK_LMENU, false},  {30, VK_LSHIFT, false},
                                   {60, 'H', false},      {70, 'H', true},
                                   {75, VK_LSHIFT, true}, {80, VK_LMENU, true}};
      const WORD keys[] = {VK_SPACE, 'O', 'K'};
      for (int i = 0; i < 3; ++i) {
        const double down = 60 + std::max<double>(delay, 25) + 120.0 * i;
        events.push_back({down, keys[i], false});
        events.push_back({down + 30, keys[i], true});
      }
      std::sort(events.begin(), events.end(),
                [](const Event& a, const Event& b) { return a.at < b.at; });
      const LARGE_INTEGER start = Now();
      for (const Event& event : events) {
        while (ElapsedMs(start, Now()) < event.at) Pump(1);
        Key(event.key, event.up);
      }

      const std::wstring expected = std::wstring(path.converted) + L" ok";
      DWORD sequence = GetClipboardSequenceNumber();
      LARGE_INTEGER last_change = Now();
      const ULONGLONG deadline = GetTickCount64() + 4000;
      for (;;) {
        Pump(1);
        if (GetClipboardSequenceNumber() != sequence) {
          sequence = GetClipboardSequenceNumber();
          last_change = Now();
        }
        if (ElapsedMs(last_change, Now()) > 600 && TextOf(target) == expected) break;
        if (GetTickCount64() > deadline) break;
      }
      Pump(20);
      EXPECT_EQ(TextOf(target), expected)
          << "the text is " << Quoted(TextOf(target)) << ", not " << Quoted(expected)
          << " - a user of this PC who types on after Alt+Shift+H would lose or scramble text";
      const ClipboardRead clipboard = ReadClipboard();
      EXPECT_TRUE(clipboard.has_text && clipboard.text == kUsersText)
          << "the clipboard does not hold the user's text again"
          << (clipboard.readable ? "" : ": " + clipboard.why);
      EXPECT_EQ(KeysDown(), "") << "keys still down after the cycle";
      if (IsSkipped()) return;
    }
  }
}

// ------------------------------------------------------------------ the system's Notepad

struct WindowSearch {
  std::vector<HWND> found;
  const char* class_name;
};

std::vector<HWND> TopWindowsOfClass(const char* class_name) {
  WindowSearch search{{}, class_name};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* wanted = reinterpret_cast<WindowSearch*>(context);
        if (ClassOf(window) == wanted->class_name && IsWindowVisible(window))
          wanted->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Notepad's text area: "Edit" in the classic one, "RichEditD2DPT" in the newer one.
HWND TextAreaOf(HWND notepad, std::string& seen) {
  struct Search {
    HWND area;
    std::string* seen;
  } search{nullptr, &seen};
  EnumChildWindows(
      notepad,
      [](HWND child, LPARAM context) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(context);
        const std::string name = ClassOf(child);
        *wanted->seen += (wanted->seen->empty() ? "" : ", ") + name;
        if (name == "Edit" || name == "RichEditD2DPT") {
          wanted->area = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.area;
}

TEST_F(EndToEnd, ConvertsInTheSystemsNotepad) {
  WCHAR folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  std::wstring program = std::wstring(folder) + L"\\notepad.exe";
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GetWindowsDirectoryW(folder, MAX_PATH);
    program = std::wstring(folder) + L"\\notepad.exe";
  }
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this PC has no notepad.exe in the system folders";

  const std::vector<HWND> before = TopWindowsOfClass("Notepad");
  std::wstring command = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << "notepad.exe does not start, " << LastErrorText();
  WaitForInputIdle(process.hProcess, 5000);
  HWND notepad = nullptr;
  for (const ULONGLONG deadline = GetTickCount64() + 10000;
       notepad == nullptr && GetTickCount64() < deadline; Sleep(50)) {
    for (HWND window : TopWindowsOfClass("Notepad"))
      if (std::find(before.begin(), before.end(), window) == before.end()) notepad = window;
  }
  std::string seen;
  const HWND area = notepad != nullptr ? TextAreaOf(notepad, seen) : nullptr;
  DWORD notepad_process = 0;
  if (notepad != nullptr) GetWindowThreadProcessId(notepad, &notepad_process);

  std::string cannot;
  if (notepad == nullptr) {
    cannot =
        "Notepad opened no window of its own within 10 s (the newer Notepad may have "
        "opened a tab in a window that was open already)";
  } else if (area == nullptr) {
    cannot = "Notepad's text area was not found (its windows: " + seen + ")";
  } else if (!SetUpText({notepad, area, false}, L"probe", false, 0, 5)) {
    cannot = "Notepad's text area (" + ClassOf(area) + ") takes no text from another program";
  }
  if (cannot.empty()) {
    std::printf("[ NOTE     ] driving %s (text area of class \"%s\")\n", Utf8(program).c_str(),
                ClassOf(area).c_str());
    const Target target{notepad, area, false};
    for (const Case& test :
         {Case{"a selection", true, &kLatinTyped, Hands::kAltFirst},
          Case{"the caret behind the word", false, &kHebrewTyped, Hands::kShiftFirst}}) {
      RunCycle(target, test, TheNuvrel(), nullptr, 0, false);
      if (IsSkipped()) break;
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(area, EM_SETMODIFY, FALSE, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
  }
  // Closed without saving; ended only when it is the process started here and a
  // question keeps it open.
  if (notepad != nullptr) PostMessageW(notepad, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0 &&
      (notepad_process == 0 || notepad_process == process.dwProcessId))
    TerminateProcess(process.hProcess, 0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!cannot.empty()) GTEST_SKIP() << cannot;
}

// The user's clipboard holds more than text (a picture, files copied in Explorer): after
// a conversion every format is back, byte for byte.
// A format's bytes on the clipboard, as many as `expected` holds (a block may be larger
// than asked); empty when it is not there.
std::vector<BYTE> ClipboardBytes(UINT format, std::size_t expected) {
  std::string why;
  if (!contract::OpenClipboardWithin(2000, why)) {
    ADD_FAILURE() << "reading the clipboard back: " << why;
    return {};
  }
  std::vector<BYTE> bytes = standins::OpenBlockBytes(format, expected);
  CloseClipboard();
  return bytes;
}

TEST_F(EndToEnd, ConvertsWithAPictureAndFilesOnTheClipboardAndPutsThemBack) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  const std::vector<BYTE> picture = standins::PackedDib(100, 100);
  const std::vector<BYTE> files = standins::TwoFiles();
  // Beside the user's text, a picture and two files, as an image editor and Explorer
  // place them.
  const auto place = [&]() {
    std::string why;
    if (!contract::OpenClipboardWithin(2000, why)) {
      ADD_FAILURE() << "placing a picture and files: " << why;
      return false;
    }
    EmptyClipboard();
    const std::wstring text = kUsersClipboardText;
    const bool placed = standins::PlaceText(text) &&
                        PlaceClipboardBlock(CF_DIB, picture.data(), picture.size()) &&
                        PlaceClipboardBlock(CF_HDROP, files.data(), files.size());
    if (!placed) ADD_FAILURE() << "SetClipboardData failed, " << LastErrorText();
    CloseClipboard();
    return placed;
  };
  for (const Case& test :
       {Case{"a selection", true, &kLatinTyped, Hands::kAltFirst},
        Case{"the caret behind the word", false, &kHebrewTyped, Hands::kShiftFirst}}) {
    RunCycle(target, test, TheNuvrel(), place, 0, false);
    if (IsSkipped()) return;
    EXPECT_EQ(ClipboardBytes(CF_DIB, picture.size()), picture)
        << test.path << ": the picture did not come back as it was - a user of this PC would "
        << "lose the screenshot they had copied by converting a word";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP))
        << test.path << ": the picture is not offered as a bitmap again";
    EXPECT_EQ(ClipboardBytes(CF_HDROP, files.size()), files)
        << test.path << ": the files did not come back as they were - a user of this PC would "
        << "lose the files they had copied in Explorer";
  }
}

// Whether a rich edit control shows [from, to) in bold.
bool ShowsBold(HWND rich, std::size_t from, std::size_t to) {
  SendMessageW(rich, EM_SETSEL, from, static_cast<LPARAM>(to));
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  SendMessageW(rich, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  return (format.dwMask & CFM_BOLD) != 0 && (format.dwEffects & CFE_BOLD) != 0;
}

// The rich edit control's own copy of a line with a bold word (through OLE, as WordPad's),
// then a conversion in the edit control, then Ctrl+V in the rich edit control: the line
// comes with its bold word.
TEST_F(EndToEnd, ConvertsWithARichEditCopyOnTheClipboardThatPastesBackWithItsBold) {
  Editor editor;
  ASSERT_TRUE(editor.problem(true).empty()) << editor.problem(true);
  const HWND rich = editor.control(true);
  const bool ole = SUCCEEDED(OleInitialize(nullptr));
  // Its own text not bold: Wine's default font for it, System, is.
  CHARFORMAT2W normal{};
  normal.cbSize = sizeof normal;
  normal.dwMask = CFM_BOLD | CFM_WEIGHT;
  normal.wWeight = FW_NORMAL;
  SendMessageW(rich, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&normal));
  // The user's clipboard text, its "own" in bold.
  const std::wstring line = kUsersClipboardText;
  const std::size_t own = line.find(L"own");
  ASSERT_NE(own, std::wstring::npos);
  const std::string rtf = "{\\rtf1\\ansi the user's {\\b own} clipboard text, 42}";
  const UINT rich_text = RegisterClipboardFormatW(L"Rich Text Format");
  const auto copy = [&]() {
    SETTEXTEX how = {ST_DEFAULT, CP_ACP};
    SendMessageW(rich, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how),
                 reinterpret_cast<LPARAM>(rtf.c_str()));
    SendMessageW(rich, EM_SETSEL, 0, static_cast<LPARAM>(line.size()));
    SendMessageW(rich, WM_COPY, 0, 0);
    Pump(50);
    if (!IsClipboardFormatAvailable(rich_text)) {
      ADD_FAILURE() << "the rich edit control's copy placed no Rich Text Format";
      return false;
    }
    return true;
  };
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  RunCycle(target, Case{"a selection", true, &kLatinTyped, Hands::kAltFirst}, TheNuvrel(), copy, 0,
           false);
  if (!IsSkipped() && !HasFailure()) {
    SetFocus(rich);
    SendMessageW(rich, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    Key(VK_CONTROL, false);
    Key('V', false);
    Key('V', true);
    Key(VK_CONTROL, true);
    Pump(300);
    const std::size_t pasted = line.size();
    EXPECT_TRUE(ShowsBold(rich, pasted + own, pasted + own + 3) &&
                !ShowsBold(rich, pasted, pasted + 3))
        << "the line pasted back has lost its bold word - a user of this PC who converted a "
           "word between copying formatted text and pasting it would paste it plain";
  }
  if (ole) OleUninitialize();
}

// Right-to-left text, with nothing selected: the word before the caret in the text's
// order converts, whichever way the control's arrow keys move there, and nothing else;
// each row reports which word changed.
TEST_F(EndToEnd, ConvertsTheWordBeforeTheCaretInRightToLeftText) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_RIGHT;
  const HWND rtl_edit =
      CreateWindowExW(WS_EX_RTLREADING | WS_EX_RIGHT | WS_EX_LEFTSCROLLBAR, L"EDIT", L"", style, 0,
                      0, 540, 120, editor.frame(), nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(rtl_edit, nullptr) << "the right-to-left edit control was not created, "
                               << LastErrorText();
  ShowWindow(editor.control(false), SW_HIDE);
  const Target edit{editor.frame(), rtl_edit, true};
  for (const WordRow& row : kRightToLeftRows) {
    CheckTypedWord("an edit control in right-to-left reading order", edit, row);
    if (IsSkipped()) return;
  }
  DestroyWindow(rtl_edit);
  ShowWindow(editor.control(false), SW_SHOW);

  ASSERT_TRUE(editor.problem(true).empty()) << editor.problem(true);
  const Target rich{editor.frame(), editor.control(true), true};
  SetFocus(rich.control);
  if (CopyOfNothingChangesClipboard(rich) && UnderWine()) {
    std::printf(
        "[ NOTE     ] Wine's rich edit control copies an empty text for Ctrl+C with "
        "nothing selected: its right-to-left paragraph is not tried\n");
  } else {
    const auto right_to_left = [&rich] {
      PARAFORMAT2 format{};
      format.cbSize = sizeof format;
      format.dwMask = PFM_RTLPARA;
      format.wEffects = PFE_RTLPARA;
      SendMessageW(rich.control, EM_SETSEL, 0, -1);
      SendMessageW(rich.control, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
    };
    for (const WordRow& row : kRightToLeftRows) {
      CheckTypedWord("a rich edit control's right-to-left paragraph", rich, row, right_to_left);
      if (IsSkipped()) return;
    }
  }

  for (const wchar_t* kind : {L"textarea", L"div"}) {
    for (const wchar_t* dir : {L"rtl", L"auto"}) {
      for (const WordRow& row : kRightToLeftRows) {
        CheckTypedWordInEdge(kind, dir, row, UnderWine());
        if (IsSkipped()) return;
      }
    }
  }
  // A word processor's right-to-left paragraph, whose first word step takes its mark.
  for (const WordRow& row : kRightToLeftRows) {
    CheckTypedWordInWord(row, UnderWine());
    if (IsSkipped()) return;
  }
  // A chat box's lines, each a <p>: the break before the word copies as two line breaks.
  for (const wchar_t* dir : {L"ltr", L"auto"}) {
    for (const WordRow& row : kParagraphRows) {
      CheckTypedWordInEdge(L"p", dir, row, UnderWine());
      if (IsSkipped()) return;
    }
  }
}

// A spreadsheet's cells are not text: nothing is pasted over them.
TEST_F(EndToEnd, LeavesExcelsCellsAsTheyWere) { CheckCellsInExcel(UnderWine()); }

TEST_F(EndToEnd, ExitCommandEndsNuvrelWithCodeZeroAndFreesAltShiftH) {
  Nuvrel& nuvrel = TheNuvrel();
  DWORD code = 0;
  std::string why;
  const bool ended = EndThroughExit(nuvrel, code, why);
  nuvrel.not_running = "Nuvrel has been ended";
  ASSERT_TRUE(ended) << why << " - a user of this PC would choose Exit and find it still running";
  EXPECT_EQ(code, 0u) << "nuvrel.exe ended with exit code " << code;
  std::string taken;
  EXPECT_FALSE(HotkeyTaken(taken))
      << "Alt+Shift+H is still taken after Nuvrel ended (" << taken
      << ") - a user of this PC would find the combination unusable for other programs";
}

// ------------------------------------------------- a library planted beside nuvrel.exe

// The name planted. uxtheme.dll is not among the KnownDLLs that Windows 7 to 11 always take
// from their own folder; user32 and the version 6 common controls that Nuvrel's manifest
// asks for load it late, by name; and advisories on libraries planted beside programs run
// from the Downloads folder name it.
constexpr wchar_t kPlantedName[] = L"uxtheme.dll";
constexpr wchar_t kPlantedMark[] = L"planted-library-loaded.txt";

// Wine's loader takes its own builtin library even where a file of that name lies beside
// the program, so that the planted code would never run there. While this lives, Wine is
// told to prefer a native uxtheme.dll for programs named nuvrel.exe, as Windows would;
// whatever was there before is put back, and the keys it made are removed.
class NativeThemeLibraryUnderWine {
 public:
  NativeThemeLibraryUnderWine() {
    for (const wchar_t* path : kKeys) {
      HKEY key = nullptr;
      DWORD disposition = 0;
      const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &key, &disposition);
      if (status != ERROR_SUCCESS) {
        problem = "the key HKCU\\" + Utf8(path) + " cannot be made, " +
                  contract::ErrorText(static_cast<DWORD>(status));
        return;
      }
      if (disposition == REG_CREATED_NEW_KEY) made_.push_back(path);
      if (path == kKeys[2]) {
        DWORD size = sizeof before_;
        had_value_ = RegQueryValueExW(key, kValue, nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(before_), &size) == ERROR_SUCCESS;
        constexpr wchar_t kNativeFirst[] = L"native,builtin";
        if (RegSetValueExW(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeFirst),
                           sizeof kNativeFirst) != ERROR_SUCCESS)
          problem = "the override uxtheme=native,builtin cannot be set";
      }
      RegCloseKey(key);
    }
  }
  ~NativeThemeLibraryUnderWine() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeys[2], 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
      if (had_value_) {
        RegSetValueExW(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(before_),
                       static_cast<DWORD>((std::wcslen(before_) + 1) * sizeof(wchar_t)));
      } else {
        RegDeleteValueW(key, kValue);
      }
      RegCloseKey(key);
    }
    for (auto made = made_.rbegin(); made != made_.rend(); ++made)
      RegDeleteKeyW(HKEY_CURRENT_USER, *made);
  }
  NativeThemeLibraryUnderWine(const NativeThemeLibraryUnderWine&) = delete;
  NativeThemeLibraryUnderWine& operator=(const NativeThemeLibraryUnderWine&) = delete;

  std::string problem;

 private:
  static constexpr const wchar_t* kKeys[3] = {
      L"Software\\Wine\\AppDefaults", L"Software\\Wine\\AppDefaults\\nuvrel.exe",
      L"Software\\Wine\\AppDefaults\\nuvrel.exe\\DllOverrides"};
  static constexpr const wchar_t* kValue = L"uxtheme";
  std::vector<const wchar_t*> made_;
  bool had_value_ = false;
  wchar_t before_[128] = {};
};

// A folder of its own under %TEMP% with a copy of nuvrel.exe and the planted library,
// removed with whatever is in it once the copy has ended.
class PlantedFolder {
 public:
  PlantedFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path = std::wstring(temp) + L"nuvrel-planted-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(path.c_str(), nullptr);
  }
  ~PlantedFolder() {
    for (const wchar_t* name : {L"nuvrel.exe", kPlantedName, kPlantedMark})
      DeleteFileW((path + name).c_str());
    RemoveDirectoryW(path.c_str());
  }
  PlantedFolder(const PlantedFolder&) = delete;
  PlantedFolder& operator=(const PlantedFolder&) = delete;

  std::wstring path;
};

// Where a process took a library of that name from, or a sentence saying why that is
// not known.
std::string LoadedFrom(DWORD process, const wchar_t* library) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
  if (snapshot == INVALID_HANDLE_VALUE)
    return "(its modules cannot be listed, " + LastErrorText() + ")";
  std::string from = "nowhere (no module of that name in it)";
  MODULEENTRY32W module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32FirstW(snapshot, &module); more;
       more = Module32NextW(snapshot, &module)) {
    if (lstrcmpiW(module.szModule, library) == 0) {
      from = Utf8(module.szExePath);
      break;
    }
  }
  CloseHandle(snapshot);
  return from;
}

// The mark's text, the program that loaded the library; empty when there is no mark.
std::wstring MarkIn(const std::wstring& folder, bool& marked) {
  const HANDLE file = CreateFileW((folder + kPlantedMark).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  marked = file != INVALID_HANDLE_VALUE;
  if (!marked) return L"";
  wchar_t program[MAX_PATH] = {};
  DWORD got = 0;
  ReadFile(file, program, sizeof program - sizeof(wchar_t), &got, nullptr);
  CloseHandle(file);
  return program;
}

// Registered after EndToEnd, whose last test ends the kit's Nuvrel: this test starts a
// copy of its own, which the single-instance guard would refuse while that one runs.
// The copy lies in a folder of its own with the planted library beside it, as in a
// Downloads folder where a site dropped a file of that name; it starts and converts once,
// and the library must never have been loaded.
TEST(EndToEndPlantedLibrary, NuvrelNeverLoadsALibraryPlantedBesideIt) {
  const Nuvrel& kits = TheNuvrel();
  if (!kits.not_clean.empty()) GTEST_SKIP() << kits.not_clean;
  ASSERT_EQ(kits.process.hProcess, nullptr)
      << "the kit's Nuvrel still runs (see "
         "EndToEnd.ExitCommandEndsNuvrelWithCodeZeroAndFreesAltShiftH)";
  const HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, L"NuvrelMutex_v1");
  if (running != nullptr) {
    CloseHandle(running);
    GTEST_SKIP() << "this desktop is not clean: Nuvrel is already running; end it (right-click "
                    "its icon, choose Exit) and run the checks again";
  }

  PlantedFolder folder;
  ASSERT_TRUE(CopyFileW((OwnFolder() + L"nuvrel.exe").c_str(),
                        (folder.path + L"nuvrel.exe").c_str(), FALSE))
      << "nuvrel.exe cannot be copied to " << Utf8(folder.path) << ", " << LastErrorText();
  ASSERT_TRUE(CopyFileW((OwnFolder() + L"planted_library.dll").c_str(),
                        (folder.path + kPlantedName).c_str(), FALSE))
      << "planted_library.dll, one of the kit's files, cannot be copied beside it as "
      << Utf8(kPlantedName) << ", " << LastErrorText() << " (extract the whole zip)";
  std::unique_ptr<NativeThemeLibraryUnderWine> native;
  if (contract::RunningUnderWine()) {
    native = std::make_unique<NativeThemeLibraryUnderWine>();
    ASSERT_TRUE(native->problem.empty()) << native->problem;
  }

  Nuvrel planted;
  std::string from = "(never started)";
  [&] {
    StartNuvrel(folder.path + L"nuvrel.exe", planted);
    if (HasFatalFailure()) return;
    Editor editor;
    ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
    const Target target{editor.frame(), editor.control(false), true};
    SetFocus(target.control);
    RunCycle(target, kCases[0], planted, nullptr, 0, false);
    from = LoadedFrom(planted.process.dwProcessId, kPlantedName);
  }();
  DWORD code = 0;
  std::string why;
  if (planted.process.hProcess != nullptr) {
    EXPECT_TRUE(EndThroughExit(planted, code, why)) << "the copy of nuvrel.exe: " << why;
  }
  std::printf("[ NOTE     ] %s in the copy of nuvrel.exe came from %s\n",
              Utf8(kPlantedName).c_str(), from.c_str());
  RecordProperty("uxtheme_loaded_from", from);

  bool marked = false;
  const std::wstring loader = MarkIn(folder.path, marked);
  EXPECT_FALSE(marked) << "the " << Utf8(kPlantedName) << " planted beside a copy of nuvrel.exe in "
                       << Utf8(folder.path) << " was loaded into " << Quoted(loader)
                       << " - a file of that name dropped beside Nuvrel (in the Downloads "
                          "folder, say) would run inside it, with its keyboard hook and the "
                          "user's clipboard";
}

}  // namespace
