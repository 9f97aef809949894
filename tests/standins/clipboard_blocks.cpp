// What the stand-ins place on the clipboard and read from it, through the program's own
// placing of a block, so that a stand-in's block is allocated and handed over as Nuvrel's.
#include <algorithm>

#include "clipboard/clipboard_access.h"
#include "standins/standins.h"

namespace standins {

bool OpenClipboardWithin(HWND owner, DWORD patience_ms) {
  const ULONGLONG start = GetTickCount64();
  while (!OpenClipboard(owner)) {
    if (GetTickCount64() - start >= patience_ms) return false;
    // Another program's hold is often short: a viewer comes in right behind it.
    Sleep(1);
  }
  return true;
}

bool PlaceText(const std::wstring& text) {
  return PlaceClipboardBlock(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

void PlaceLineMarks() {
  const BYTE zero = 0;
  for (const wchar_t* name :
       {L"MSDEVLineSelect", L"VisualStudioEditorOperationsLineCutCopyClipboardTag"}) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format != 0) PlaceClipboardBlock(format, &zero, sizeof zero);
  }
}

bool ReadOpenText(std::wstring& text) {
  const HANDLE block = GetClipboardData(CF_UNICODETEXT);
  const auto* units = block != nullptr ? static_cast<const wchar_t*>(GlobalLock(block)) : nullptr;
  if (units == nullptr) return false;
  const SIZE_T capacity = GlobalSize(block) / sizeof(wchar_t);
  SIZE_T length = 0;
  while (length < capacity && units[length] != 0) ++length;
  text.assign(units, length);
  GlobalUnlock(block);
  return true;
}

std::vector<BYTE> OpenBlockBytes(UINT format, std::size_t most) {
  std::vector<BYTE> bytes;
  const HANDLE block = GetClipboardData(format);
  if (block == nullptr) return bytes;
  if (const void* locked = GlobalLock(block)) {
    const auto* begin = static_cast<const BYTE*>(locked);
    bytes.assign(begin, begin + std::min<SIZE_T>(GlobalSize(block), most));
    GlobalUnlock(block);
  }
  return bytes;
}

}  // namespace standins
