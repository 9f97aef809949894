// Spreadsheets: a copy of cells is no selection and no word, whatever the caret was, so
// nothing is pasted over cells; and a user's clipboard that holds an Office copy is read
// without the formats only the live source can give, so that it costs no conversion.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "standins/standins.h"
#include "support/cycle_paths.h"
#include "support/privacy_marks.h"
#include "support/sim_fixture.h"

namespace {

using SpreadsheetCells = SimulatedPlatform;

std::vector<BYTE> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A format beside a copy's text: a registered one by its name, or a standard one. Made
// into a clipboard item only once the platform is set up, as registering is undone by
// sim::Reset.
struct Beside {
  std::u16string name;
  UINT standard;
  std::vector<BYTE> bytes;
};

Beside Registered(const char16_t* name, const std::string& data = "cells") {
  return {name, 0, Bytes(data)};
}

Beside Standard(UINT format) { return {u"", format, Bytes("cells")}; }

std::vector<sim::ClipboardItem> Items(const std::vector<Beside>& formats) {
  std::vector<sim::ClipboardItem> items;
  for (const Beside& format : formats) {
    items.push_back(format.name.empty() ? sim::ClipboardItem{format.standard, format.bytes}
                                        : sim::RegisteredItem(format.name, format.bytes));
  }
  return items;
}

constexpr UINT kSylk = 4;  // CF_SYLK
constexpr UINT kDif = 5;   // CF_DIF

const std::string kSheetsTable =
    "<google-sheets-html-origin><style type=\"text/css\"><!--td {border: 1px solid "
    "#cccccc;}--></style><table><tr><td>3.14</td></tr></table>";

// Each program's formats beside the text of a copy of cells, as they place them.
std::vector<Beside> ExcelCells() {
  return {Registered(u"HTML Format", standins::HtmlFormat("<table><tr><td>3.14</td></tr></table>")),
          Registered(u"Rich Text Format"),
          Registered(u"Biff12"),
          Registered(u"Biff8"),
          Registered(u"Biff5"),
          Registered(u"XML Spreadsheet"),
          Registered(u"Csv"),
          Standard(kSylk),
          Standard(kDif)};
}

std::vector<Beside> CalcCells() {
  return {Registered(u"Biff8"), Registered(u"Biff5"), Standard(kSylk), Standard(kDif),
          Registered(u"Rich Text Format")};
}

std::vector<Beside> Html(const std::string& fragment) {
  return {Registered(u"HTML Format", standins::HtmlFormat(fragment))};
}

// Whether an input batch holds the key `key` going down.
bool HoldsKeyDown(const sim::InputBatch& batch, WORD key) {
  return std::any_of(batch.events.begin(), batch.events.end(), [key](const INPUT& input) {
    return input.ki.wVk == key && (input.ki.dwFlags & 0x0002) == 0;  // KEYEVENTF_KEYUP
  });
}

std::string KeysOf(const sim::InputBatch& batch) {
  std::string keys;
  for (const INPUT& input : batch.events) {
    if ((input.ki.dwFlags & 0x0002) == 0) keys += std::to_string(input.ki.wVk) + " ";
  }
  return keys;
}

std::string Printable(const std::u16string& text) {
  std::string out;
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char code[12];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(unit));
      out += code;
    }
  }
  return out;
}

// A grid with the cell cursor on a formula's cell (its shown value the text), a range
// selected, a cell being typed into; each program's cells, each of Excel's formats alone,
// a large browser fragment: nothing is pasted, no key goes out after the copy of cells
// (no further word round, no collapse arrow), the user's clipboard comes back and the
// error beep follows the default one. A copy with HTML but no spreadsheet's mark, or with
// the mark's name deep in the page, is text and converts.
TEST_F(SpreadsheetCells, NothingIsPastedOverCells) {
  struct Row {
    std::string name;
    std::u16string text;
    std::size_t anchor, caret;
    sim::CopyBehaviour copy;
    std::vector<Beside> beside;
    bool cell_entry;
    std::u16string after;  // the editor's text after the cycle
  };
  constexpr auto kCells = sim::CopyBehaviour::Cells;
  constexpr auto kSelection = sim::CopyBehaviour::Selection;
  const std::u16string kRange = u"12/05\t3.14\tשלום";
  std::vector<Row> rows = {
      {"Excel, cursor on a formula", u"3.14", 4, 4, kCells, ExcelCells(), false, u"3.14"},
      {"Excel, A1:C1 selected", kRange, 0, kRange.size(), kCells, ExcelCells(), false, kRange},
      {"Excel, a cell being typed into: the word step ends the entry", u"akuo", 4, 4, kCells,
       ExcelCells(), true, u"akuo"},
      {"LibreOffice Calc, cursor on a cell", u"3.14", 4, 4, kCells, CalcCells(), false, u"3.14"},
      {"Google Sheets, cursor on a cell", u"3.14", 4, 4, kCells, Html(kSheetsTable), false,
       u"3.14"},
      {"Google Sheets, a 300 KiB fragment", u"3.14", 4, 4, kCells,
       Html(kSheetsTable + std::string(300 * 1024, ' ') + "<table></table>"), false, u"3.14"},
      // Controls: text with HTML beside it converts as in any field.
      {"plain HTML, no mark", u"akuo", 0, 4, kSelection, Html("<b>akuo</b>"), false, u"שלום"},
      {"the mark's name deep in a page", u"akuo", 0, 4, kSelection,
       Html("<p>" + std::string(2048, 'x') + "</p><code>google-sheets-html-origin</code>"), false,
       u"שלום"},
  };
  for (const char16_t* name : {u"Biff12", u"Biff8", u"Biff5", u"XML Spreadsheet", u"Csv"}) {
    std::string narrow;
    for (const char16_t* unit = name; *unit != 0; ++unit) narrow += static_cast<char>(*unit);
    rows.push_back({"Excel's " + narrow + " alone",
                    u"3.14",
                    4,
                    4,
                    kCells,
                    {Registered(name)},
                    false,
                    u"3.14"});
  }
  rows.push_back({"CF_SYLK alone", u"3.14", 4, 4, kCells, {Standard(kSylk)}, false, u"3.14"});
  rows.push_back({"CF_DIF alone", u"3.14", 4, 4, kCells, {Standard(kDif)}, false, u"3.14"});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Reset();
    sim::OtherProgramSetsClipboardText(u"before");
    sim::SetEditor(
        row.text, row.anchor, row.caret,
        {.copy = row.copy, .beside_copy = Items(row.beside), .cell_entry = row.cell_entry});
    ConvertSelection();
    sim::AdvanceTo(sim::Now() + 1000);
    const bool cells = row.after == row.text;
    EXPECT_EQ(sim::EditorText(), row.after)
        << "the grid holds \"" << Printable(sim::EditorText()) << "\"";
    EXPECT_EQ(sim::EditorPasteCount(), cells ? 0 : 1) << "pastes";
    EXPECT_EQ(sim::ClipboardText(), u"before") << "the user's text is back";
    EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks()) << "and nothing of the grid's stays";
    ASSERT_FALSE(sim::InputBatches().empty());
    const sim::InputBatch& last = sim::InputBatches().back();
    if (cells) {
      // The copy of cells is the last thing sent: no word round, no collapse arrow.
      EXPECT_TRUE(HoldsKeyDown(last, 'C')) << "keys after the copy of cells: " << KeysOf(last);
      ASSERT_FALSE(sim::Beeps().empty());
      EXPECT_EQ(sim::Beeps().back().type, MB_ICONHAND) << "the error beep";
      EXPECT_EQ(sim::Beeps().size(), 2u) << "the default beep, then the error beep";
    } else {
      EXPECT_EQ(sim::Beeps().size(), 1u) << "only the default beep";
    }
  }
}

// The user's clipboard holds an Office copy whose owner renders "Embed Source" (a whole
// workbook) in 3 s and everything else at once: the conversion goes through in its usual
// 340 ms, "Embed Source" and the other formats only the live source gives are never asked
// for, and the text, the HTML and the grid's formats come back.
TEST_F(SpreadsheetCells, AnOfficeCopyOnTheClipboardCostsNoConversion) {
  std::vector<sim::ClipboardItem> office = {sim::TextItem(u"3.14\r\n")};
  for (sim::ClipboardItem& item : Items(ExcelCells())) office.push_back(std::move(item));
  const char16_t* live[] = {
      u"Embed Source", u"Object Descriptor", u"Link Source", u"Link Source Descriptor",
      u"ObjectLink",   u"OwnerLink",         u"Native"};
  for (const char16_t* name : live) office.push_back(sim::RegisteredItem(name, Bytes("live")));
  std::vector<UINT> kept;
  for (const sim::ClipboardItem& item : office) {
    const bool is_live = std::any_of(std::begin(live), std::end(live), [&](const char16_t* name) {
      return sim::RegisteredClipboardFormat(name) == item.format;
    });
    if (!is_live) kept.push_back(item.format);
  }
  sim::OtherProgramSetsClipboard(office);
  sim::OtherProgramRendersOnRequest(sim::RegisteredClipboardFormat(u"Embed Source"), 3000);
  sim::OtherProgramOwnsClipboard(sim::OtherOwner::Answers);
  sim::SetEditor(u"akuo", 0, 4);

  const std::uint64_t took = TimedCycle();
  sim::AdvanceTo(sim::Now() + 4000);
  EXPECT_EQ(took, 340u) << "the cycle's duration, in ms";
  EXPECT_EQ(sim::EditorText(), u"שלום");
  EXPECT_EQ(sim::ClipboardText(), u"3.14\r\n") << "the Office copy's text is back";
  std::vector<UINT> back = sim::ClipboardFormats();
  for (const char16_t* name : kPrivacyMarkNames)
    back.erase(std::remove(back.begin(), back.end(), sim::RegisteredClipboardFormat(name)),
               back.end());
  EXPECT_EQ(back, kept) << "the text, the HTML, the RTF and the grid's formats, in order";
  const std::string embed =
      "GetClipboardData " + std::to_string(sim::RegisteredClipboardFormat(u"Embed Source"));
  EXPECT_EQ(std::count(sim::Trace().begin(), sim::Trace().end(), embed), 0)
      << "renders of the workbook";
}

}  // namespace
