#include "clipboard/clipboard_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clipboard/clipboard_owner.h"
#include "platform/windows_api.h"

namespace {

// Another program may hold the clipboard open for a moment: the application that is
// still pasting a long text, a clipboard viewer or history reading each change, a
// remote-desktop or password-manager clipboard. Opening is tried again every 10 ms until
// the patience runs out; the clipboard is never held meanwhile. The bound is measured
// on the clock, since a Sleep(10) lasts a whole timer tick (15.6 ms by default).
constexpr DWORD kClipboardRetryInterval = 10;

bool OpenClipboardPatiently(HWND owner, std::uint64_t patience_ms) {
  if (OpenClipboard(owner)) return true;
  const std::uint64_t start = GetTickCount64();
  while (GetTickCount64() - start + kClipboardRetryInterval <= patience_ms) {
    Sleep(kClipboardRetryInterval);
    if (OpenClipboard(owner)) return true;
  }
  return false;
}

// Registered formats that keep what we place out of what other programs record of the
// clipboard: Windows' clipboard history and its cloud clipboard honour the first three
// (the two "Can..." ones read as a DWORD, 0 meaning no; the first counts by its mere
// presence), older clipboard managers the last one (also by presence). Each carries a
// DWORD 0.
constexpr const WCHAR* kPrivacyMarkFormats[] = {
    NUVREL_TEXT("ExcludeClipboardContentFromMonitorProcessing"),
    NUVREL_TEXT("CanIncludeInClipboardHistory"),
    NUVREL_TEXT("CanUploadToCloudClipboard"),
    NUVREL_TEXT("Clipboard Viewer Ignore"),
};

}  // namespace

bool PlaceClipboardBlock(UINT format, const void* bytes, std::size_t size) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return false;
  void* locked = GlobalLock(block);
  bool placed = false;
  if (locked != nullptr) {
    std::memcpy(locked, bytes, size);
    GlobalUnlock(block);
    placed = SetClipboardData(format, block) != nullptr;
  }
  if (!placed) GlobalFree(block);
  return placed;
}

bool EmptyOpenClipboard() {
  if (!EmptyClipboard()) return false;
  ForgetOfferedText();
  return true;
}

void WipeBytes(void* bytes, std::size_t size) {
  // Through a volatile pointer, so that the stores are not dropped as dead.
  volatile unsigned char* unit = static_cast<unsigned char*>(bytes);
  while (size-- > 0) *unit++ = 0;
}

bool OpenClipboardToWrite(std::uint64_t patience_ms) {
  return OpenClipboardPatiently(ClipboardOwnerWindow(), patience_ms);
}

bool OpenClipboardToRead(std::uint64_t patience_ms) {
  return OpenClipboardPatiently(nullptr, patience_ms);
}

// A mark that cannot be registered, allocated or placed is left out; the content stays.
void PlacePrivacyMarks() {
  const DWORD no = 0;
  for (const WCHAR* name : kPrivacyMarkFormats) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format != 0) PlaceClipboardBlock(format, &no, sizeof no);
  }
}

char16_t* GetClipboardTextCopy() {
  if (!OpenClipboardToRead(kClipboardStepPatienceMs)) return nullptr;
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

namespace {

// Replaces the clipboard's content by the text, offered for rendering on request when
// `offer` is set and the owner window takes it, placed as data otherwise.
void WriteClipboardText(const char16_t* text, std::uint64_t patience_ms, bool offer) {
  if (!OpenClipboardToWrite(patience_ms)) return;
  // Emptied first: the earlier content is gone whatever happens next.
  EmptyOpenClipboard();
  const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  if ((offer && OfferTextForRendering(text, bytes)) ||
      PlaceClipboardBlock(CF_UNICODETEXT, text, bytes))
    PlacePrivacyMarks();
  // Closing completes the change: only now do listeners hear of it, marks and all.
  CloseClipboard();
}

}  // namespace

void SetClipboardTextValue(const char16_t* text, std::uint64_t patience_ms) {
  WriteClipboardText(text, patience_ms, false);
}

void OfferClipboardText(const char16_t* text) {
  WriteClipboardText(text, kClipboardStepPatienceMs, true);
}

void ClearClipboard(std::uint64_t patience_ms) {
  if (!OpenClipboardToWrite(patience_ms)) return;
  EmptyOpenClipboard();
  CloseClipboard();
}

bool WaitForFreeClipboard() {
  if (!OpenClipboardToRead(kClipboardStepPatienceMs)) return false;
  CloseClipboard();
  return true;
}
