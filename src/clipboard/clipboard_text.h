// The clipboard's Unicode text: a private copy of it, replacing it, emptying it. Each
// operation opens the clipboard and closes it before returning: to read, with no owner
// window; to write, with the clipboard owner window when one runs (clipboard_owner.h),
// since Windows wants an owner for a text rendered on request and, after EmptyClipboard,
// for SetClipboardData. While another program holds it open, opening is retried every
// 10 ms for as long as the operation's patience lasts (a second, unless it is given more).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows_api.h"

// How long a clipboard step waits for another program to let go of the clipboard. The
// restore at the end of a conversion waits longer: the program holding the clipboard
// then is nearly always the application, still pasting a long text.
inline constexpr std::uint64_t kClipboardStepPatienceMs = 1000;
inline constexpr std::uint64_t kClipboardRestorePatienceMs = 5000;

// A heap copy (malloc) of the clipboard's Unicode text with its terminator, owned by
// the caller, who releases it with free; null when no text could be taken (clipboard
// held open by another program, no Unicode text, no memory).
char16_t* GetClipboardTextCopy();

// Replaces the clipboard's whole content by a copy of `text` (NUL-terminated, never
// null) as Unicode text, marked so that clipboard histories, the cloud clipboard and
// clipboard viewers leave it out. Does nothing when the clipboard cannot be opened.
void SetClipboardTextValue(const char16_t* text,
                           std::uint64_t patience_ms = kClipboardStepPatienceMs);

// As SetClipboardTextValue, the text offered to be rendered when a program reads it while
// the clipboard owner window runs (clipboard_owner.h), and placed as data otherwise.
void OfferClipboardText(const char16_t* text);

// Removes every format from the clipboard. Does nothing when it cannot be opened.
void ClearClipboard(std::uint64_t patience_ms = kClipboardStepPatienceMs);

// Opens the clipboard for a change (every write goes through here), with the clipboard
// owner window when one runs (clipboard_owner.h), none otherwise, waiting up to
// `patience_ms` for another program to let go of it. True when it is open; the caller
// closes it.
bool OpenClipboardToWrite(std::uint64_t patience_ms);

// Opens the clipboard to read it, with no owner window, waiting as above. True when it
// is open; the caller closes it.
bool OpenClipboardToRead(std::uint64_t patience_ms);

// Empties the clipboard that the caller has open; once that has succeeded, a text
// offered for rendering (clipboard_owner.h) is no longer on it. False when it failed.
bool EmptyOpenClipboard();

// Places `size` bytes as `format` on the clipboard that the caller has open, in a
// movable block of their own. The system owns only a block it accepted; any other is
// freed here. False when it was not placed.
bool PlaceClipboardBlock(UINT format, const void* bytes, std::size_t size);

// Overwrites `size` bytes with zeros before they are freed (they may hold a password),
// in stores the compiler keeps although nothing reads them afterwards.
void WipeBytes(void* bytes, std::size_t size);

// Places the marks that keep the content out of clipboard histories, the cloud
// clipboard and clipboard viewers, on the clipboard that the caller has open and has
// just filled. A mark that cannot be placed is left out.
void PlacePrivacyMarks();

// Waits, for up to a second, until no other program holds the clipboard open, by
// opening it and closing it at once (which changes nothing and tells no one). True when
// it was free.
bool WaitForFreeClipboard();
