// Simulated kernel and user services used by the conversion cycle: the clipboard,
// movable global memory, synthetic keyboard input, the beep and sleeping.
#pragma once

#include <cstdint>

#include "platform/sim/sim_types.h"

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE GetClipboardData(UINT format);
HANDLE SetClipboardData(UINT format, HANDLE data);
DWORD GetClipboardSequenceNumber();
// A format's identifier for a name, the same for every caller (letter case aside), from
// 0xC000 up; 0 on failure. And the name back (its length; 0 for an unknown format).
UINT RegisterClipboardFormatW(LPCWSTR name);
int GetClipboardFormatNameW(UINT format, LPWSTR name, int capacity);
// The window that has the clipboard open; null when none does or it was opened with no
// owner window.
HWND GetOpenClipboardWindow();
// Whether the clipboard holds `format`, asked without opening it.
BOOL IsClipboardFormatAvailable(UINT format);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

UINT SendInput(UINT count, INPUT* inputs, int record_size);
// Whether a key is logically down now (bit 15). A generic modifier code (VK_SHIFT,
// VK_CONTROL, VK_MENU) is down while either hand's key is.
std::int16_t GetAsyncKeyState(int key);
BOOL MessageBeep(UINT type);
void Sleep(DWORD milliseconds);
// Milliseconds of the simulated clock.
std::uint64_t GetTickCount64();
