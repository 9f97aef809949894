// A clipboard viewer for the end-to-end tests: a hidden window that is told of every
// clipboard change and then opens the clipboard for a while, as clipboard histories and
// remote-desktop clipboards do. It says it is listening through a named event and ends
// when told to, or after a minute.
//   clipboard_viewer.exe HOLD_MS
#include <windows.h>

#include <cwchar>

namespace {

DWORD g_hold_ms = 80;

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLIPBOARDUPDATE) {
    // Reading the new content takes this long; the clipboard is ours meanwhile.
    if (OpenClipboard(window)) {
      GetClipboardData(CF_UNICODETEXT);
      Sleep(g_hold_ms);
      CloseClipboard();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) g_hold_ms = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  const HANDLE listening =
      CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelEndToEndViewerListening");
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelEndToEndViewerStop");
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ViewerProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"NuvrelEndToEndViewer";
  RegisterClassW(&window_class);
  // A hidden top-level window, as a viewer's usually is.
  const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"viewer", WS_POPUP, 0, 0, 0,
                                      0, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr || !AddClipboardFormatListener(window)) return 1;
  SetEvent(listening);

  const ULONGLONG started = GetTickCount64();
  while (GetTickCount64() - started < 60000) {
    if (MsgWaitForMultipleObjects(1, &stop, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  RemoveClipboardFormatListener(window);
  DestroyWindow(window);
  CloseHandle(listening);
  CloseHandle(stop);
  return 0;
}
