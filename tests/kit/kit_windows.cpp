// The windows the kit's tests type into (a window of ours with a menu bar, the edit and
// the rich edit control), and one press of the hotkey in such a window checked as its
// user would see it.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "contract/contract_support.h"
#include "kit/kit_support.h"
#include "standins/standins.h"

namespace kit {

using contract::LastErrorText;

namespace {

// Fixed text on both sides of the word, parted from it by a space, so that a conversion reaching
// too far shows. The word starts at offset 3.
const wchar_t kBefore[] = L"12 ";
const wchar_t kAfter[] = L" 34";

}  // namespace

// Differs from the typed and the converted words, so ClipboardInstead can tell which of them was
// left behind.
const wchar_t kUsersClipboardText[] = L"the user's own clipboard text, 42";

// One record for the whole program, made at the first call: EditorProc adds to it, and RunCycle
// empties it before the press and reads it afterwards.
Inbox& TheInbox() {
  static Inbox inbox;
  return inbox;
}

namespace {

// The editor's frame: records (and then refuses) every way into its menu bar, so that a
// case that opens it fails alone and the next one finds the window as it should be.
LRESULT CALLBACK EditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of this parameter itself, so they are masked off: 0xF103
      // still counts as SC_KEYMENU (0xF100).
      if ((wParam & 0xFFF0) == SC_KEYMENU) {
        TheInbox().menu_entries.push_back("WM_SYSCOMMAND SC_KEYMENU");
        // Not passing the message to DefWindowProcW is what keeps the menu from opening.
        return 0;
      }
      break;
    case WM_ENTERMENULOOP:
      TheInbox().menu_entries.push_back("WM_ENTERMENULOOP");
      break;
    case WM_INITMENU:
      TheInbox().menu_entries.push_back("WM_INITMENU");
      // Closes the menu that is about to open, so the window does not stay in its menu loop.
      EndMenu();
      break;
    case WM_SIZE: {
      // The edit control (id 1) gets the upper half and the rich edit (id 2) the lower: a height
      // of 240 gives 120 each. While the frame is being created neither exists yet, and the moves
      // just fail.
      const int height = HIWORD(lParam) / 2;
      MoveWindow(GetDlgItem(window, 1), 0, 0, LOWORD(lParam), height, TRUE);
      MoveWindow(GetDlgItem(window, 2), 0, height, LOWORD(lParam), height, TRUE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Problems are kept as text and not thrown: problem_ for the frame and the edit control,
// rich_problem_ for the rich edit alone, so the plain edit stays usable without the library.
Editor::Editor() {
  // Loading this library registers the class RICHEDIT50W, so it has to come before the control is
  // created and stay loaded as long as the control lives.
  rich_library_ = LoadLibraryW(L"Msftedit.dll");
  if (rich_library_ == nullptr) rich_problem_ = "Msftedit.dll does not load, " + LastErrorText();
  const HINSTANCE module = standins::RegisterWindowClass(L"NuvrelEndToEndEditor", EditorProc,
                                                         LoadCursorW(nullptr, IDC_IBEAM));
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 1, L"&Close");
  // The menu bar gives a stray Alt something to open. It belongs to the frame and is destroyed
  // with it.
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  frame_ = CreateWindowExW(0, L"NuvrelEndToEndEditor", L"Nuvrel end-to-end test",
                           WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 560, 300, nullptr, bar, module,
                           nullptr);
  if (frame_ == nullptr) {
    problem_ = "CreateWindowExW failed for the test window, " + LastErrorText();
    return;
  }
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL;
  // For a child window the menu argument carries its id, the one WM_SIZE looks up.
  edit_ = CreateWindowExW(0, L"EDIT", L"", style, 0, 0, 540, 120, frame_,
                          reinterpret_cast<HMENU>(1), module, nullptr);
  if (edit_ == nullptr) problem_ = "the edit control was not created, " + LastErrorText();
  if (rich_library_ != nullptr) {
    rich_ = CreateWindowExW(0, L"RICHEDIT50W", L"", style, 0, 120, 540, 120, frame_,
                            reinterpret_cast<HMENU>(2), module, nullptr);
    if (rich_ == nullptr)
      rich_problem_ = "the rich edit control (RICHEDIT50W) was not created, " + LastErrorText();
  }
  RECT area;
  GetClientRect(frame_, &area);
  // The WM_SIZE sent during the frame's creation came before the controls were there, so the
  // layout is run once more.
  SendMessageW(frame_, WM_SIZE, 0, MAKELPARAM(area.right, area.bottom));
  Pump(50);
}

// The window goes first and the library last, because the rich edit's own code lies in the library
// and must still be there while the control is destroyed.
Editor::~Editor() {
  if (frame_ != nullptr) DestroyWindow(frame_);
  Pump(20);
  if (rich_library_ != nullptr) FreeLibrary(rich_library_);
}

// ------------------------------------------------------------------------- a cycle

const Word kLatinTyped = {L"akuo", L"\u05E9\u05DC\u05D5\u05DD", "English keys to Hebrew"};
// The same keys read in the other layout, letter by letter: the Hebrew letters on the keys h, e,
// l, l, o.
const Word kHebrewTyped = {L"\u05D9\u05E7\u05DA\u05DA\u05DD", L"hello", "Hebrew keys to English"};

// Reads at most 511 characters. GetWindowTextW does not fetch a control's text from another
// process, so there WM_GETTEXT is sent, with a time limit. Dropping '\r' turns a control's "\r\n"
// into the "\n" the rows are written with.
std::wstring TextOf(const Target& target) {
  WCHAR buffer[512] = {};
  if (target.ours) {
    GetWindowTextW(target.control, buffer, 512);
  } else {
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(target.control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer),
                        SMTO_ABORTIFHUNG, 500, &copied);
  }
  std::wstring text(buffer);
  text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
  return text;
}

// True only if the control reads back just what was put in, so a control that refuses or alters
// the text is found before any key is sent.
bool SetUpText(const Target& target, const std::wstring& text, bool select_word,
               std::size_t word_start, std::size_t word_end) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(target.control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                      SMTO_ABORTIFHUNG, 1000, &ignored);
  // With the word at 3 to 7, a selection is sent as (3, 7) and a bare caret as (7, 7), right
  // behind the word.
  SendMessageTimeoutW(target.control, EM_SETSEL, select_word ? word_start : word_end,
                      static_cast<LPARAM>(word_end), SMTO_ABORTIFHUNG, 1000, &ignored);
  if (target.ours) Pump(20);
  return TextOf(target) == text;
}

// In a user's words, what the clipboard holds instead of the user's text.
std::string ClipboardInstead(const ClipboardRead& read, const Word& word) {
  // Asked only after the check has failed. The order matters: has_text and text say something only
  // once the read itself has worked.
  if (!read.readable) return "the clipboard cannot be read: " + read.why;
  if (!read.has_text) return "the clipboard holds no text: the user's clipboard text is gone";
  if (read.text == word.meant)
    return "the clipboard holds the conversion instead of the user's text";
  if (read.text == word.typed)
    return "the clipboard holds the copied word instead of the user's text";
  return "the clipboard holds another text (" + std::to_string(read.text.size()) +
         " code units), not the user's";
}

// Sets up text, clipboard and foreground, presses the hotkey once, waits, then checks what a user
// would notice: text, clipboard, keyboard layout, held keys, menu and further typing. A desktop
// that cannot be used skips the case; a wrong result fails it. Only a run in which every check
// held adds a time to nuvrel's lists, and only if `timed` is set.
void RunCycle(const Target& target, const Case& test, Nuvrel& nuvrel,
              const std::function<bool()>& before_hotkey, DWORD settle_ms, bool timed) {
  SCOPED_TRACE(std::string(test.path) + ", " + test.word->direction + ", hotkey pressed as " +
               Describe(test.hands) + ", " + Describe(test.release));
  const std::wstring typed = test.word->typed;
  const std::wstring before_text = kBefore + typed + kAfter;
  const std::size_t start = std::wcslen(kBefore);
  const std::wstring expected = kBefore + std::wstring(test.word->meant) + kAfter;
  // Two spaces in a row are right here: the one typed after the cycle and the one kAfter begins
  // with.
  const std::wstring typed_on =
      kBefore + std::wstring(test.word->meant) + L" " + std::wstring(kAfter);

  if (!SetUpText(target, before_text, test.select_word, start, start + typed.size())) {
    ADD_FAILURE() << "the " << ClassOf(target.control) << " control does not take the text "
                  << Quoted(before_text) << "; it holds " << Quoted(TextOf(target));
    return;
  }
  std::string why;
  if (!PlaceClipboardText(kUsersClipboardText, why)) {
    // A clipboard held open by another program says nothing about the hotkey, so it skips the
    // case; other problems count as failures.
    if (why.rfind("OpenClipboard failed", 0) == 0)
      GTEST_SKIP() << "this desktop is not clean: another program keeps the clipboard open: "
                   << why;
    ADD_FAILURE() << "the user's clipboard text could not be placed: " << why;
    return;
  }
  Pump(settle_ms);

  const Foreground foreground = BringToForeground(target.top);
  if (!foreground.ok) {
    GTEST_SKIP() << foreground.step;
  }
  if (foreground.step != "already in the foreground")
    std::printf("[ NOTE     ] foreground: won by %s\n", foreground.step.c_str());
  // An empty function is passed over. One that returns false ends the case here, with no failure
  // added by this function.
  if (before_hotkey && !before_hotkey()) return;
  // Whatever ran just now, the keys must go to the window under test.
  if (GetForegroundWindow() != target.top) {
    const Foreground again = BringToForeground(target.top);
    if (!again.ok) GTEST_SKIP() << again.step;
    std::printf("[ NOTE     ] foreground, again: won by %s\n", again.step.c_str());
  }
  // Emptied as late as this, so that menu entries caused by the preparation are not blamed on the
  // hotkey.
  TheInbox().menu_entries.clear();
  // Where Windows switches the input language on Alt+Shift, the hotkey must not.
  const DWORD editor_thread = GetWindowThreadProcessId(target.top, nullptr);
  const HKL layout_before = GetKeyboardLayout(editor_thread);

  // Taken before the press, so that the first copy cannot slip by unseen.
  DWORD sequence = GetClipboardSequenceNumber();
  const LARGE_INTEGER pressed = PressHotkey(test.hands, test.release);
  LARGE_INTEGER last_change = pressed;
  bool changed = false;
  // Waits for the cycle by watching only the text and the clipboard's sequence number
  // (opening the clipboard now would get in the way of Nuvrel's own steps): it is over
  // when the text is converted and the clipboard has been quiet for 600 ms. A busy
  // application's two slow copies take up to 3.5 s of it.
  const ULONGLONG deadline = GetTickCount64() + 6000;
  for (;;) {
    if (target.ours) {
      Pump(1);
    } else {
      Sleep(1);
    }
    const DWORD now_sequence = GetClipboardSequenceNumber();
    if (now_sequence != sequence) {
      sequence = now_sequence;
      last_change = Now();
      changed = true;
    }
    const bool quiet = ElapsedMs(last_change, Now()) > 600;
    // Without `changed` the loop could end on silence alone; without the text test it could end
    // between two slow steps of the cycle.
    if (quiet && changed && TextOf(target) == expected) break;
    if (GetTickCount64() > deadline) break;
  }
  if (target.ours) Pump(20);

  // Each check clears this flag and goes on, so one run reports everything that went wrong.
  bool right = true;
  const std::wstring after = TextOf(target);
  if (after != expected) {
    right = false;
    DWORD selection_start = 0;
    DWORD selection_end = 0;
    SendMessageTimeoutW(target.control, EM_GETSEL, reinterpret_cast<WPARAM>(&selection_start),
                        reinterpret_cast<LPARAM>(&selection_end), SMTO_ABORTIFHUNG, 500, nullptr);
    // The reason is given only if the text is just as it was: `changed` tells a copy without a
    // paste from no copy at all.
    ADD_FAILURE() << "the text is " << Quoted(after) << " (selected: " << selection_start << " to "
                  << selection_end << "), not " << Quoted(expected)
                  << (after == before_text ? (changed ? ": nothing was pasted"
                                                      : ": Nuvrel copied nothing (the clipboard "
                                                        "never changed), so nothing converted")
                                           : "")
                  << " - a user of this PC would see Alt+Shift+H leave the text wrong";
  }
  const ClipboardRead clipboard = ReadClipboard();
  if (!(clipboard.has_text && clipboard.text == kUsersClipboardText)) {
    right = false;
    ADD_FAILURE() << ClipboardInstead(clipboard, *test.word)
                  << " - a user of this PC would lose what they had copied";
  }
  const HKL layout_after = GetKeyboardLayout(editor_thread);
  if (layout_after != layout_before) {
    right = false;
    std::printf("[ NOTE     ] the editor's keyboard layout: %p before the hotkey, %p after\n",
                static_cast<void*>(layout_before), static_cast<void*>(layout_after));
    ADD_FAILURE() << "the editor's keyboard layout changed during the cycle - a user of this PC "
                     "would find the input language switched by Alt+Shift+H";
  }
  const std::string down = KeysDown();
  if (!down.empty()) {
    right = false;
    ADD_FAILURE() << "still down after the cycle: " << down
                  << " - a user of this PC would find that key held: the keys typed next "
                     "run shortcuts";
  }
  if (!TheInbox().menu_entries.empty()) {
    right = false;
    std::string entries;
    for (const std::string& entry : TheInbox().menu_entries) entries += " " + entry;
    ADD_FAILURE() << "the window entered its menu bar (" << entries
                  << " ) - a user of this PC would see the menu take the keys typed next";
  }
  // Menu mode is asked of the thread itself, as a second sign beside the messages EditorProc
  // records.
  if (target.ours) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(target.top, nullptr), &info) &&
        (info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE)) != 0) {
      right = false;
      ADD_FAILURE() << "the program is in menu mode after the cycle - a user of this PC would "
                       "see the menu take the keys typed next";
    }
  }

  // Typing goes on into the text, at the caret behind the conversion.
  if (after == expected) {
    // Only after a right conversion, as otherwise the text could not become typed_on in any case.
    const Foreground again = BringToForeground(target.top);
    if (!again.ok) GTEST_SKIP() << again.step;
    Key(VK_SPACE, false);
    Pump(20);
    Key(VK_SPACE, true);
    const ULONGLONG typed_deadline = GetTickCount64() + 2000;
    while (TextOf(target) != typed_on && GetTickCount64() < typed_deadline) Pump(5);
    if (TextOf(target) != typed_on) {
      right = false;
      ADD_FAILURE() << "a space typed after the cycle gave " << Quoted(TextOf(target)) << ", not "
                    << Quoted(typed_on)
                    << " - a user of this PC would see the keys typed next go elsewhere";
    }
  }
  if (!right) return;
  if (!timed) return;
  // Counts up to the last clipboard change, not to the end of the wait: with changes 120 ms and
  // 480 ms after the press, the loop runs on past 1080 ms but 480 is recorded.
  const double ms = ElapsedMs(pressed, last_change);
  std::printf("[ CYCLE    ] %s, %s, %s: clipboard text back %.0f ms after the hotkey\n", test.path,
              test.word->direction, Describe(test.hands), ms);
  (test.select_word ? nuvrel.selection_ms : nuvrel.previous_word_ms).push_back(ms);
}

// Six of the twelve combinations of mode, word and hands: each way of pressing is tried once with
// a selection and once with a bare caret, and meets both words.
const Case kCases[6] = {
    {"a selection", true, &kLatinTyped, Hands::kAltFirst},
    {"the caret behind the word", false, &kHebrewTyped, Hands::kAltFirst},
    {"a selection", true, &kHebrewTyped, Hands::kShiftFirst},
    {"the caret behind the word", false, &kLatinTyped, Hands::kShiftFirst},
    {"a selection", true, &kLatinTyped, Hands::kRightShift},
    {"the caret behind the word", false, &kHebrewTyped, Hands::kRightShift},
};

}  // namespace kit
