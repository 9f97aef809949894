// The entry function and the hidden message-only window: one running copy per user's
// session, the message loop, and the dispatch of the window's messages.
#pragma once

#include "platform/windows_api.h"

// Takes the single-instance mutex (or tells the user that a copy already runs), creates
// the message window and runs the message loop until the window is destroyed. Only the
// instance handle is used. Returns 0 on every path.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous_instance, LPWSTR command_line, int show);

// The message window's procedure: creation, destruction, the Exit command, the hotkey
// and the tray icon's right-button release; every other message takes the default.
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
