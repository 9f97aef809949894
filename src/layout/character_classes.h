// The classes of UTF-16 code units that the converter and the word rule tell apart, in
// one table of ranges, in the manner of an editor's character class table. The classes
// overlap (a Hebrew point is of the word rule's script and joins the previous character)
// but each is named once: a range carries the bits of every class it belongs to, and
// each class's own ranges are drawn from the table at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum CharacterClass : std::uint8_t {
  // What ends a typed word: Unicode's White_Space (U+000B and U+000C, the manual line and
  // page breaks, among them), and U+200B, U+200E and U+200F, which editors and
  // bidirectional text put between words.
  kWhitespace = 1u << 0,
  // Line breaks and the tab: a paste never replaces them (a table's cells, a paragraph's
  // mark).
  kLineBreakOrTab = 1u << 1,
  // The letters ALEF to TAV: a text holding one converts from Hebrew to Latin.
  kHebrewLetter = 1u << 2,
  // What the word rule takes for Hebrew: the letters, the ligatures and the presentation
  // forms, the points and accents; not the maqaf, paseq, sof pasuq or nun hafukha, which
  // are punctuation.
  kHebrewScript = 1u << 3,
  // What a Shift+arrow takes together with the unit before it: the second half of a
  // surrogate pair, a combining mark (Hebrew points among them), a joiner or a variation
  // selector.
  kJoinsThePrevious = 1u << 4,
  // What the word rule takes for Latin: A-Z, a-z, the ordinal indicators and the Latin
  // letters of Latin-1, Latin Extended-A and -B and Latin Extended Additional.
  kLatinLetter = 1u << 5,
  // 0-9.
  kDigit = 1u << 6,
};

struct CharacterRange {
  char16_t first;
  char16_t last;
  std::uint8_t classes;
};

// clang-format off
inline constexpr CharacterRange kCharacterRanges[] = {
    {0x0009, 0x000D, kWhitespace | kLineBreakOrTab},
    {0x0020, 0x0020, kWhitespace},
    {0x0030, 0x0039, kDigit},
    {0x0041, 0x005A, kLatinLetter},
    {0x0061, 0x007A, kLatinLetter},
    {0x0085, 0x0085, kWhitespace | kLineBreakOrTab},
    {0x00A0, 0x00A0, kWhitespace},
    {0x00AA, 0x00AA, kLatinLetter},
    {0x00BA, 0x00BA, kLatinLetter},
    {0x00C0, 0x00D6, kLatinLetter},                    // U+00D7, the multiplication sign, is none
    {0x00D8, 0x00F6, kLatinLetter},                    // U+00F7, the division sign, is none
    {0x00F8, 0x024F, kLatinLetter},
    {0x0300, 0x036F, kJoinsThePrevious},
    {0x0591, 0x05BD, kHebrewScript | kJoinsThePrevious},  // accents and points
    {0x05BF, 0x05BF, kHebrewScript | kJoinsThePrevious},  // U+05BE, the maqaf, is none
    {0x05C1, 0x05C2, kHebrewScript | kJoinsThePrevious},  // U+05C0, the paseq, is none
    {0x05C4, 0x05C5, kHebrewScript | kJoinsThePrevious},  // U+05C3, the sof pasuq, is none
    {0x05C7, 0x05C7, kHebrewScript | kJoinsThePrevious},  // U+05C6, the nun hafukha, is none
    {0x05D0, 0x05EA, kHebrewScript | kHebrewLetter},
    {0x05EF, 0x05F2, kHebrewScript},                   // yod triangle and the ligatures
    {0x1680, 0x1680, kWhitespace},
    {0x1E00, 0x1EFF, kLatinLetter},
    {0x2000, 0x200B, kWhitespace},
    {0x200C, 0x200D, kJoinsThePrevious},
    {0x200E, 0x200F, kWhitespace},
    {0x2028, 0x2029, kWhitespace | kLineBreakOrTab},
    {0x202F, 0x202F, kWhitespace},
    {0x205F, 0x205F, kWhitespace},
    {0x20D0, 0x20FF, kJoinsThePrevious},
    {0x3000, 0x3000, kWhitespace},
    {0xDC00, 0xDFFF, kJoinsThePrevious},
    {0xFB1D, 0xFB1D, kHebrewScript},
    {0xFB1E, 0xFB1E, kHebrewScript | kJoinsThePrevious},  // the judeo-spanish varika
    {0xFB1F, 0xFB4F, kHebrewScript},                   // presentation forms
    {0xFE00, 0xFE0F, kJoinsThePrevious},
    {0xFE20, 0xFE2F, kJoinsThePrevious},
};
// clang-format on

namespace character_classes_detail {

constexpr bool RangesAscend() {
  for (std::size_t i = 0; i < std::size(kCharacterRanges); ++i) {
    if (kCharacterRanges[i].first > kCharacterRanges[i].last) return false;
    if (i > 0 && kCharacterRanges[i - 1].last >= kCharacterRanges[i].first) return false;
  }
  return true;
}
static_assert(RangesAscend(), "the ranges ascend and do not overlap");

constexpr std::size_t RangesOf(std::uint8_t character_class) {
  std::size_t count = 0;
  for (const CharacterRange& range : kCharacterRanges)
    count += (range.classes & character_class) != 0 ? 1 : 0;
  return count;
}

// One class's ranges, in the table's order.
template <CharacterClass kClass>
constexpr std::array<CharacterRange, RangesOf(kClass)> DrawClass() {
  std::array<CharacterRange, RangesOf(kClass)> ranges{};
  std::size_t next = 0;
  for (const CharacterRange& range : kCharacterRanges)
    if ((range.classes & kClass) != 0) ranges[next++] = range;
  return ranges;
}

template <CharacterClass kClass>
inline constexpr auto kRangesOfClass = DrawClass<kClass>();

}  // namespace character_classes_detail

// Whether `unit` is of the class.
template <CharacterClass kClass>
constexpr bool IsOfClass(char16_t unit) {
  for (const CharacterRange& range : character_classes_detail::kRangesOfClass<kClass>) {
    // Ranges ascend: none further on holds a smaller unit.
    if (unit < range.first) return false;
    if (unit <= range.last) return true;
  }
  return false;
}
