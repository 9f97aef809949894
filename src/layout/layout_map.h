// Key map between the US QWERTY and the Israeli Hebrew keyboard layouts, and the
// conversion of a text typed on the wrong one. Pure logic: no platform service.
#pragma once

#include <cstddef>

// One key: what it gives unshifted on the US layout and on the Hebrew layout.
struct LayoutPair {
  char16_t latin;
  char16_t hebrew;
};

inline constexpr std::size_t kLetterKeyCount = 31;

// The 31 letter-row keys: top row, home row, bottom row, each from left to right.
extern const LayoutPair kLetterKeyPairs[kLetterKeyCount];

// True when at least one code unit is a Hebrew letter (U+05D0..U+05EA).
bool ContainsHebrewLetter(const char16_t* text, std::size_t length);

// The characters that end a typed word (kWhitespace, character_classes.h).
bool IsWordSpace(char16_t unit);

// Writes the conversion of `input` (length code units, no terminator needed) into
// `output`, which has room for length + 1 code units and does not overlap the input.
// The direction follows from the text: Hebrew-to-Latin when it holds a Hebrew letter,
// Latin-to-Hebrew otherwise. In the Hebrew-to-Latin direction a word typed on the
// Hebrew layout (a Hebrew letter in it and no lower-case a-z) has its ' / , . turned
// back into the keys that gave them (w q ' /), except a , or . between two digits;
// elsewhere they stay, as English punctuation. output[length] receives a zero terminator.
void ConvertLayoutText(const char16_t* input, std::size_t length, char16_t* output);
