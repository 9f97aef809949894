// Another program for the contract tests: opens the clipboard, says so through a named
// event, and keeps it open until told to let go, or, given a number of milliseconds,
// for that long. It opens the clipboard for a window of its own, as ordinary programs do.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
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
