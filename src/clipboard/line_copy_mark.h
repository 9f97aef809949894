// The marks with which editors tell a line copy (Ctrl+C with nothing selected copies the
// caret's whole line) from a copy of a selection.
#pragma once

#include <cstddef>

// Whether the clipboard's content carries an editor's mark of a line copy: the whole
// line at the caret, copied by Ctrl+C with nothing selected. The marks of Visual Studio
// and Scintilla are asked without opening the clipboard; a Chromium shell's is read from
// its block on the bounded reader (clipboard_reader.h). False when the marks' formats cannot
// be registered, and when the block cannot be read.
bool ClipboardHoldsLineCopyMark();

// The largest block in Chromium's custom-data format that is read at all.
inline constexpr std::size_t kMaxChromiumDataBlock = 64 * 1024;

// Whether a block in the registered format "Chromium Web Custom MIME Data Format" marks
// a line copy: a pickle (a uint32 payload size, a uint32 count, then pairs of type and
// value, each a uint32 length in UTF-16 code units and the units, padded to four bytes)
// whose type "vscode-editor-data" holds a JSON object with "isFromEmptySelection": true.
// Read only as far as the block's own sizes allow; a block over kMaxChromiumDataBlock,
// or malformed, is no mark.
bool ChromiumDataMarksLineCopy(const unsigned char* bytes, std::size_t size);
