// A clipboard viewer: a hidden window of its own thread that hears of every change.
#include "standins/standins.h"

namespace standins {

namespace {

// Shared by the starting thread and the listener's thread. The latter writes listening and error
// before it sets ready, and the starter reads them only after that wait succeeds.
struct Listener {
  void (*on_change)(HWND) = nullptr;
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HANDLE ready = nullptr;
  bool listening = false;
  DWORD error = 0;
};

Listener g_listener;

// Runs on the listener's thread, so on_change does too, and a slow callback delays the next
// notice.
LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLIPBOARDUPDATE) {
    g_listener.on_change(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI ListenerThread(LPVOID) {
  const HINSTANCE module = RegisterWindowClass(L"StandInClipboardViewer", ListenerProc);
  // A hidden top-level window, as a viewer's usually is.
  HWND window = CreateWindowExW(0, L"StandInClipboardViewer", L"viewer", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, module, nullptr);
  g_listener.listening = window != nullptr && AddClipboardFormatListener(window);
  g_listener.error = g_listener.listening ? 0 : GetLastError();
  // Set on failure as well, so the starter gets the error at once instead of waiting out its 5
  // seconds. By now creating the window has given the thread a message queue, which a posted
  // WM_QUIT needs.
  SetEvent(g_listener.ready);
  if (!g_listener.listening) {
    if (window != nullptr) DestroyWindow(window);
    return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  RemoveClipboardFormatListener(window);
  DestroyWindow(window);
  return 0;
}

}  // namespace

// Replaces any earlier listener. On failure it fills why and tears down whatever was made, leaving
// g_listener as if never started.
bool StartClipboardListener(void (*on_change)(HWND listener), std::string& why) {
  StopClipboardListener();
  g_listener.on_change = on_change;
  g_listener.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_listener.thread = CreateThread(nullptr, 0, ListenerThread, nullptr, 0, &g_listener.thread_id);
  if (g_listener.thread == nullptr ||
      WaitForSingleObject(g_listener.ready, 5000) != WAIT_OBJECT_0) {
    why = "the viewer's thread did not start, error " + std::to_string(GetLastError());
  } else if (!g_listener.listening) {
    why = "the viewer could not listen for clipboard changes, error " +
          std::to_string(g_listener.error);
  } else {
    return true;
  }
  StopClipboardListener();
  return false;
}

// Does nothing harmful when no listener runs, since null handles are skipped. WM_QUIT goes to the
// thread, not the window, and ends its GetMessageW loop, so the window is destroyed by the thread
// that created it.
void StopClipboardListener() {
  if (g_listener.thread != nullptr) {
    PostThreadMessageW(g_listener.thread_id, WM_QUIT, 0, 0);
    WaitForSingleObject(g_listener.thread, 5000);
    CloseHandle(g_listener.thread);
  }
  if (g_listener.ready != nullptr) CloseHandle(g_listener.ready);
  g_listener = Listener{};
}

// False means the clipboard stayed held by others for about a second. If the text can't be read,
// note still gets an empty string.
bool ViewClipboard(HWND listener, DWORD hold_ms, void (*note)(const std::wstring& text)) {
  if (!OpenClipboardWithin(listener, 1000)) return false;
  if (note != nullptr) {
    std::wstring text;
    ReadOpenText(text);
    note(text);
  } else {
    // Read and let be: what another program placed is no business of the viewer's.
    GetClipboardData(CF_UNICODETEXT);
  }
  // Sleeps with the clipboard still open, so other programs' attempts to open it fail meanwhile.
  if (hold_ms != 0) Sleep(hold_ms);
  CloseClipboard();
  return true;
}

}  // namespace standins
