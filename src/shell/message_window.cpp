#include "shell/message_window.h"

#include "cycle/conversion_cycle.h"
#include "shell/hotkey_tray.h"

namespace {

constexpr WCHAR kMutexName[] = NUVREL_TEXT("NuvrelMutex_v1");
constexpr WCHAR kClassName[] = NUVREL_TEXT("NuvrelWnd");
constexpr WCHAR kWindowTitle[] = NUVREL_TEXT("Nuvrel");
constexpr WCHAR kAlreadyRunningCaption[] = NUVREL_TEXT("כבר פעיל");
constexpr WCHAR kAlreadyRunningText[] = NUVREL_TEXT(
    "Nuvrel כבר רץ ברקע (חפשו אייקון בשעון המערכת).\n"
    "Alt+Shift+H כבר פעיל — אין צורך לפתוח עותק נוסף.");

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // Never released or closed: the name lives as long as this process does.
  CreateMutexW(nullptr, TRUE, kMutexName);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    MessageBoxW(nullptr, kAlreadyRunningText, kAlreadyRunningCaption,
                MB_ICONINFORMATION | MB_OK | kHebrewBoxLayout);
    return 0;
  }

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WndProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  RegisterClassW(&window_class);

  HWND window = CreateWindowExW(0, kClassName, kWindowTitle, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
  if (window == nullptr) return 0;

  // GetMessageW's error result (-1) ends the loop too: nothing retrieved is dispatched
  // and the loop does not spin on a failing call.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      InstallHotkeyAndTray(window);
      return 0;
    case WM_DESTROY:
      RemoveHotkeyAndTray(window);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kExitCommand) DestroyWindow(window);
      return 0;
    case WM_HOTKEY:
      if (wParam == kHotkeyId) ConvertSelection();
      return 0;
    case kTrayIconMessage:
      if (lParam == WM_RBUTTONUP) ShowTrayMenu(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
