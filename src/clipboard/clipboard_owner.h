// The window that owns the clipboard while it offers the converted text for rendering on
// request: Windows sends it WM_RENDERFORMAT when a program reads the text, and that
// program waits until the text is placed. So the cycle learns when the application has
// taken its paste, even one that reads the clipboard later, from another thread or
// another process (a browser's page, a remote desktop, a virtual machine).
//
// A message-only window on a thread that does nothing but run its message loop: the
// message window's thread runs the cycle and never answers while it does, and a wait
// that dispatched its messages would run the tray's menu or a second hotkey in the middle
// of a cycle. The text offered lives until the window no longer owns the clipboard: only
// the owner's thread forgets it, when Windows tells it so (WM_DESTROYCLIPBOARD) and when
// it ends. It uses nothing of the clipboard files but the shared access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows_api.h"

// Starts the owner's thread and window; false when they cannot be made, and the text is
// then placed as data, as without an owner.
bool StartClipboardOwner();

// Destroys the window (which renders a text still offered, so that the clipboard keeps
// it) and ends the thread. Does nothing when no owner runs. When the thread does not end
// in time its text and handles are left to it: the process is ending.
void StopClipboardOwner();

// The owner window, or null when none runs.
HWND ClipboardOwnerWindow();

// On the clipboard opened with the owner window and emptied: keeps a copy of `bytes` of
// text (its terminator included) and offers it as CF_UNICODETEXT to be rendered when a
// program reads it. True once Windows shows the owner window owning the clipboard with
// the text offered; false (nothing kept) without an owner, without memory, or when the
// offer did not take: the caller then places the text as data.
bool OfferTextForRendering(const char16_t* text, std::size_t bytes);

// What the clipboard holds of ours once a change is complete, and whether it holds that
// still: Windows tells the owner window of every emptying (WM_DESTROYCLIPBOARD), so while
// the owner window owns the clipboard and has heard of none since, nobody has replaced
// the content (a copy the user made meanwhile, say). Without the owner window, the
// clipboard's sequence number tells.
struct ClipboardPlacement {
  HWND owner;        // the owner window when it emptied the clipboard for the change; else null
  unsigned endings;  // the owner window's WM_DESTROYCLIPBOARD so far
  DWORD sequence;    // the sequence number once the change was complete
  // The text placed, as its size and a hash of its bytes (the terminator included): a
  // program that took the clipboard and put the same text back (Wine's bridge to the X
  // selection does) has replaced nothing of the user's.
  std::size_t text_bytes;
  std::uint64_t text_hash;
};

// The clipboard was opened with `owner` (ClipboardOwnerWindow(), or null) and emptied
// for a change; read the mark before that change is complete.
ClipboardPlacement MarkClipboardPlacement(HWND owner);
// Completes the mark once the clipboard has been closed.
void CompleteClipboardPlacement(ClipboardPlacement& placement);
// On the clipboard that the caller has open: whether it still holds the placement.
bool ClipboardStillHoldsPlacement(const ClipboardPlacement& placement);

// The reads of the offered text up to now, and whether it still waits for its first one.
struct ClipboardReadMark {
  unsigned reads;
  bool awaiting;
};
ClipboardReadMark MarkClipboardReads();

// Waits until the text that awaited its first read at `mark` has been read since, until
// the tick count `deadline` at the latest; true when it was read. False at once when the
// text had been read before the mark (a clipboard viewer reads every change as soon as it
// is made) or nothing was offered, and as soon as another program takes the clipboard.
bool WaitForClipboardRead(ClipboardReadMark mark, std::uint64_t deadline);

// News of the clipboard's changes while a conversion runs. The owner window listens for
// them on its own thread (WM_CLIPBOARDUPDATE, which Windows posts once the changer has
// closed the clipboard, its data all there) and hands them to the conversion by an event:
// the conversion runs inside the message window's procedure, and any wait that pumped
// messages there would dispatch sent ones into the middle of it. Nothing opens the
// clipboard to find out, so an application's own copy never meets a hold of ours.
//
// Each change is judged as it is heard, by the process that owns the clipboard's owner
// window then: the application's (`application_process`, that of the focus window),
// Nuvrel's own, another program's, or one that cannot be told (no owner window), which
// counts as the application's. While it listens, the owner renders its text only for the
// application's windows, Nuvrel's, and a reader with no window.
//
// From here until StopClipboardListening; true once the owner window listens. False
// without an owner, or when it could not listen: the conversion then waits out its fixed
// times.
bool StartClipboardListening(DWORD application_process);
void StopClipboardListening();
// Whether the owner window listens now, so that a copy's wait ends once it is seen done.
bool ClipboardListening();

// The changes heard up to now, to be taken before a keystroke that may change the
// clipboard, with the sequence number read then.
struct ClipboardChangeMark {
  unsigned updates;
  DWORD sequence;
};
ClipboardChangeMark MarkClipboardChanges(DWORD sequence);

// Waits until a change completed since `mark` has been heard, then on until no further
// change has come for `quiet_ms` (an application may copy in two openings), until the
// tick count `deadline` at the latest. True when a change was heard; false at the
// deadline without one, and at once while nothing listens. A change heard while the
// sequence number still reads as at the mark is none since it (the news of one made
// before it, Nuvrel's own among them).
bool WaitForClipboardChange(ClipboardChangeMark mark, std::uint64_t deadline, DWORD quiet_ms);

// The copy's wait that MarkClipboardChanges began is over; `answered`: a change came, and
// the clipboard's sequence number is `sequence` now (the news of that change, heard
// after the wait, is no late answer).
void EndClipboardCopyWait(bool answered, DWORD sequence);

// What the owner window heard since listening started that the cycle must answer for.
struct ClipboardCycleNews {
  unsigned other_changes;  // another program's changes: newer than the user's clipboard
  // Changes of the application's (or that cannot be told) heard outside a copy's wait
  // after a Ctrl+C that went unanswered: that copy's answer, come late.
  unsigned late_answers;
  bool unanswered;  // a Ctrl+C of the cycle's went unanswered: its answer may come later
};
ClipboardCycleNews ClipboardNewsSinceListening();

// A restore left for the owner's thread to do later: once the reader left behind is back
// (if the sequence number is still `sequence`), or on a late answer of the application's
// during the watch (if the user has given no input since `input_mark`, GetLastInputInfo's
// time), until the next start of listening. `put_back` restores the user's clipboard from
// `snapshot` if the clipboard's sequence number is the one given; `discard` wipes and
// frees the snapshot. The LaterRestore is a malloc'd block.
enum class LaterKind { ReaderBack, Watch };
struct LaterRestore {
  LaterKind kind;
  void* snapshot;
  void (*put_back)(void* snapshot, DWORD sequence);
  void (*discard)(void* snapshot);
  DWORD sequence;
  DWORD input_mark;
};
// Hands `later` to the owner's thread, which frees it (at once, when no owner runs).
void KeepRestoreForLater(LaterRestore* later);
// A reader left behind has come back and let go of the clipboard.
void ClipboardReaderIsBack();
