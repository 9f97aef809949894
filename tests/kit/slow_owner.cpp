// A helper program of the checks: another program that owns the clipboard with a text
// it renders only when a program reads it (as Office, a remote desktop's or a virtual
// machine's clipboard do), and is slow to render it.
//
//   slow_owner.exe TEXT RENDER_MS          renders TEXT RENDER_MS after it is asked
//   slow_owner.exe TEXT RENDER_MS hang     never reads its messages again (a hung owner)
//
// It opens the clipboard for a message-only window of its own, empties it and offers
// CF_UNICODETEXT with a null handle, then sets the event Local\NuvrelSlowOwnerReady. It
// ends when the event Local\NuvrelSlowOwnerEnd is set, or after a minute, with the number
// of renders as its exit code (100 and up: it could not offer the text).
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::wstring g_text;
DWORD g_render_ms = 0;
int g_renders = 0;

void PlaceText() {
  const SIZE_T bytes = (g_text.size() + 1) * sizeof(wchar_t);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return;
  void* locked = GlobalLock(block);
  if (locked == nullptr) {
    GlobalFree(block);
    return;
  }
  std::memcpy(locked, g_text.c_str(), bytes);
  GlobalUnlock(block);
  if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    GlobalFree(block);
    return;
  }
  ++g_renders;
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_RENDERFORMAT:
      // The reader waits for this, as long as it lasts.
      Sleep(g_render_ms);
      if (wParam == CF_UNICODETEXT) PlaceText();
      return 0;
    case WM_RENDERALLFORMATS:
      if (OpenClipboard(window)) {
        if (GetClipboardOwner() == window) PlaceText();
        CloseClipboard();
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 101;
  g_text = argv[1];
  g_render_ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const bool hang = argc > 3 && std::wcscmp(argv[3], L"hang") == 0;
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelSlowOwnerReady");
  const HANDLE end = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelSlowOwnerEnd");
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = OwnerProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"NuvrelSlowOwner";
  RegisterClassW(&window_class);
  const HWND window = CreateWindowExW(0, L"NuvrelSlowOwner", L"slow owner", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
  bool open = false;
  for (int attempt = 0; attempt < 200 && !(open = OpenClipboard(window) != FALSE); ++attempt)
    Sleep(10);
  if (!open) return 102;
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, nullptr);
  CloseClipboard();
  if (GetClipboardOwner() != window) return 103;
  SetEvent(ready);
  const ULONGLONG start = GetTickCount64();
  if (hang) {
    // Never back in its message loop: Windows takes it for hung after five seconds.
    WaitForSingleObject(end, 60000);
  } else {
    while (GetTickCount64() - start < 60000) {
      if (MsgWaitForMultipleObjects(1, &end, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) break;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
  }
  // Leaves the text as data, unless another program has taken the clipboard.
  DestroyWindow(window);
  CloseHandle(ready);
  CloseHandle(end);
  return g_renders;
}
