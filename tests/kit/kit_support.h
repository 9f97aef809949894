// What the kit's end-to-end tests drive, by what it drives: the desktop (text, clipboard,
// screen, keys, foreground; kit_desktop.cpp), the Nuvrel they start (kit_nuvrel.cpp), and
// the windows typed into with one checked press of the hotkey (kit_windows.cpp). The
// tests themselves are in end_to_end_test.cpp.
#pragma once

// windows.h first: the other platform headers build on it.
// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kit {

constexpr DWORD kSelectionWaits = 340;
constexpr DWORD kPreviousWordWaits = 500;

// ------------------------------------------------------------------------------ text

std::string Utf8(const std::wstring& text);
std::string Quoted(const std::wstring& text);
std::string ClassOf(HWND window);
double ElapsedMs(LARGE_INTEGER from, LARGE_INTEGER to);
LARGE_INTEGER Now();

// Handles this thread's messages for `milliseconds`: the test windows live on this
// thread, so they act on keys and on the clipboard only while it pumps.
void Pump(DWORD milliseconds);

// ------------------------------------------------------------------------- clipboard

// The clipboard's Unicode text; `readable` false when it could not be opened within
// 2 s (`why` then says who holds it).
struct ClipboardRead {
  bool readable = false;
  bool has_text = false;
  std::wstring text;
  std::string why;
};

ClipboardRead ReadClipboard();
bool PlaceClipboardText(const std::wstring& text, std::string& why);

// --------------------------------------------------------------------- screenshots

// Saves the whole screen as a 32-bit BMP file.
bool SaveScreen(const std::wstring& path);

// ---------------------------------------------------------------------------- keys

// One key event through SendInput, with its scan code; a refusal fails the test.
void Key(WORD key, bool up);

// How the user's hands press Alt+Shift+H.
enum class Hands { kAltFirst, kShiftFirst, kRightShift };

const char* Describe(Hands hands);

// The order the hands let go of it: H, then the reverse of the press; H, then in the
// press order; or both modifiers while H is still down, H last.
enum class Release { kReverse, kPressOrder, kModifiersFirst };

const char* Describe(Release release);

// How long a hand holds the chord's H: Nuvrel's cycle has started when its keys come up.
constexpr DWORD kChordHoldMs = 150;

// Presses and lets go of Alt+Shift+H one key at a time, with short pauses as a hand
// makes them, H held kChordHoldMs, pumping meanwhile. Returns the moment the H went down.
LARGE_INTEGER PressHotkey(Hands hands, Release release = Release::kReverse);

// The keys still down, or empty.
std::string KeysDown();

// -------------------------------------------------------------------- foreground

// Brings `window` to the foreground, escalating step by step, and says which step won,
// or (`ok` false) what kept it from the foreground.
struct Foreground {
  bool ok = false;
  std::string step;
};

bool IsForeground(HWND window, DWORD within_ms);
Foreground BringToForeground(HWND window);

// -------------------------------------------------------------------- Nuvrel itself

std::wstring OwnFolder();

// The SHA-256 of a file, in lower-case hex, or a sentence saying why there is none.
std::string Sha256OfFile(const std::wstring& path);

// Whether another registration holds Alt+Shift+H now (probed by trying to take it).
bool HotkeyTaken(std::string& why);

HWND NuvrelWindow();

// A message box that a process shows, or null.
HWND BoxOf(DWORD process);

// The one Nuvrel of these tests, started by the first test and ended by the last.
struct Nuvrel {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
  std::string not_clean;  // why the desktop does not allow the tests
  // Why Nuvrel is not there to be tested.
  std::string not_running =
      "Nuvrel was not started (EndToEndStart.NuvrelStartsAndTakesAltShiftH did not run)";
  std::vector<double> selection_ms;
  std::vector<double> previous_word_ms;
};

Nuvrel& TheNuvrel();

// Starts `program` as a user's double-click would and waits until its window is there and
// it holds Alt+Shift+H; a start that goes otherwise fails the test, saying what a user
// would see.
void StartNuvrel(const std::wstring& program, Nuvrel& nuvrel);

// Ends our Nuvrel through its Exit command, forcing it after 5 s; says whether the command
// ended it, with its exit code, or (`why`) what happened instead.
bool EndThroughExit(Nuvrel& nuvrel, DWORD& exit_code, std::string& why);

double Median(std::vector<double> values);
void ReportTimes(const char* path, const std::vector<double>& times, DWORD waits);

// ------------------------------------------------------------------ windows to type in

// The ways into the editor's menu bar that it saw since the last clear.
struct Inbox {
  std::vector<std::string> menu_entries;
};

Inbox& TheInbox();

// A window of ours with a menu bar and the two controls to type into.
class Editor {
 public:
  Editor();
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  HWND frame() const { return frame_; }
  HWND control(bool rich) const { return rich ? rich_ : edit_; }
  const std::string& problem(bool rich) const {
    return problem_.empty() && rich ? rich_problem_ : problem_;
  }

 private:
  HMODULE rich_library_ = nullptr;
  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
  HWND rich_ = nullptr;
  std::string problem_;
  std::string rich_problem_;
};

// ------------------------------------------------------------------------- a cycle

struct Word {
  const wchar_t* typed;
  const wchar_t* meant;
  const char* direction;
};

extern const Word kLatinTyped;
extern const Word kHebrewTyped;
// The text that RunCycle puts on the clipboard before the hotkey, and expects back.
extern const wchar_t kUsersClipboardText[];

// How to reach the text of the window typed into: our own control (pumped on this
// thread) or another program's (asked with a time limit).
struct Target {
  HWND top;
  HWND control;
  bool ours;
};

std::wstring TextOf(const Target& target);
bool SetUpText(const Target& target, const std::wstring& text, bool select_word,
               std::size_t word_start, std::size_t word_end);

struct Case {
  const char* path;  // "a selection" or "the caret behind the word"
  bool select_word;
  const Word* word;
  Hands hands;
  Release release = Release::kReverse;
};

// One press of the hotkey, checked as its user would see it. A timed cycle that went
// right records the time from the H key going down to the last clipboard change (the
// user's text coming back). Skips the test when the foreground is refused.
void RunCycle(const Target& target, const Case& test, Nuvrel& nuvrel,
              const std::function<bool()>& before_hotkey = nullptr, DWORD settle_ms = 0,
              bool timed = true);

// Both paths, both directions, the three ways of pressing the hotkey.
extern const Case kCases[6];

// ------------------------------------------------ the word before the caret, right to left

// A text with the caret in it and nothing selected, and the text with the word before the
// caret converted (what the user meant) and with the word after it converted (what must
// not happen; null: there is none).
struct WordRow {
  const char* name;
  const wchar_t* text;
  std::size_t caret;
  const wchar_t* before_converted;
  const wchar_t* after_converted;
};

extern const WordRow kRightToLeftRows[2];
// Lines of <p> elements, whose breaks a browser copies as two line breaks.
extern const WordRow kParagraphRows[2];

// One press of the hotkey with the caret in the row's text, `after_text` run once the text
// is in (to make its paragraph right to left); expects the word before the caret converted,
// nothing else changed and the user's clipboard text back, and reports which word changed.
// kit_typed_word.cpp.
void CheckTypedWord(const char* where, const Target& target, const WordRow& row,
                    const std::function<void()>& after_text = nullptr);

// The same in Microsoft Edge, in a local page with one field: a "textarea" or a "div" made
// contenteditable, or such a "div" holding the lines as <p> elements ("p"), with the `dir`
// given. Skipped where Edge is not installed (under Wine
// only noted, as the release check counts no skip).
void CheckTypedWordInEdge(const wchar_t* kind, const wchar_t* dir, const WordRow& row,
                          bool under_wine);

// The same in Microsoft Word, started through its object model, in a new document of one
// right-to-left paragraph. Skipped where Word is not installed (under Wine only noted).
void CheckTypedWordInWord(const WordRow& row, bool under_wine);

// Excel, driven through its object model: a cell holding a formula with the cell cursor
// on it, a range of three selected, and a cell being typed into (ended with Enter before
// the sheet is read). Alt+Shift+H leaves every formula as it was and the user's clipboard
// text back. A note under Wine, a skip elsewhere, where Excel is not installed.
void CheckCellsInExcel(bool under_wine);

}  // namespace kit
