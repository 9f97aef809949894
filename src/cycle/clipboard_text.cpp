#include "cycle/clipboard_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows_api.h"

namespace {

// Another program may hold the clipboard open for a moment: the application that is
// still pasting a long text, a clipboard viewer or history reading each change, a
// remote-desktop or password-manager clipboard. Opening is tried again every 10 ms for
// up to a second before an operation gives up; the clipboard is never held meanwhile.
constexpr DWORD kClipboardRetryInterval = 10;
constexpr std::uint64_t kClipboardPatience = 1000;

bool OpenClipboardPatiently() {
  if (OpenClipboard(nullptr)) return true;
  const std::uint64_t start = GetTickCount64();
  while (GetTickCount64() - start + kClipboardRetryInterval <= kClipboardPatience) {
    Sleep(kClipboardRetryInterval);
    if (OpenClipboard(nullptr)) return true;
  }
  return false;
}

}  // namespace

char16_t* GetClipboardTextCopy() {
  if (!OpenClipboardPatiently()) return nullptr;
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
  CloseClipboard();
  return copy;
}

void SetClipboardTextValue(const char16_t* text) {
  if (!OpenClipboardPatiently()) return;
  // Emptied first: the earlier content is gone whatever happens next.
  EmptyClipboard();
  const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block != nullptr) {
    void* locked = GlobalLock(block);
    bool placed = false;
    if (locked != nullptr) {
      std::memcpy(locked, text, bytes);
      GlobalUnlock(block);
      placed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }
    // The system owns only a block it accepted; any other stays ours to free.
    if (!placed) GlobalFree(block);
  }
  CloseClipboard();
}

void ClearClipboard() {
  if (!OpenClipboardPatiently()) return;
  EmptyClipboard();
  CloseClipboard();
}
