#include "layout/layout_map.h"

#include "layout/character_classes.h"

// clang-format off
const LayoutPair kLetterKeyPairs[kLetterKeyCount] = {
    // top letter row: q w e r t y u i o p
    {u'q', u'/'},      {u'w', u'\''},     {u'e', u'\u05E7'}, {u'r', u'\u05E8'}, {u't', u'\u05D0'},
    {u'y', u'\u05D8'}, {u'u', u'\u05D5'}, {u'i', u'\u05DF'}, {u'o', u'\u05DD'}, {u'p', u'\u05E4'},
    // home row: a s d f g h j k l ; '
    {u'a', u'\u05E9'}, {u's', u'\u05D3'}, {u'd', u'\u05D2'}, {u'f', u'\u05DB'}, {u'g', u'\u05E2'},
    {u'h', u'\u05D9'}, {u'j', u'\u05D7'}, {u'k', u'\u05DC'}, {u'l', u'\u05DA'}, {u';', u'\u05E3'},
    {u'\'', u','},
    // bottom row: z x c v b n m , . /
    {u'z', u'\u05D6'}, {u'x', u'\u05E1'}, {u'c', u'\u05D1'}, {u'v', u'\u05D4'}, {u'b', u'\u05E0'},
    {u'n', u'\u05DE'}, {u'm', u'\u05E6'}, {u',', u'\u05EA'}, {u'.', u'\u05E5'}, {u'/', u'.'},
};
// clang-format on

namespace {

bool IsHebrewLetter(char16_t unit) { return IsOfClass<kHebrewLetter>(unit); }

// Lowers exactly A..Z, as towlower does in the start-up "C" locale, so that every C
// runtime gives the same result (U+0130 and U+212A stay as they are).
char16_t LowerAsciiLetter(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// Linear searches from index 0, stopping at the first (and only) match. Units that no
// entry can match are let through before the search: every `latin` key lies at or below
// 'z', and every `hebrew` value searched for is a Hebrew letter or, in a word typed on
// the Hebrew layout, one of the four punctuation characters of that layout's letter keys.
char16_t LatinToHebrew(char16_t unit) {
  const char16_t lowered = LowerAsciiLetter(unit);
  if (lowered > u'z') return unit;
  for (const LayoutPair& pair : kLetterKeyPairs) {
    if (pair.latin == lowered) return pair.hebrew;
  }
  return unit;
}

// On the Hebrew layout the keys q, w, ' and / give these: their `hebrew` is no letter.
bool IsHebrewLayoutPunctuation(char16_t unit) {
  return unit == u'\'' || unit == u',' || unit == u'.' || unit == u'/';
}

bool IsAsciiDigit(char16_t unit) { return IsOfClass<kDigit>(unit); }

char16_t HebrewToLatin(char16_t unit) {
  if (!IsHebrewLetter(unit)) return unit;
  for (const LayoutPair& pair : kLetterKeyPairs) {
    if (pair.hebrew == unit) return pair.latin;
  }
  return unit;
}

// In a word typed on the Hebrew layout, ' / , . are what the keys w q ' / gave; a , or .
// between two digits stays a thousands separator or a decimal point (the keypad's . is
// . on both layouts).
void ConvertPunctuationKeys(const char16_t* input, std::size_t length, std::size_t start,
                            std::size_t end, char16_t* output) {
  for (std::size_t i = start; i < end; ++i) {
    const char16_t unit = input[i];
    if (!IsHebrewLayoutPunctuation(unit)) continue;
    const bool in_number = (unit == u',' || unit == u'.') && i > 0 && i + 1 < length &&
                           IsAsciiDigit(input[i - 1]) && IsAsciiDigit(input[i + 1]);
    if (in_number) continue;
    for (const LayoutPair& pair : kLetterKeyPairs) {
      if (pair.hebrew == unit) {
        output[i] = pair.latin;
        break;
      }
    }
  }
}

// Word by word, between word spaces: a word was typed on the Hebrew layout when it holds a
// Hebrew letter and no lower-case a-z (Shift gives Latin capitals on that layout, so
// capitals say nothing). The spaces themselves have no key of the map.
void ConvertHebrewToLatin(const char16_t* input, std::size_t length, char16_t* output) {
  std::size_t word_start = 0;
  bool hebrew = false;
  bool lower_latin = false;
  bool punctuation = false;
  for (std::size_t i = 0;; ++i) {
    const bool word_ends = i == length || IsWordSpace(input[i]);
    if (word_ends) {
      if (punctuation && hebrew && !lower_latin)
        ConvertPunctuationKeys(input, length, word_start, i, output);
      if (i == length) return;
      output[i] = input[i];
      word_start = i + 1;
      hebrew = lower_latin = punctuation = false;
      continue;
    }
    const char16_t unit = input[i];
    hebrew = hebrew || IsHebrewLetter(unit);
    lower_latin = lower_latin || (unit >= u'a' && unit <= u'z');
    punctuation = punctuation || IsHebrewLayoutPunctuation(unit);
    output[i] = HebrewToLatin(unit);
  }
}

}  // namespace

bool IsWordSpace(char16_t unit) { return IsOfClass<kWhitespace>(unit); }

bool ContainsHebrewLetter(const char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (IsHebrewLetter(text[i])) return true;
  }
  return false;
}

void ConvertLayoutText(const char16_t* input, std::size_t length, char16_t* output) {
  if (length != 0) {
    // One direction for the whole text; each unit is read from the input only, so a
    // result is never converted a second time.
    if (ContainsHebrewLetter(input, length)) {
      ConvertHebrewToLatin(input, length, output);
    } else {
      for (std::size_t i = 0; i < length; ++i) output[i] = LatinToHebrew(input[i]);
    }
  }
  output[length] = 0;
}
