// Another program for the contract tests: opens the clipboard, says so through a named
// event, and keeps it open until told to let go, or, given a number of milliseconds,
// for that long. It opens the clipboard for a window of its own, as ordinary programs do.
// Given "read TEXT", it reads the clipboard's Unicode text instead and ends with 0 when
// it is TEXT, 2 when the clipboard could not be opened, 3 without text, 4 for another.
#include <windows.h>

#include <cwchar>

int ReadAndCompare(const wchar_t* expected, HWND window) {
  bool open = false;
  for (int attempt = 0; attempt < 100 && !(open = OpenClipboard(window) != FALSE); ++attempt)
    Sleep(10);
  if (!open) return 2;
  int code = 3;
  // A text offered for rendering is rendered meanwhile by its owner, this call waiting.
  const HANDLE block = GetClipboardData(CF_UNICODETEXT);
  const wchar_t* text = block != nullptr ? static_cast<const wchar_t*>(GlobalLock(block)) : nullptr;
  if (text != nullptr) {
    const std::size_t units = GlobalSize(block) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < units && text[length] != 0) ++length;
    code = length == std::wcslen(expected) && std::wmemcmp(text, expected, length) == 0 ? 0 : 4;
    GlobalUnlock(block);
  }
  CloseClipboard();
  return code;
}

int wmain(int argc, wchar_t** argv) {
  if (argc > 2 && std::wcscmp(argv[1], L"read") == 0) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"reader", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, nullptr, nullptr);
    const int code = ReadAndCompare(argv[2], window);
    DestroyWindow(window);
    return code;
  }
  const DWORD hold_ms = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : 0;
  const HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelContractClipboardHeld");
  const HANDLE release =
      CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelContractClipboardRelease");
  const HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
  bool open = false;
  for (int attempt = 0; attempt < 100 && !(open = OpenClipboard(window) != FALSE); ++attempt)
    Sleep(10);
  SetEvent(held);
  if (hold_ms != 0) {
    Sleep(hold_ms);
  } else {
    WaitForSingleObject(release, 30000);
  }
  if (open) CloseClipboard();
  DestroyWindow(window);
  CloseHandle(held);
  CloseHandle(release);
  return open ? 0 : 1;
}
