#include "shell/message_window.h"

#include "clipboard/clipboard_owner.h"
#include "clipboard/clipboard_reader.h"
#include "cycle/conversion_cycle.h"
#include "keys/key_guard.h"
#include "shell/hotkey_rules.h"
#include "shell/hotkey_tray.h"

namespace {

constexpr WCHAR kMutexName[] = NUVREL_TEXT("NuvrelMutex_v1");
constexpr WCHAR kClassName[] = NUVREL_TEXT("NuvrelWnd");
constexpr WCHAR kWindowTitle[] = NUVREL_TEXT("Nuvrel");
constexpr WCHAR kAlreadyRunningCaption[] = NUVREL_TEXT("כבר פעיל");
constexpr WCHAR kAlreadyRunningText[] = NUVREL_TEXT(
    "Nuvrel כבר רץ ברקע (חפשו אייקון בשעון המערכת).\n"
    "Alt+Shift+H כבר פעיל — אין צורך לפתוח עותק נוסף.");

// A cycle runs on this thread. Some of its calls let messages sent to the thread in
// (GetClipboardData while another program renders, EmptyClipboard while the old owner
// hears of it): a tray click then must not open the menu's modal loop in the middle of
// the cycle. It is answered once the cycle is over.
bool g_cycle_running = false;
bool g_tray_menu_asked = false;
bool g_tray_menu_open = false;
// Hotkeys that came while a cycle ran, each to run a cycle of its own after it.
int g_hotkeys_after_cycle = 0;

void OpenTrayMenu(HWND window) {
  g_tray_menu_open = true;
  ShowTrayMenu(window);
  g_tray_menu_open = false;
}

void RunCycle(HWND window) {
  g_cycle_running = true;
  ConvertSelection();
  while (g_hotkeys_after_cycle > 0) {
    --g_hotkeys_after_cycle;
    // A press kept for after the cycle is answered as it would be now.
    const HotkeyAnswer answer =
        AnswerHotkey({false, g_tray_menu_open, ClipboardReaderLeftBehind()});
    if (answer.action == HotkeyAction::DropWithBeep) {
      MessageBeep(answer.beep);
      continue;
    }
    ConvertSelection();
  }
  g_cycle_running = false;
  if (g_tray_menu_asked) {
    g_tray_menu_asked = false;
    OpenTrayMenu(window);
  }
}

void AnswerHotkeyMessage(HWND window) {
  const HotkeyAnswer answer =
      AnswerHotkey({g_cycle_running, g_tray_menu_open, ClipboardReaderLeftBehind()});
  switch (answer.action) {
    case HotkeyAction::StartCycle:
      RunCycle(window);
      break;
    case HotkeyAction::AfterThisCycle:
      ++g_hotkeys_after_cycle;
      break;
    case HotkeyAction::DropWithBeep:
      MessageBeep(answer.beep);
      break;
  }
}

// A library that a system library loads late, by name (theming, sound, text shaping),
// is otherwise looked for in the program's own folder first, where a download folder
// may hold anything, and in the current folder too. The search keeps to the system
// folder from here on. A Windows 7 without its update KB2533623 lacks the first call:
// it is looked up rather than imported, so that the program still starts there, with
// only the current folder taken out.
void RestrictLibrarySearch() {
  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  const FARPROC found =
      GetProcAddress(GetModuleHandleW(NUVREL_TEXT("kernel32.dll")), "SetDefaultDllDirectories");
  if (found != nullptr) {
    // Through void (*)(), which stands for any function type, back to the call's own.
    const auto set_default_directories =
        reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(found));
    set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  SetDllDirectoryW(NUVREL_TEXT(""));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // First, before any call can make a system library load another.
  RestrictLibrarySearch();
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
  // Without it the converted text is placed as data, and the restore follows the clock.
  StartClipboardOwner();

  // GetMessageW's error result (-1) ends the loop too: nothing retrieved is dispatched
  // and the loop does not spin on a failing call.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  StopClipboardOwner();
  return 0;
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      InstallHotkeyAndTray(window);
      // A fresh H with the chord still held comes back as this hotkey.
      KeyGuardPostsHotkeysTo(window, kHotkeyId);
      return 0;
    case WM_DESTROY:
      KeyGuardPostsHotkeysTo(nullptr, 0);
      RemoveHotkeyAndTray(window);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kExitCommand) DestroyWindow(window);
      return 0;
    case WM_HOTKEY:
      if (wParam == kHotkeyId) AnswerHotkeyMessage(window);
      return 0;
    case kTrayIconMessage:
      if (lParam != WM_RBUTTONUP) return 0;
      if (g_cycle_running) {
        g_tray_menu_asked = true;
      } else {
        OpenTrayMenu(window);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
