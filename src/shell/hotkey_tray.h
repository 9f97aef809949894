// The hotkey registration and the notification-area icon with its one-item menu: what
// the message window does when it is created, when the icon is right-clicked and when
// it is destroyed.
#pragma once

#include "platform/windows_api.h"

// Identifier of the Alt+Shift+H registration; every WM_HOTKEY it causes carries it.
inline constexpr int kHotkeyId = 1;
// The icon's uID and its uCallbackMessage, in which its mouse events arrive.
inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayIconMessage = WM_APP + 1;
// Command identifier of the tray menu's only item, Exit.
inline constexpr UINT kExitCommand = 1001;

// The layout of the program's Hebrew message boxes: sentences read right to left and
// the text aligned to the right.
inline constexpr UINT kHebrewBoxLayout = MB_RTLREADING | MB_RIGHT;

// The tray icon's record: filled once when the window is created, handed back
// unchanged when the icon is deleted.
extern NOTIFYICONDATAW g_nid;

// WM_CREATE: claims Alt+Shift+H (warning the user in a box if that fails), then adds
// the icon with its tooltip and its start-up balloon.
void InstallHotkeyAndTray(HWND window);

// The icon's right-button release: shows a fresh Exit menu at the pointer. A choice
// arrives afterwards as WM_COMMAND with kExitCommand.
void ShowTrayMenu(HWND window);

// WM_DESTROY: gives the hotkey back, deletes the icon and ends the message loop.
void RemoveHotkeyAndTray(HWND window);
