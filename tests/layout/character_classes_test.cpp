// The character classes at each edge of each of their ranges: the unit on the edge is of
// the class and the unit beside it, outside, is not. The ranges here are written out by
// hand, as the converter and the word rule have always drawn them.
#include "layout/character_classes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both ends belong to the range, so a class member that stands alone is written with first equal
// to last, as {0x20, 0x20}.
struct Range {
  char16_t first;
  char16_t last;
};

// The ranges of one class must be apart by at least one unit. Two that touched or overlapped would
// have an edge whose neighbour is in the class, and the count at the end of the edge test would
// fail.
struct ClassEdges {
  const char* name;
  bool (*is_of)(char16_t);
  std::vector<Range> ranges;
};

// The buffer fits four hexadecimal digits, the most a code unit needs: "U+FFFF" is six characters
// and a terminator.
std::string Hex(unsigned unit) {
  char text[8];
  std::snprintf(text, sizeof text, "U+%04X", unit);
  return text;
}

// Takes the unit wider than char16_t, so that a value past 0xFFFF is compared as it is and not
// wrapped round to a small one.
bool InAny(const std::vector<Range>& ranges, unsigned unit) {
  for (const Range& range : ranges)
    if (unit >= range.first && unit <= range.last) return true;
  return false;
}

TEST(CharacterClasses, EachEdgeOfEachClassHasTheClassInsideAndNotOutside) {
  const ClassEdges classes[] = {
      {"whitespace",
       IsOfClass<kWhitespace>,
       {{0x09, 0x0D},
        {0x20, 0x20},
        {0x85, 0x85},
        {0xA0, 0xA0},
        {0x1680, 0x1680},
        {0x2000, 0x200B},
        {0x200E, 0x200F},
        {0x2028, 0x2029},
        {0x202F, 0x202F},
        {0x205F, 0x205F},
        {0x3000, 0x3000}}},
      {"line break or tab",
       IsOfClass<kLineBreakOrTab>,
       {{0x09, 0x0D}, {0x85, 0x85}, {0x2028, 0x2029}}},
      {"the direction's Hebrew letter", IsOfClass<kHebrewLetter>, {{0x05D0, 0x05EA}}},
      {"the word rule's Hebrew",
       IsOfClass<kHebrewScript>,
       {{0x0591, 0x05BD},
        {0x05BF, 0x05BF},
        {0x05C1, 0x05C2},
        {0x05C4, 0x05C5},
        {0x05C7, 0x05C7},
        {0x05D0, 0x05EA},
        {0x05EF, 0x05F2},
        {0xFB1D, 0xFB4F}}},
      {"joins the previous",
       IsOfClass<kJoinsThePrevious>,
       {{0x0300, 0x036F},
        {0x0591, 0x05BD},
        {0x05BF, 0x05BF},
        {0x05C1, 0x05C2},
        {0x05C4, 0x05C5},
        {0x05C7, 0x05C7},
        {0x200C, 0x200D},
        {0x20D0, 0x20FF},
        {0xDC00, 0xDFFF},
        {0xFB1E, 0xFB1E},
        {0xFE00, 0xFE0F},
        {0xFE20, 0xFE2F}}},
      {"the word rule's Latin",
       IsOfClass<kLatinLetter>,
       {{u'A', u'Z'},
        {u'a', u'z'},
        {0xAA, 0xAA},
        {0xBA, 0xBA},
        {0xC0, 0xD6},
        {0xD8, 0xF6},
        {0xF8, 0x24F},
        {0x1E00, 0x1EFF}}},
      {"digit", IsOfClass<kDigit>, {{u'0', u'9'}}},
  };
  std::size_t edges = 0;
  std::size_t ranges = 0;
  for (const ClassEdges& c : classes) {
    ranges += c.ranges.size();
    for (const Range& range : c.ranges) {
      // A range of one unit is tried twice here, which does no harm.
      for (unsigned inside : {unsigned{range.first}, unsigned{range.last}}) {
        EXPECT_TRUE(c.is_of(static_cast<char16_t>(inside)))
            << Hex(inside) << ", an edge of " << Hex(range.first) << ".." << Hex(range.last)
            << ", is not of the class " << c.name;
      }
      // The arithmetic is unsigned and wider than a code unit: below 0 it wraps to a huge value
      // and above 0xFFFF it gives 0x10000, and the next line drops both. For the digits the two
      // outsides are 0x2F and 0x3A.
      for (unsigned outside : {unsigned{range.first} - 1, unsigned{range.last} + 1}) {
        if (outside > 0xFFFF || InAny(c.ranges, outside)) continue;
        ++edges;
        EXPECT_FALSE(c.is_of(static_cast<char16_t>(outside)))
            << Hex(outside) << ", beside " << Hex(range.first) << ".." << Hex(range.last)
            << ", is of the class " << c.name;
      }
    }
  }
  // Guards against a table that skips its own checks. A unit between two ranges counts for each:
  // 0x05BE is tried after 0x05BD and again before 0x05BF.
  EXPECT_EQ(edges, 2 * ranges) << "no two ranges of a class touch: each has two outsides";
  // The ends of the code units.
  for (const ClassEdges& c : classes) {
    // No range in the table starts or ends beside these two units, so the loop above does not
    // reach them.
    EXPECT_FALSE(c.is_of(0x0000)) << c.name;
    EXPECT_FALSE(c.is_of(0xFFFF)) << c.name;
  }
}

}  // namespace
