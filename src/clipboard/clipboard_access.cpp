#include "clipboard/clipboard_access.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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

// Another program may hold the clipboard open for a moment: the application that is
// still pasting a long text, a clipboard viewer or history reading each change, a
// remote-desktop or password-manager clipboard. Opening is tried again every 10 ms until
// the patience runs out; the clipboard is never held meanwhile. The bound is measured
// on the clock, since a Sleep(10) lasts a whole timer tick (15.6 ms by default).
bool OpenClipboardPatiently(HWND owner, std::uint64_t patience_ms) {
  if (OpenClipboard(owner)) return true;
  const std::uint64_t start = GetTickCount64();
  while (GetTickCount64() - start + kClipboardRetryIntervalMs <= patience_ms) {
    Sleep(Win32Ms(kClipboardRetryIntervalMs));
    if (OpenClipboard(owner)) return true;
  }
  return false;
}

}  // namespace

bool OpenClipboardToWrite(HWND owner, std::uint64_t patience_ms) {
  return OpenClipboardPatiently(owner, patience_ms);
}

bool OpenClipboardToRead(std::uint64_t patience_ms) {
  return OpenClipboardPatiently(nullptr, patience_ms);
}

void WipeBytes(void* bytes, std::size_t size) {
  // Through a volatile pointer, so that the stores are not dropped as dead.
  volatile unsigned char* unit = static_cast<unsigned char*>(bytes);
  while (size-- > 0) *unit++ = 0;
}

std::uint64_t HashBytes(const void* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto* byte = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ byte[i]) * 1099511628211ull;
  return hash;
}

void WipeAndFreeText(char16_t* text) {
  if (text == nullptr) return;
  WipeBytes(text, (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
  std::free(text);
}

void WipeGlobalBlock(HGLOBAL block) {
  void* locked = GlobalLock(block);
  if (locked == nullptr) return;
  WipeBytes(locked, GlobalSize(block));
  GlobalUnlock(block);
}

bool PlaceClipboardBlock(UINT format, const void* bytes, std::size_t size) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return false;
  void* locked = GlobalLock(block);
  bool placed = false;
  if (locked != nullptr) {
    std::memcpy(locked, bytes, size);
    GlobalUnlock(block);
    placed = SetClipboardData(format, block) != nullptr;
    // Refused: the copy is still ours, and it may hold a password.
    if (!placed) WipeGlobalBlock(block);
  }
  if (!placed) GlobalFree(block);
  return placed;
}

// A mark that cannot be registered, allocated or placed is left out; the content stays.
void PlacePrivacyMarks() {
  const DWORD no = 0;
  for (const WCHAR* name : kPrivacyMarkFormats) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format != 0) PlaceClipboardBlock(format, &no, sizeof no);
  }
}
