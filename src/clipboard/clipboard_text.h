// The clipboard's Unicode text: a private copy of it, and the converted text put on it.
// The copy is read on a reader of its own within the reader's bound (clipboard_reader.h);
// the converted text is written with the clipboard owner window when one runs
// (clipboard_owner.h), since Windows wants an owner for a text rendered on request and,
// after EmptyClipboard, for SetClipboardData.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_owner.h"
#include "platform/windows_api.h"

// A heap copy (malloc) of the clipboard's Unicode text with its terminator, owned by
// the caller, who wipes and frees it (WipeAndFreeText); null when no text could be taken
// (the owner does not answer or is too slow, the clipboard held open by another program,
// no Unicode text, no memory).
char16_t* GetClipboardTextCopy();

// Replaces the clipboard's whole content by a copy of `text` (NUL-terminated, never
// null) as Unicode text, offered to be rendered when a program reads it while the
// clipboard owner window runs and placed as data otherwise, marked so that clipboard
// histories, the cloud clipboard and clipboard viewers leave it out. True, with what the
// clipboard now holds of ours in `placement`, once the text is on it; false when the
// clipboard could not be opened or emptied, or the text could not be placed.
bool OfferClipboardText(const char16_t* text, ClipboardPlacement& placement);

// Waits, for up to a second, until no other program holds the clipboard open, by
// opening it and closing it at once (which changes nothing and tells no one). True when
// it was free.
bool WaitForFreeClipboard();
