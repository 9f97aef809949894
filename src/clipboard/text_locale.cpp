#include "clipboard/text_locale.h"

namespace {

// Code page 1255's characters beyond code page 1252: points and marks 0xC0-0xD3, the
// ligatures and punctuation 0xD4-0xD8, the letters 0xE0-0xFA, the sheqel sign 0xA4 and
// the direction marks 0xFD, 0xFE. Its other characters are 1252's too.
bool OnlyInHebrewCodePage(char16_t unit) {
  return (unit >= 0x05B0 && unit <= 0x05C3) || (unit >= 0x05D0 && unit <= 0x05EA) ||
         (unit >= 0x05F0 && unit <= 0x05F4) || unit == 0x20AA || unit == 0x200E || unit == 0x200F;
}

}  // namespace

DWORD LocaleForText(const char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (OnlyInHebrewCodePage(text[i])) return kHebrewLocale;
  }
  return kUsEnglishLocale;
}
