// The simulated platform's control surface: what tests use to set the scene, inject
// faults and observe what the program did. Host build only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_types.h"

namespace sim {

// Puts the whole simulated platform back to its starting state: clock at 0, empty
// clipboard, no records, no faults, the default editor as the foreground application.
void Reset();

// ---- Simulated clock --------------------------------------------------------------
// Time passes only when the program sleeps or waits for a message; scheduled actions
// run when the clock reaches their time, in time order (ties in scheduling order).
std::uint64_t Now();
void At(std::uint64_t time_ms, std::function<void()> action);
void After(std::uint64_t delay_ms, std::function<void()> action);
// Advances the clock to `time_ms`, running every action due until then.
void AdvanceTo(std::uint64_t time_ms);
// Advances the clock to the next scheduled action and runs all that are due then.
// False when nothing is scheduled.
bool RunNextScheduled();

// ---- Records ----------------------------------------------------------------------
struct InputBatch {
  std::uint64_t time;
  std::vector<INPUT> events;
  int record_size;
};
const std::vector<InputBatch>& InputBatches();
const std::vector<std::uint64_t>& SleepDurations();

struct Beep {
  std::uint64_t time;
  UINT type;
};
const std::vector<Beep>& Beeps();

// Every platform call the program made, in order ("OpenClipboard", "Sleep 40", ...).
const std::vector<std::string>& Trace();

// Misuses of the platform that the real one would punish (a block freed after the
// system took it, the clipboard left open across a wait or a keystroke, ...).
const std::vector<std::string>& Violations();

// ---- Clipboard --------------------------------------------------------------------
// The clipboard as another program changes it: opens, empties, places, closes.
struct ClipboardItem {
  UINT format;
  std::vector<BYTE> bytes;
};
// The items' bytes are handed over, not copied. An item's format says what its data is:
// a bitmap (CF_BITMAP: the bytes are its packed DIB), an enhanced metafile
// (CF_ENHMETAFILE: its records), another GDI object (CF_PALETTE, the GDI object range)
// or, for every other format, a memory block.
void OtherProgramSetsClipboard(std::vector<ClipboardItem> items);
void OtherProgramSetsClipboardText(const std::u16string& text);
// ... and owns what it placed with its window (OtherProgramOwnerWindow, of a process of
// its own, answering its messages), as a program that copies normally does; an empty
// list empties the clipboard, as a password manager does on its timer.
void OtherProgramSetsClipboardAsOwner(std::vector<ClipboardItem> items);
// Raw bytes of a Unicode-text block, for texts whose block has no terminator.
ClipboardItem TextItem(const std::u16string& text, bool with_terminator = true);
ClipboardItem PictureItem();
// A device-independent bitmap of `width` x `height` pixels, 32 bits each, with a 40-byte
// header (CF_DIB; `bytes` of pixels when given, else the rows' size): or the same as a
// bitmap handle (CF_BITMAP).
ClipboardItem DibItem(int width, int height, std::size_t pixel_bytes = 0);
ClipboardItem BitmapItem(int width, int height);
// A block in the registered format `name` (registered for another program).
ClipboardItem RegisteredItem(const std::u16string& name, std::vector<BYTE> bytes);
// The bytes of a format placed on the clipboard (of a bitmap, its packed DIB; of a
// metafile, its records); nothing when it is not there.
std::optional<std::vector<BYTE>> ClipboardBytes(UINT format);
// What EnumClipboardFormats gives: the formats placed, then those synthesized.
std::vector<UINT> ClipboardOffers();
// The format another program placed renders only on request: the first GetClipboardData
// of it takes `render_ms` of simulated time (the program holds the clipboard open
// meanwhile); or it cannot be rendered at all, and GetClipboardData gives null.
void OtherProgramRendersOnRequest(UINT format, std::uint64_t render_ms);
void OtherProgramCannotRender(UINT format);
// How many global blocks the program locked (and so could write into) and freed with a
// byte other than 0 still in them.
int UnwipedGlobalFrees();

// The clipboard as it stands: formats in the order placed; the text up to its first
// NUL within its block, or nothing when there is no Unicode text.
std::vector<UINT> ClipboardFormats();
std::optional<std::u16string> ClipboardText();
DWORD ClipboardSequence();
void SetClipboardSequence(DWORD value);
bool ClipboardIsOpen();
// Another program opens the clipboard and keeps it open until released.
void OtherProgramHoldsClipboard(bool holds);
// ... from now until `duration_ms` later; false (and no hold) when the clipboard is
// already open, as another program's OpenClipboard would fail then.
bool OtherProgramHoldsClipboardFor(std::uint64_t duration_ms);

// Registered formats: RegisterClipboardFormatW gives one identifier per name (letter
// case aside), from 0xC000 up. The identifier registered for `name` (0: none), and the
// name of a registered format (empty: none).
UINT RegisteredClipboardFormat(const std::u16string& name);
std::u16string RegisteredClipboardFormatName(UINT format);

// Every completed change of the clipboard (the changer has closed it), with what a
// listener that reads it at once finds there.
struct ClipboardChange {
  std::uint64_t time;
  std::vector<ClipboardItem> items;
};
const std::vector<ClipboardChange>& ClipboardChanges();

// From now on a clipboard viewer (a clipboard history or manager) runs: `read_after_ms`
// after every completed change it opens the clipboard, reads it and keeps it open for
// `hold_ms`; when the clipboard is held at that moment it tries again every millisecond,
// for up to a second.
void ClipboardViewerHolds(std::uint64_t hold_ms, std::uint64_t read_after_ms = 1);
// How many times the viewer has read the clipboard.
int ClipboardViewerReads();

// Formats rendered on request (sim_clipboard_render.cpp): whether `format` is offered
// and not rendered yet; and another program reading the text (with its window `reader`,
// or none), which has an offered text rendered first: what it got (nothing while the
// clipboard is held open).
bool ClipboardFormatOffered(UINT format);
std::optional<std::u16string> OtherProgramReadsClipboardText(HWND reader = nullptr);

// ---- Other programs' clipboard owners, and what the program leaves in freed memory --
// (sim_clipboard_owners.cpp)
// From now on, until the clipboard is emptied, GetClipboardOwner gives another program's
// window, which answers sent messages, hangs (SendMessageTimeout with SMTO_ABORTIFHUNG
// fails at once with ERROR_TIMEOUT, any other send waits out its time-out first), or has
// gone (ERROR_INVALID_WINDOW_HANDLE; what it offered for rendering on request gives
// null). Pair it with OtherProgramRendersOnRequest for a slow owner: kNever as the
// render's time is one that never answers.
enum class OtherOwner { Answers, Hung, Gone };
void OtherProgramOwnsClipboard(OtherOwner state);
// The owner's state changes (it answers again, say), its ownership staying.
void OtherClipboardOwnerBecomes(OtherOwner state);
HWND OtherProgramOwnerWindow();
// The processes behind the other program's owner window and behind the other
// application's window in front, as GetWindowThreadProcessId gives them.
DWORD OtherProgramProcessId();
DWORD OtherApplicationProcessId();
// The user moves the mouse now: input as GetLastInputInfo sees it, which no key hook
// sees.
void UserMovesMouse();
// Every thread of the program's running now, once it next takes a message, first stays
// out of its message loop for `duration_ms` (sim_threads.cpp).
void ThreadsAreBusyFor(std::uint64_t duration_ms);
// The program's next `count` EmptyClipboard calls fail (FALSE, ERROR_ACCESS_DENIED).
void EmptyClipboardFails(int count);
// From now on every heap block the program frees is searched for `text`'s code units:
// how many held one of the texts watched when they were freed.
void WatchFreedHeapFor(const std::u16string& text);
int FreedHeapBlocksHoldingWatched();

// ---- Faults on demand -------------------------------------------------------------
// Calls are counted from the last Reset, starting at 1. FailCall(kind, n) makes the
// n-th call of that kind fail the way the real call fails:
//   OpenClipboard: as if another program held the clipboard open during that call;
//   GlobalAlloc, GlobalLock, Malloc: null; SetClipboardData: refused (null);
//   SendInput: inserts nothing (returns 0).
enum class Call { OpenClipboard, GlobalAlloc, GlobalLock, SetClipboardData, Malloc, SendInput };
void FailCall(Call kind, int ordinal);
void FailEveryCall(Call kind, bool fail);

// ---- Heap of the program ------------------------------------------------------------
// The program's malloc/free go through the simulation, which counts live blocks.
std::size_t LiveHeapBlocks();
// Global memory blocks and GDI objects (bitmaps, metafiles) that are the program's
// (made, not freed, not given to the clipboard).
std::size_t ProgramGlobalBlocks();
std::size_t PeakHeapBlocks();
void ResetPeakHeapBlocks();

// ---- The foreground application ---------------------------------------------------
// A text field with a caret and a selection, reacting to the key batches as an ordinary
// editor does, each reaction after a delay of simulated time (or never). Shift+Left and
// Shift+Right move the selection's caret end by one code unit, Ctrl+Shift+Left and
// Ctrl+Shift+Right by a word (WordKeys), and a lone arrow collapses a selection or moves
// the caret.
inline constexpr std::uint64_t kNever = UINT64_MAX;

enum class CopyBehaviour {
  Selection,    // Ctrl+C copies the selection; nothing when nothing is selected
  Nothing,      // Ctrl+C never touches the clipboard
  CurrentLine,  // with nothing selected, Ctrl+C copies the whole text
  PictureOnly,  // Ctrl+C places only a picture
  // With nothing selected, Ctrl+C copies the whole text and a line end, marked as a
  // line copy (the registered formats "MSDEVLineSelect" and
  // "VisualStudioEditorOperationsLineCutCopyClipboardTag" beside the text), as
  // Notepad++ and Visual Studio do; a selection is copied as by Selection, unmarked.
  MarkedLine,
  // With nothing selected, Ctrl+C copies the whole text and a line end, marked as an
  // editor in a Chromium shell marks it: a pickle in the registered format "Chromium Web
  // Custom MIME Data Format" whose type "vscode-editor-data" holds JSON with
  // "isFromEmptySelection": true. A selection is copied as by Selection, unmarked.
  ChromiumLine,
  // A spreadsheet's grid with no cell being edited: Ctrl+C copies the cells under the
  // cell cursor, whatever the caret, as their shown values (the whole text, tabs between
  // cells) and a CRLF behind them, with `beside_copy` (the grid's own formats). A paste
  // lands as in Selection, and the arrows move the caret as in any field.
  Cells,
};

// Where Ctrl+Shift+Left and Ctrl+Shift+Right stop.
enum class WordKeys {
  // At spaces only, as an Edit control: back over spaces, then back over the rest.
  StopAtSpaces,
  // Also at punctuation, as Scintilla: back over spaces, then over a run of word
  // characters (letters, digits, '_', everything past ASCII) or of punctuation.
  StopAtPunctuation,
  // As StopAtSpaces, but a word that starts with punctuation takes the space and the word
  // before it too, as Wine's Edit control does on ",usv".
  RunPastSpace,
  // As StopAtSpaces going back; going forward, to the end of the next word rather than to
  // the start of the one after it.
  ForwardToWordEnd,
};

struct EditorConfig {
  CopyBehaviour copy = CopyBehaviour::Selection;
  std::uint64_t copy_delay_ms = 10;
  std::uint64_t select_delay_ms = 5;
  std::uint64_t paste_delay_ms = 10;
  // How long a paste keeps the clipboard open (a long text takes a while to insert).
  std::uint64_t paste_hold_ms = 0;
  // A key the editor is slow on: when it acts on Ctrl+`busy_key` ('C', 'V' or VK_LEFT
  // for Ctrl+Shift+Left; 0: none), its thread stays `busy_ms` longer out of its message
  // loop before the action lands, as an Edit control that saves or checks the spelling
  // inside its copy or paste. kNever: it hangs there and never acts.
  WORD busy_key = 0;
  std::uint64_t busy_ms = 0;
  // A paste that reads the clipboard this long after the editor takes up Ctrl+V, on
  // another thread (or in another process) while its window answers at once, as a
  // browser or a remote desktop does; 0: it reads at once.
  std::uint64_t paste_read_after_ms = 0;
  WordKeys word_keys = WordKeys::StopAtSpaces;
  // A MarkedLine copy in two openings: the text, then this long later, the editor's
  // thread back in its message loop meanwhile, the marks (kNever: in the same opening).
  std::uint64_t marks_later_ms = kNever;
  // A right-to-left paragraph, whose arrow keys move the other way in the text's order:
  // Left moves forward, Right back, with Shift and Ctrl alike. An arrow alone with a
  // selection collapses it to that arrow's side.
  bool right_to_left = false;
  // What a line break of the text ('\n', one character for the arrow keys) becomes in a
  // copy: "\r\n" as a word processor's paragraph mark, "\n\n" as a browser's paragraph
  // (<p> or <div> lines).
  const char16_t* copied_line_break = u"\n";
  // A copy that reaches the clipboard this long after the editor takes up Ctrl+C, from
  // another thread (a browser's renderer) while its window answers at once; 0: at once.
  std::uint64_t copy_lands_after_ms = 0;
  // The copy is placed with the editor's window, which then owns the clipboard
  // (GetClipboardOwner gives it, of the editor's process); false: with no window, as a
  // program copying from a thread without one does.
  bool copies_with_window = false;
  // Formats placed beside the text of every copy (a grid's formats, an HTML page), in
  // the same opening of the clipboard.
  std::vector<ClipboardItem> beside_copy{};
  // In a Cells grid, a cell being typed into: Ctrl+C copies its selected text as in
  // Selection, with nothing beside it, until a Ctrl+Shift+arrow ends the entry (and
  // moves on as in Selection); from then on copies are the grid's.
  bool cell_entry = false;
};

void SetEditor(const std::u16string& text, std::size_t anchor, std::size_t caret,
               EditorConfig config = {});
std::u16string EditorText();
// The selection as [start, end); empty when start == end (the caret).
std::size_t EditorSelectionStart();
std::size_t EditorSelectionEnd();
int EditorPasteCount();
// The end of the selection that the caret is at (the other one is its anchor).
std::size_t EditorCaret();
// Whether a lone Alt tap (Alt down, then up, with no other key down in between) has put
// the editor into its menu bar, which then swallows every key until Escape.
bool EditorInMenuBar();
// The class of the editor's window, which GetClassNameW reports for the window that
// GetForegroundWindow gives while the editor is in the foreground. Empty (the default):
// the class cannot be read (GetClassNameW fails).
void SetEditorWindowClass(const std::u16string& class_name);
// The editor's thread leaves its message loop now for `duration_ms` (it saves a large
// document, say); keys that arrive meanwhile are acted on once it is over.
void EditorBusyFor(std::uint64_t duration_ms);

// ---- The window in front ------------------------------------------------------------
// Which window is in front while no window of a simulated process is: the editor's,
// another application's (a chat or a notification that takes the front: it takes the
// keys, acts on none, and answers sent messages at once), or none at all (null, as
// while Windows switches windows). The editor is in front after Reset.
enum class Front { Editor, OtherApplication, Nobody };
void SetFront(Front front);
// ... at `time_ms` of the simulated clock.
void FrontChangesAt(std::uint64_t time_ms, Front front);
// The key events (downs and ups) that reached the other application.
int OtherApplicationKeyEvents();

// ---- The keyboard -------------------------------------------------------------------
// Keys the user presses, in this order, and still holds down (the hotkey's Alt and
// Shift, say); the foreground application sees each go down. A generic modifier code
// means the left-hand key. The editor ignores Ctrl+C while Alt or Shift is down.
void UserHoldsKeys(const std::vector<WORD>& keys);
// ... and lets go of them now, in this order.
void UserReleasesKeys(const std::vector<WORD>& keys);
// Whether a key is logically down (a generic modifier: either hand's key).
bool KeyIsDown(WORD key);
// From now on the key state keeps the right-hand Shift as the left-hand one, as Wine 8
// does: VK_LSHIFT reads down while it is down, and its key-up releases VK_LSHIFT. The
// hooks and the application still see VK_RSHIFT.
void KeyStateKeepsRightShiftAsLeft(bool keep);
// How often Windows' default input-language hotkey went off: Left Alt and a Shift pressed
// together, then one of them let go, with no other key between (the mask key counts).
int InputLanguageSwitches();

// Every key event below goes through the low-level keyboard hooks first, then the
// hotkeys (a registered combination's key-down posts WM_HOTKEY and goes no further),
// then to the foreground application.
// Where a key event comes from: the user's keyboard, or another program's SendInput
// (an on-screen keyboard, a test tool), which marks it injected, with its own extra
// information.
struct KeyOrigin {
  bool injected = false;
  ULONG_PTR extra_info = 0;
};
// The user types `keys` (lower-case letters and spaces), one key every `interval_ms`
// from `start_ms` on, each held down for `hold_ms`.
void UserTypes(const std::u16string& keys, std::uint64_t start_ms, std::uint64_t interval_ms,
               std::uint64_t hold_ms = 50, KeyOrigin origin = {});
// A keyboard's auto-repeat: the first repeat `delay_ms` after the key went down, then one
// every `interval_ms`. Windows' default is 500 ms and about 30 a second.
struct KeyRepeat {
  std::uint64_t delay_ms = 500;
  std::uint64_t interval_ms = 33;
};
// The user presses `keys` in this order at `start_ms` and holds them for `hold_ms`: the
// last one pressed repeats as the keyboard repeats it (Alt, Shift and Ctrl do not), then
// they come up in the reverse order.
void UserHoldsKeysFor(const std::vector<WORD>& keys, std::uint64_t start_ms, std::uint64_t hold_ms,
                      KeyRepeat repeat = {});

// Keyboard layouts, as their scan codes for a virtual key differ: the US one, the
// Hebrew one (the same keys as the US one) and the US Dvorak one (letters elsewhere).
enum class Layout { Us, Hebrew, Dvorak };
HKL LayoutHandle(Layout layout);
// The layout of the editor's thread, as GetKeyboardLayout gives it (the US one after
// Reset; every other thread has the US one).
void SetEditorLayout(Layout layout);
// The `ordinal`-th SendInput (counted as FailCall counts) inserts only its first
// `inserted` events, as on a secure desktop or against a program of higher integrity.
void SendInputInsertsOnly(int ordinal, UINT inserted);

// ---- Low-level keyboard hooks and threads -----------------------------------------
std::size_t KeyboardHookCount();
// From now on SetWindowsHookExW fails (or works again).
void FailKeyboardHooks(bool fail);
// Simulated threads that have not ended.
std::size_t ThreadsRunning();

// ---- The input stream, as a keyboard hook meets it ----------------------------------
// From now on every key event, the user's and every SendInput's, enters one input
// stream and reaches the hooks (then the hotkeys and the application) `delay_ms` later,
// in the order it entered, as it does when Windows waits for the hook's thread to
// answer. 0 (after Reset): at once.
void KeyEventsReachHooksAfter(std::uint64_t delay_ms);
// From now on (or no longer) key events go past the low-level hooks, straight on: as
// after Windows has removed a hook that missed its time-out, without telling it, or
// while an elevated window or the secure desktop has the keyboard.
void KeyEventsBypassHooks(bool bypass);
// How many key events went past the hooks that way.
int KeyEventsThatBypassedHooks();

}  // namespace sim
