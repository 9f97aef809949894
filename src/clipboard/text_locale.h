// The locale placed beside a text on the clipboard (CF_LOCALE). Without it Windows takes
// the placing thread's input language, and a program that reads CF_TEXT gets the text in
// that language's code page: Hebrew under an English one comes out as '?'.
#pragma once

#include <cstddef>

#include "platform/windows_api.h"

inline constexpr DWORD kHebrewLocale = 0x040D;
inline constexpr DWORD kUsEnglishLocale = 0x0409;

// Hebrew when the text holds a character that code page 1255 has and 1252 lacks (a
// Hebrew letter or point, the maqaf, the sheqel sign, the direction marks), else US
// English, whose code page 1252 holds every other character that 1255 holds.
DWORD LocaleForText(const char16_t* text, std::size_t length);
