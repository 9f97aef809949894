// What every clipboard file shares: opening the clipboard with patience, placing a block,
// the privacy marks, and wiping what may hold a password before it is freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cycle_timings.h"
#include "platform/windows_api.h"

// Opens the clipboard for a change with `owner` (null: none), waiting up to
// `patience_ms` for another program to let go of it. True when it is open; the caller
// closes it.
bool OpenClipboardToWrite(HWND owner, std::uint64_t patience_ms);

// Opens the clipboard to read it, with no owner window, waiting as above.
bool OpenClipboardToRead(std::uint64_t patience_ms);

// Places `size` bytes as `format` on the clipboard that the caller has open, in a
// movable block of their own. The system owns only a block it accepted; any other is
// wiped and freed here. False when it was not placed.
bool PlaceClipboardBlock(UINT format, const void* bytes, std::size_t size);

// Places the marks that keep the content out of clipboard histories, the cloud
// clipboard and clipboard viewers, on the clipboard that the caller has open and has
// just filled. A mark that cannot be placed is left out.
void PlacePrivacyMarks();

// Overwrites `size` bytes with zeros before they are freed (they may hold a password),
// in stores the compiler keeps although nothing reads them afterwards.
void WipeBytes(void* bytes, std::size_t size);

// A hash of `size` bytes (64-bit FNV-1a), to tell a text again without keeping it.
std::uint64_t HashBytes(const void* bytes, std::size_t size);

// Wipes a heap text (NUL-terminated) and frees it; nothing for null.
void WipeAndFreeText(char16_t* text);

// Wipes a movable block of the program's (it may hold a password); it stays allocated.
void WipeGlobalBlock(HGLOBAL block);
