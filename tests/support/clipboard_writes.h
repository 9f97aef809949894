// Writes of the clipboard's text that tests arrange scenes with, as the program made
// them before it kept the whole clipboard: its text replaced, or the clipboard emptied,
// opened with the clipboard owner window when one runs.
#pragma once

#include <cstdint>
#include <string>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_owner.h"
#include "platform/windows_api.h"

// Replaces the clipboard's whole content by `text` as data, with the privacy marks.
// Does nothing when the clipboard cannot be opened.
inline void SetClipboardTextValue(const char16_t* text,
                                  std::uint64_t patience_ms = kClipboardStepPatienceMs) {
  if (!OpenClipboardToWrite(ClipboardOwnerWindow(), patience_ms)) return;
  EmptyClipboard();
  const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  if (PlaceClipboardBlock(CF_UNICODETEXT, text, bytes)) PlacePrivacyMarks();
  CloseClipboard();
}

// Removes every format. Does nothing when the clipboard cannot be opened.
inline void ClearClipboard(std::uint64_t patience_ms = kClipboardStepPatienceMs) {
  if (!OpenClipboardToWrite(ClipboardOwnerWindow(), patience_ms)) return;
  EmptyClipboard();
  CloseClipboard();
}
