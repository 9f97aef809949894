#include "clipboard/spreadsheet_cells.h"

#include <cstdint>
#include <cstring>

#include "clipboard/clipboard_reader.h"

// Excel's copies of cells carry its binary workbook formats, its XML spreadsheet, CSV,
// SYLK and DIF beside the text, HTML and RTF; LibreOffice Calc's carry the older binary
// formats, SYLK and DIF. A copy of text inside a cell being edited carries none of them.
const SpreadsheetCellFormat kSpreadsheetCellFormats[] = {
    {NUVREL_TEXT("Biff12"), 0, "Excel"},
    {NUVREL_TEXT("Biff8"), 0, "Excel, LibreOffice Calc"},
    {NUVREL_TEXT("Biff5"), 0, "Excel, LibreOffice Calc"},
    {NUVREL_TEXT("XML Spreadsheet"), 0, "Excel"},
    {NUVREL_TEXT("Csv"), 0, "Excel"},
    {nullptr, CF_SYLK, "Excel, LibreOffice Calc"},
    {nullptr, CF_DIF, "Excel, LibreOffice Calc"},
};
const std::size_t kSpreadsheetCellFormatCount =
    sizeof kSpreadsheetCellFormats / sizeof kSpreadsheetCellFormats[0];

namespace {

// A spreadsheet in a browser page copies its cells as an HTML table whose fragment opens
// with a mark of its own. Google Sheets' is the only one documented.
constexpr const char* kBrowserSpreadsheetMarks[] = {
    "google-sheets-html-origin",  // Google Sheets
};

constexpr const WCHAR* kHtmlFormat = NUVREL_TEXT("HTML Format");
constexpr char kStartFragment[] = "StartFragment:";
// The header comes before the page and is short; StartFragment is looked for no further.
constexpr std::size_t kHtmlHeaderReach = 1024;

// The byte offset that a StartFragment line of the header gives; false when there is none.
bool FindFragmentStart(const unsigned char* bytes, std::size_t size, std::size_t& start) {
  const std::size_t reach = size < kHtmlHeaderReach ? size : kHtmlHeaderReach;
  const std::size_t key = sizeof kStartFragment - 1;
  for (std::size_t line = 0; line + key <= reach;) {
    if (bytes[line] == '<') return false;  // the page has begun
    if (std::memcmp(bytes + line, kStartFragment, key) == 0) {
      std::uint64_t value = 0;
      std::size_t at = line + key;
      bool digits = false;
      for (; at < reach && bytes[at] >= '0' && bytes[at] <= '9' && value <= size; ++at) {
        value = value * 10 + (bytes[at] - '0');
        digits = true;
      }
      if (!digits || value >= size) return false;
      start = static_cast<std::size_t>(value);
      return true;
    }
    while (line < reach && bytes[line] != '\n') ++line;
    ++line;
  }
  return false;
}

bool Contains(const unsigned char* bytes, std::size_t size, const char* word) {
  const std::size_t length = std::strlen(word);
  for (std::size_t at = 0; at + length <= size; ++at) {
    if (std::memcmp(bytes + at, word, length) == 0) return true;
  }
  return false;
}

bool IsAvailable(const SpreadsheetCellFormat& mark) {
  const UINT format = mark.format_name != nullptr ? RegisterClipboardFormatW(mark.format_name)
                                                  : mark.standard_format;
  return format != 0 && IsClipboardFormatAvailable(format);
}

}  // namespace

bool HtmlFragmentMarksSpreadsheet(const unsigned char* bytes, std::size_t size) {
  std::size_t start = 0;
  if (bytes == nullptr || !FindFragmentStart(bytes, size, start)) return false;
  const std::size_t left = size - start;
  const std::size_t reach = left < kSpreadsheetHtmlMarkReach ? left : kSpreadsheetHtmlMarkReach;
  for (const char* mark : kBrowserSpreadsheetMarks) {
    if (Contains(bytes + start, reach, mark)) return true;
  }
  return false;
}

bool ClipboardHoldsSpreadsheetCells() {
  for (std::size_t i = 0; i < kSpreadsheetCellFormatCount; ++i) {
    if (IsAvailable(kSpreadsheetCellFormats[i])) return true;
  }
  // The block is read whole only as far as the header and the mark's reach, whatever its size.
  return ClipboardBlockMarked(kHtmlFormat, HtmlFragmentMarksSpreadsheet, SIZE_MAX);
}
