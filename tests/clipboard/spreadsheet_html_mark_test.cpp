// A browser spreadsheet's mark in an "HTML Format" block: found only near the fragment's
// start as the header's StartFragment gives it, and nothing is read past the block or
// past that reach, whatever the block's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "clipboard/spreadsheet_cells.h"

namespace {

constexpr char kMark[] = "google-sheets-html-origin";

// A block whose header gives `start` as StartFragment (the real offset when negative),
// then the page.
std::string Block(const std::string& page, long start = -1) {
  const char* layout = "Version:0.9\r\nStartHTML:%010ld\r\nStartFragment:%010ld\r\n";
  char header[120];
  const int header_size = std::snprintf(header, sizeof header, layout, 0L, 0L);
  const std::string opening = "<html><body><!--StartFragment-->";
  std::snprintf(header, sizeof header, layout, static_cast<long>(header_size),
                start >= 0 ? start : header_size + static_cast<long>(opening.size()));
  return header + opening + page;
}

bool Marks(const std::string& block) {
  // A copy of exactly the block's bytes, so that a read past them shows under the sanitizer.
  std::vector<unsigned char> bytes(block.begin(), block.end());
  return HtmlFragmentMarksSpreadsheet(bytes.data(), bytes.size());
}

TEST(SpreadsheetHtmlMark, IsLookedForOnlyNearTheFragmentsStart) {
  const std::size_t reach = kSpreadsheetHtmlMarkReach;
  const std::size_t mark = sizeof kMark - 1;
  struct Row {
    const char* name;
    std::string block;
    bool marked;
  };
  const Row rows[] = {
      {"the mark opening the fragment", Block(std::string(kMark) + "<table>"), true},
      {"the mark ending just inside the reach", Block(std::string(reach - mark, ' ') + kMark),
       true},
      {"the mark one byte past the reach", Block(std::string(reach - mark + 1, ' ') + kMark),
       false},
      {"the mark opening a 300 KiB fragment",
       Block(std::string(kMark) + std::string(300 * 1024, ' ')), true},
      {"the block ending inside the mark", Block(std::string(kMark).substr(0, mark - 1)), false},
      {"no StartFragment in the header",
       "Version:0.9\r\nStartHTML:0000000030\r\n<html>" + std::string(kMark), false},
      {"StartFragment past the block's end", Block(kMark, 1 << 20), false},
      {"StartFragment with no digits", "Version:0.9\r\nStartFragment:\r\n" + std::string(kMark),
       false},
      {"an empty block", "", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Marks(row.block), row.marked) << row.name;
  }
}

}  // namespace
