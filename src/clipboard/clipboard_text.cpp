#include "clipboard/clipboard_text.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clipboard/clipboard_reader.h"
#include "clipboard/text_locale.h"
#include "platform/windows_api.h"

namespace {

// The reader's part: a copy of the open clipboard's text into the pointer `result` is.
bool CopyOpenClipboardText(char16_t*& result, const std::atomic<bool>&) {
  char16_t* copy = nullptr;
  const HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (block != nullptr) {
    const void* locked = GlobalLock(block);
    if (locked != nullptr) {
      // Another program may have placed a block without a terminator: the text ends at
      // its first NUL or at the end of the block, whichever comes first, and the copy
      // is always terminated.
      const auto* text = static_cast<const char16_t*>(locked);
      const std::size_t capacity = GlobalSize(block) / sizeof(char16_t);
      std::size_t length = 0;
      while (length < capacity && text[length] != 0) ++length;
      copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
      if (copy != nullptr) {
        std::memcpy(copy, text, length * sizeof(char16_t));
        copy[length] = 0;
      }
      GlobalUnlock(block);
    }
  }
  result = copy;
  return copy != nullptr;
}

void DiscardText(char16_t*& text) { WipeAndFreeText(text); }

}  // namespace

char16_t* GetClipboardTextCopy() {
  char16_t* copy = nullptr;
  if (ReadClipboardBounded<char16_t*, CopyOpenClipboardText, DiscardText>(copy, GetTickCount64()) !=
      ClipboardRead::Done)
    return nullptr;
  return copy;
}

bool OfferClipboardText(const char16_t* text, ClipboardPlacement& placement) {
  const HWND owner = ClipboardOwnerWindow();
  if (!OpenClipboardToWrite(owner, kClipboardStepPatienceMs)) return false;
  // Emptied first: the earlier content is gone whatever happens next. An emptying that
  // failed leaves the content as it is, under its owner: nothing is placed beside it.
  if (!EmptyClipboard()) {
    CloseClipboard();
    return false;
  }
  placement = MarkClipboardPlacement(owner);
  const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  placement.text_bytes = bytes;
  placement.text_hash = HashBytes(text, bytes);
  const bool placed =
      OfferTextForRendering(text, bytes) || PlaceClipboardBlock(CF_UNICODETEXT, text, bytes);
  if (placed) {
    // The code page that a reader of CF_TEXT gets the text in.
    const DWORD locale = LocaleForText(text, bytes / sizeof(char16_t) - 1);
    PlaceClipboardBlock(CF_LOCALE, &locale, sizeof locale);
    PlacePrivacyMarks();
  }
  // Closing completes the change: only now do listeners hear of it, marks and all.
  CloseClipboard();
  CompleteClipboardPlacement(placement);
  return placed;
}

bool WaitForFreeClipboard() {
  if (!OpenClipboardToRead(kClipboardStepPatienceMs)) return false;
  CloseClipboard();
  return true;
}
