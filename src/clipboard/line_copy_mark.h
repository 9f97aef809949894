// The marks with which editors tell a line copy (Ctrl+C with nothing selected copies the
// caret's whole line) from a copy of a selection.
#pragma once

// Whether the clipboard's content carries an editor's mark of a line copy: the whole
// line at the caret, copied by Ctrl+C with nothing selected. Asked without opening the
// clipboard. False when the marks' formats cannot be registered.
bool ClipboardHoldsLineCopyMark();
