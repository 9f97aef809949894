// Another program for the contract tests: opens the clipboard, says so through a named
// event, and keeps it open until told to let go. It opens the clipboard for a window of
// its own, as ordinary programs do.
#include <windows.h>

int wmain() {
  const HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelContractClipboardHeld");
  const HANDLE release =
      CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelContractClipboardRelease");
  const HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
  for (int attempt = 0; attempt < 100 && !OpenClipboard(window); ++attempt) Sleep(10);
  SetEvent(held);
  WaitForSingleObject(release, 30000);
  CloseClipboard();
  DestroyWindow(window);
  CloseHandle(held);
  CloseHandle(release);
  return 0;
}
