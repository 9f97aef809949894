// The formats with which spreadsheets mark a copy of cells. In a grid with no cell being
// edited, Ctrl+C copies the selected cells (at least the one under the cell cursor),
// their shown values as text beside the grid's own formats: that text is no selection
// to convert, since pasting it back turns formulas, dates and numbers into constants.
#pragma once

#include <cstddef>

#include "platform/windows_api.h"

// A format that a spreadsheet places beside the text of a copy of cells: a registered
// one by its name, or a standard one (`format_name` null), with the programs known to
// place it.
struct SpreadsheetCellFormat {
  const WCHAR* format_name;
  UINT standard_format;
  const char* sources;
};

// Every such format, once.
extern const SpreadsheetCellFormat kSpreadsheetCellFormats[];
extern const std::size_t kSpreadsheetCellFormatCount;

// How far past the start of an "HTML Format" fragment a browser spreadsheet's mark is
// looked for: it opens the fragment, so a copy of any size is told by its first bytes.
inline constexpr std::size_t kSpreadsheetHtmlMarkReach = 1024;

// Whether a block in the registered format "HTML Format" (a header of "Name:value"
// lines, among them StartFragment with the fragment's byte offset, then the page) holds
// a browser spreadsheet's mark of cells (Google Sheets' `google-sheets-html-origin`)
// within kSpreadsheetHtmlMarkReach bytes of the fragment's start. Only the header and
// that reach are read; a block with no StartFragment inside it is no mark.
bool HtmlFragmentMarksSpreadsheet(const unsigned char* bytes, std::size_t size);

// Whether the clipboard's content is a copy of a spreadsheet's cells: it carries one of
// kSpreadsheetCellFormats, or an "HTML Format" block marked as above (read on the bounded
// reader, clipboard_reader.h). False when none of the marks can be asked for.
bool ClipboardHoldsSpreadsheetCells();
