// The clipboard's Unicode text: a private copy of it, replacing it, emptying it. Each
// operation opens the clipboard with no owner window and closes it before returning;
// while another program holds it open, opening is retried for up to a second.
#pragma once

// A heap copy (malloc) of the clipboard's Unicode text with its terminator, owned by
// the caller, who releases it with free; null when no text could be taken (clipboard
// held open by another program, no Unicode text, no memory).
char16_t* GetClipboardTextCopy();

// Replaces the clipboard's whole content by a copy of `text` (NUL-terminated, never
// null) as Unicode text. Does nothing when the clipboard cannot be opened.
void SetClipboardTextValue(const char16_t* text);

// Removes every format from the clipboard. Does nothing when it cannot be opened.
void ClearClipboard();
