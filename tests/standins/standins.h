// Stand-ins for the other programs that Nuvrel meets, shared by the check kit's tests, the
// end-to-end helper under Wine, the harness's stand-in for Nuvrel and the platform contract
// tests: one source a stand-in, no test framework in any. Each side keeps only how it
// drives them (the kit from its own test windows, the helper from its commands).
//
// A new stand-in goes in a source of its own, declared in a section of its own below and
// listed in tests/standins/CMakeLists.txt.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows_api.h"

namespace standins {

// ------------------------------------------------------------ pictures.cpp (both builds)

// The size of a BITMAPINFOHEADER, the header of a packed DIB.
constexpr std::size_t kDibHeaderBytes = 40;

// A packed DIB of width x height pixels, 32 bits each, a header and then the pixels, no
// two neighbouring bytes alike.
std::vector<BYTE> PackedDib(LONG width, LONG height);

// Files as a file manager copies them: a DROPFILES header for wide names, then each name
// NUL-ended and one NUL more.
std::vector<BYTE> FileList(const std::vector<std::u16string>& names);
// Two files of a user's: a report and a photo.
std::vector<BYTE> TwoFiles();

// An "HTML Format" block as a browser or a spreadsheet places it: the header with the
// byte offsets (these digits, no NUL counted), then the page with `fragment` between its
// comments.
std::string HtmlFormat(const std::string& fragment);

// ------------------------------------------------------------ key_hook.cpp (both builds)

// A key event as a low-level keyboard hook saw it.
struct SeenKey {
  DWORD key;
  DWORD scan_code;
  DWORD flags;
  ULONG_PTR extra_info;
  DWORD time;  // the event's time stamp, in the tick count's milliseconds
};

// Whether the hook records (or swallows) an event.
using KeyTest = bool (*)(const KBDLLHOOKSTRUCT& event);

// A WH_KEYBOARD_LL hook on a thread of its own with its own message loop, as the key guard
// installs it, so that no other thread's work ever delays a key. One at a time.
struct KeyHookStart {
  bool started = false;
  std::string why;  // what failed, with the platform's error code
};
KeyHookStart StartKeyHook(KeyTest records, KeyTest swallows = nullptr, DWORD patience_ms = 2000);
// Ends the hook and its thread; false when the thread did not end within the patience.
bool StopKeyHook(DWORD patience_ms = 2000);
bool KeyHookRunning();
// The events recorded so far, in order.
std::vector<SeenKey> KeysSeen();
void ForgetKeysSeen();
// The recorded events once `count` have come, or all there are after `patience_ms`.
std::vector<SeenKey> KeysSeenOnce(std::size_t count, DWORD patience_ms);
// Runs `work` on the hook's thread, between two of its messages; false when it did not
// run within the patience.
bool RunOnHookThread(void (*work)(), DWORD patience_ms = 2000);

#ifdef _WIN32

// ------------------------------------------------------------------------- key_log.cpp

// The mark the harness's stand-in for Nuvrel puts on the keys it sends.
constexpr ULONG_PTR kStandInKeyMark = 0x5374616E;  // "Stan"

// From now on the key hook records every key that Nuvrel sends (as Nuvrel itself tells
// its keys, the replay's last one too) or the harness's stand-in for it; with `every`, all
// keys, whoever sent them (a program's SendInput carries LLKHF_INJECTED and its mark).
KeyHookStart StartKeyLog(bool every = false);
// Whether a key carries Nuvrel's mark or its stand-in's.
bool SentByNuvrelOrItsStandIn(const SeenKey& key);
// The keys recorded; ends the record.
std::vector<SeenKey> EndKeyLog();

// ---------------------------------------------------------------- clipboard_blocks.cpp

// Opens the clipboard for `owner` (null: for none), trying again for `patience_ms`.
bool OpenClipboardWithin(HWND owner, DWORD patience_ms);
// Places a text as CF_UNICODETEXT, with its NUL, on the clipboard this thread has open.
bool PlaceText(const std::wstring& text);
// Places the two marks by which editors tell a copy of the caret's line ("MSDEVLineSelect"
// and "VisualStudioEditorOperationsLineCutCopyClipboardTag") on the clipboard this thread
// has open, beside what is there.
void PlaceLineMarks();
// The Unicode text of the clipboard this thread has open, up to its first NUL or its
// block's end; false when there is none.
bool ReadOpenText(std::wstring& text);
// The first `most` bytes of a format's block on the clipboard this thread has open (a
// block may be larger than asked); empty when it is not there.
std::vector<BYTE> OpenBlockBytes(UINT format, std::size_t most);

// ------------------------------------------------------------------------ subclass.cpp

// Registers a window class of this program's (again: harmlessly refused), `name` living on
// as long as the class; gives the module to create its windows with.
HINSTANCE RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HCURSOR cursor = nullptr);

// A window's whole text (a window of this thread's, or one that answers at once).
std::wstring WindowText(HWND window);

// An Edit control's own procedure, replaced by a stand-in's for as long as it lives.
class Subclassed {
 public:
  Subclassed() = default;
  Subclassed(HWND window, WNDPROC procedure);
  ~Subclassed();
  Subclassed(const Subclassed&) = delete;
  Subclassed& operator=(const Subclassed&) = delete;
  // Hands the control over from `other`, which then holds none.
  Subclassed& operator=(Subclassed&& other) noexcept;

  // What the control did before: every message the stand-in does not take goes here.
  LRESULT Original(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;
  bool active() const { return original_ != nullptr; }

 private:
  void PutBack();

  HWND window_ = nullptr;
  WNDPROC original_ = nullptr;
};

// ----------------------------------------------------------------------- line_copy.cpp

// While it runs, an Edit control copies its whole text and a line end on Ctrl+C with
// nothing selected, marked as editors mark such a copy ("MSDEVLineSelect" and
// "VisualStudioEditorOperationsLineCutCopyClipboardTag", as Notepad++ and Visual Studio
// place them); a selection it copies as before, unmarked. `marks_later_ms` < 0: the marks
// go in the opening that places the text; 0: in a second opening once the control's
// thread is back in its message loop; more: that long after the text, on a timer. One
// control at a time, on the thread that calls this.
void StartLineCopying(HWND edit, long marks_later_ms = -1);
void StopLineCopying();
// The marked line copies made since the start.
unsigned LineCopies();

// ----------------------------------------------------------------------- edit_steps.cpp

// The performance counter's time, in milliseconds.
double MillisecondsNow();

// What a test editor's thread did and when, for an end-to-end row's failure message: which of the
// cycle's waits ended on what. Written by the editor's thread, read by the agent's.
// Kinds: k a key press the control took (the virtual key, and the Shift, Ctrl and Alt
// the thread's key state had then: 1, 2 and 4), C and c a copy begun and done (the
// clipboard's sequence number then: never the text), P and p a paste, N a WM_NULL
// answered.
struct EditorSteps {
  struct Step {
    double at;
    wchar_t kind;
    unsigned value;
  };
  static constexpr int kLimit = 256;
  Step steps[kLimit];
  std::atomic<int> count{0};
  std::atomic<double> start{0};
};
// Forgets the steps; times count from now.
void RestartSteps(EditorSteps& log);
void NoteStep(EditorSteps& log, wchar_t kind, unsigned value = 0);
// A key press, with the modifiers the thread's key state holds.
void NoteKeyStep(EditorSteps& log, WPARAM key);
// The steps as KIND[VALUE]@MS, joined by commas (k: VK in hexadecimal, then /modifiers).
std::wstring StepsText(const EditorSteps& log);

// ----------------------------------------------------------------------- slow_edit.cpp

// While it runs, an Edit control sleeps before it acts on WM_COPY and on WM_PASTE, as an
// application does that saves or checks the spelling there: its thread is out of its
// message loop meanwhile, for the delays last set (none at first), which may change from
// any thread. One control at a time.
void StartSlowEditing(HWND edit);
void SetSlowness(DWORD copy_ms, DWORD paste_ms);
void StopSlowEditing();
// Its key presses, WM_NULLs, copies and pastes since the start (or since the log was
// restarted); its frame window notes the WM_NULLs it answers there too.
EditorSteps& SlowEditingSteps();

// --------------------------------------------------------------------- late_reader.cpp

// While it runs, an Edit control's paste (WM_PASTE, sent by Ctrl+V) returns at once and a
// worker thread reads the clipboard `read_ms` later, as a browser does for a page or a
// remote desktop for the other computer; the text read is inserted at the selection then.
struct LateReading {
  long read_ms = 300;        // negative: Ctrl+V does nothing
  bool with_window = false;  // the worker opens the clipboard for a window of its own
  // The worker waits (3 s at the most) for the clipboard's next change after its read,
  // before the text is inserted, and notes how long it took (the restore after the read).
  bool waits_for_restore = false;
};
void StartLateReading(HWND edit, const LateReading& reading);
void StopLateReading();
// How many late reads have been inserted since the start.
unsigned LateReads();
// From the last read to the clipboard's next change, in ms; -1: none seen (or not waited).
double RestoreAfterLateRead();
// Its key presses, Ctrl+V (P) and the late read's insertion (p) since the start.
const EditorSteps& LateReadingSteps();

// ---------------------------------------------------------------------------- grid.cpp

// A spreadsheet's grid, on the thread that opens it: an Edit control showing the cells'
// values, tab-separated, in a frame of its own. With no cell being typed into, Ctrl+C
// copies all the cells (tabs between them, a CRLF behind) beside the formats of the
// program it stands in for, Ctrl+V sets the cells from the text pasted, and the arrows
// move the cell cursor, its text unchanged. A cell being typed into copies its selected
// text as any field does, until Ctrl+Shift+Left or Right ends the entry (the cell takes
// the text) and widens the range. One grid at a time.

// Opens the grid (replacing any earlier one), shown but not brought to the front; 0, or
// the platform's error code when its windows could not be created.
DWORD OpenGrid();
// What the grid stands in for (`source`: excel, calc, sheets, sheets-large; html: a page
// with no spreadsheet's mark), its cells (tab- or line-separated values) and whether the
// last cell is being typed into (its text shown, the caret behind it); the counts restart.
void SetGrid(const std::wstring& source, const std::wstring& cells, bool entering);
void CloseGrid();
// Null when no grid is open.
HWND GridFrame();
HWND GridEdit();
struct GridSeen {
  std::wstring cells;  // tab-separated; while typing into a cell, the field's text
  bool entering = false;
  unsigned copies = 0;  // of the cells, since SetGrid
  unsigned pastes = 0;
  unsigned moves_after_copy = 0;  // of the cell cursor, since the last copy
};
GridSeen SeeGrid();
// Leaves an Office copy of a cell on the clipboard, owned by the grid's frame: its text,
// HTML and the grid's formats as data, and "Embed Source" (a whole workbook) offered,
// rendered on request in 3 s; 0, or the platform's error code when the clipboard could not
// be opened.
DWORD LeaveOfficeCopy();
// How often "Embed Source" was rendered since the last LeaveOfficeCopy.
unsigned EmbedRenders();

// ---------------------------------------------------------------- clipboard_viewer.cpp

// A hidden top-level window on a thread of its own that is told of every clipboard change
// and calls `on_change` with itself, as clipboard histories and remote-desktop clipboards
// do. One at a time.
bool StartClipboardListener(void (*on_change)(HWND listener), std::string& why);
void StopClipboardListener();
// Opens the clipboard for `listener` as a viewer does on a change, reads its text (an
// offered text is rendered by its owner then), hands it to `note` with the clipboard still
// open (without `note`, it reads and lets be), and keeps it open `hold_ms`; false when it
// could not open it within a second.
bool ViewClipboard(HWND listener, DWORD hold_ms, void (*note)(const std::wstring& text) = nullptr);

#endif  // _WIN32

}  // namespace standins
