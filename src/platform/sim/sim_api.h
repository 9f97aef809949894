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
// owner window. While a program reads a format rendered on request, the reader's window.
HWND GetOpenClipboardWindow();
// The window that emptied the clipboard last, having opened it for that window; null when
// it was opened with no window or another program changed it since (sim_clipboard_render.cpp).
HWND GetClipboardOwner();
// Whether the clipboard holds `format`, asked without opening it.
BOOL IsClipboardFormatAvailable(UINT format);

// The formats on the open clipboard, one after another: 0 gives the first, a format the
// next; 0 after the last. The order is the order placed, then the formats the system
// synthesizes (CF_DIB and CF_DIBV5 beside a bitmap, CF_BITMAP beside a DIB).
UINT EnumClipboardFormats(UINT format);

// GDI objects the clipboard carries (sim_clipboard_formats.cpp): bitmaps and enhanced
// metafiles, the latter kept in memory only (a file name must be null).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
BOOL DeleteObject(HGDIOBJ object);
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* bytes);
HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE metafile, LPCWSTR file);
// The metafile's size with a null buffer; else the bytes copied into it.
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE buffer);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

UINT SendInput(UINT count, INPUT* inputs, int record_size);
// Whether a key is logically down now (bit 15). A generic modifier code (VK_SHIFT,
// VK_CONTROL, VK_MENU) is down while either hand's key is.
std::int16_t GetAsyncKeyState(int key);
// The scan code of a virtual key under a layout (MAPVK_VK_TO_VSC_EX only; 0 for a key
// that has none), and the layout of a thread (0: the caller's).
UINT MapVirtualKeyExW(UINT code, UINT map_type, HKL layout);
HKL GetKeyboardLayout(DWORD thread_id);
// A layout by its identifier ("0000040D"), loaded for the session if it was not yet;
// the layouts loaded (all of them when `capacity` is 0: their count); and unloading one.
inline constexpr UINT KLF_NOTELLSHELL = 0x00000080;
HKL LoadKeyboardLayoutW(LPCWSTR id, UINT flags);
int GetKeyboardLayoutList(int capacity, HKL* layouts);
BOOL UnloadKeyboardLayout(HKL layout);
BOOL MessageBeep(UINT type);
void Sleep(DWORD milliseconds);
// Milliseconds of the simulated clock.
std::uint64_t GetTickCount64();

// Threads, events and locks (sim_threads.cpp). Simulated threads take turns with the
// program's own thread: one runs at a time, and a thread runs only while it has work
// (until it waits for a message or ends), so every test stays deterministic.
struct SECURITY_ATTRIBUTES;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stack_size,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, DWORD* thread_id);
DWORD GetCurrentThreadId();
// Pseudo-handles of the caller's own process and thread.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
BOOL SetThreadPriority(HANDLE thread, int priority);
// A second handle to the same event (only events, within the process, with the same
// access), which the holder closes on its own.
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manual_reset, BOOL initial_state,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
// A thread's end or an event; simulated time runs on meanwhile, as in Sleep.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

struct SRWLOCK {
  void* Ptr;
};
#define SRWLOCK_INIT \
  { nullptr }
// Taking a lock that is held is a violation: with threads taking turns it would never
// be released.
void AcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);
