#include "shell/hotkey_tray.h"

#include <cstddef>
#include <cstring>

#include "keys/hotkey_chord.h"

// The platform's own sizes on 64-bit Windows, which cbSize and SendInput rely on.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the tray record must have its 64-bit size");
static_assert(sizeof(INPUT) == 40, "the input record must have its 64-bit size");

NOTIFYICONDATAW g_nid;

namespace {

constexpr WCHAR kTrayTip[] = NUVREL_TEXT("Nuvrel (Alt+Shift+H)");
constexpr WCHAR kBalloonTitle[] = NUVREL_TEXT("Nuvrel פעיל");
constexpr WCHAR kBalloonText[] = NUVREL_TEXT("Alt+Shift+H ממיר טקסט בכל תוכנה");
constexpr WCHAR kExitItem[] = NUVREL_TEXT("יציאה");
constexpr WCHAR kHotkeyWarningCaption[] = NUVREL_TEXT("שגיאה ברישום קיצור");
constexpr WCHAR kHotkeyWarningText[] = NUVREL_TEXT(
    "Nuvrel: לא הצלחתי לרשום את הקיצור Alt+Shift+H.\n"
    "כנראה תוכנה אחרת (או מדיניות ארגונית) כבר תופסת את הצירוף הזה.");

// Copies a text whole, terminator included, into a fixed field it must fit.
template <std::size_t kFieldUnits, std::size_t kTextUnits>
void FillField(WCHAR (&field)[kFieldUnits], const WCHAR (&text)[kTextUnits]) {
  static_assert(kTextUnits <= kFieldUnits, "the text must fit its field with its terminator");
  std::memcpy(field, text, sizeof text);
}

}  // namespace

void InstallHotkeyAndTray(HWND window) {
  if (!RegisterHotKey(window, kHotkeyId, kHotkeyModifiers, kHotkeyKey)) {
    // Start-up goes on without a hotkey; the icon follows once the box is closed.
    MessageBoxW(nullptr, kHotkeyWarningText, kHotkeyWarningCaption,
                MB_ICONWARNING | MB_OK | kHebrewBoxLayout);
  }

  std::memset(&g_nid, 0, sizeof g_nid);
  g_nid.cbSize = sizeof g_nid;
  g_nid.hWnd = window;
  g_nid.uID = kTrayIconId;
  g_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  g_nid.uCallbackMessage = kTrayIconMessage;
  g_nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  FillField(g_nid.szTip, kTrayTip);
  FillField(g_nid.szInfoTitle, kBalloonTitle);
  FillField(g_nid.szInfo, kBalloonText);
  g_nid.dwInfoFlags = NIIF_INFO;
  Shell_NotifyIconW(NIM_ADD, &g_nid);
}

void ShowTrayMenu(HWND window) {
  POINT pointer{};
  GetCursorPos(&pointer);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kExitCommand, kExitItem);
  // A notification-area menu closes on a click elsewhere only if its owner is the
  // foreground window while it is tracked.
  SetForegroundWindow(window);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, pointer.x, pointer.y, 0, window, nullptr);
  // A message of its own for the window once the menu is gone; without it the next
  // notification-area menu may fail to close, or close at once.
  PostMessageW(window, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void RemoveHotkeyAndTray(HWND window) {
  UnregisterHotKey(window, kHotkeyId);
  Shell_NotifyIconW(NIM_DELETE, &g_nid);
  PostQuitMessage(0);
}
