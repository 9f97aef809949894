// Shared by the contract tests. They also run on machines we never see (the check kit
// for real Windows), where their printed output is all a maintainer gets: every failure
// names its step, the platform's error code and, for the clipboard, who holds it.
#pragma once

#include <cstdio>
#include <string>

#include "platform/windows_api.h"

namespace contract {

// "error N" and, on Windows, the system's own words for it.
inline std::string ErrorText(DWORD error) {
  std::string text = "error " + std::to_string(error);
#ifdef _WIN32
  WCHAR buffer[256];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, buffer, 256, nullptr);
  char utf8[768];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), utf8,
                                        sizeof utf8, nullptr, nullptr);
  std::string words(utf8, bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.pop_back();
  if (!words.empty()) text += " (" + words + ")";
#endif
  return text;
}

inline std::string LastErrorText() { return ErrorText(GetLastError()); }

// Whether the platform is Wine, which names itself through an export of its ntdll.
// Rows of a table where Wine is known to differ from Windows expect Wine's value there,
// as Wine's own tests do: the row fails once Wine changes, and says so.
inline bool RunningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// The window that has the clipboard open, with its class, or that none is named.
inline std::string ClipboardHolder() {
  const HWND holder = GetOpenClipboardWindow();
  if (holder == nullptr) return "no window is named as holding the clipboard open";
  WCHAR name[128] = {};
  const int length = GetClassNameW(holder, name, 128);
  std::string narrow;
  for (int i = 0; i < length; ++i) narrow += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  char handle[32];
  std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(holder));
  return std::string("the clipboard is held open by window ") + handle + " of class \"" + narrow +
         "\"";
}

// Opens the clipboard with no owner window, waiting out another program's hold for up
// to `patience_ms`. On failure `why` says what was seen.
inline bool OpenClipboardWithin(DWORD patience_ms, std::string& why) {
  for (DWORD waited = 0;; waited += 10) {
    SetLastError(0);
    if (OpenClipboard(nullptr)) return true;
    if (waited >= patience_ms) {
      why = "OpenClipboard failed for " + std::to_string(patience_ms) + " ms, " + LastErrorText() +
            "; " + ClipboardHolder();
      return false;
    }
    Sleep(10);
  }
}

// Opens the clipboard, waiting out a moment in which another program holds it (a real
// desktop may have clipboard viewers). When another program keeps it open throughout,
// the desktop is not clean: the test (a GoogleTest one) says who holds it and skips the
// rest.
#define NUVREL_OPEN_CLIPBOARD(step)                                            \
  do {                                                                         \
    std::string why_;                                                          \
    if (!contract::OpenClipboardWithin(1000, why_))                            \
      GTEST_SKIP() << "this desktop is not clean: " << (step) << ": " << why_; \
  } while (false)

// A window of ours, of `class_name` with `procedure` (the class is registered on first
// use; registering it again fails harmlessly), at 40,40 and 320x200 where it is shown.
// Null on failure, with the last error set.
inline HWND NewTestWindow(const WCHAR* class_name, WNDPROC procedure, const WCHAR* title,
                          DWORD style, HWND parent = nullptr, HMENU menu = nullptr) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassW(&window_class);
  return CreateWindowExW(0, class_name, title, style, 40, 40, 320, 200, parent, menu,
                         window_class.hInstance, nullptr);
}

// Handles this thread's messages for `milliseconds`.
inline void PumpMessagesFor(DWORD milliseconds) {
  for (DWORD waited = 0; waited <= milliseconds; waited += 10) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
}

}  // namespace contract
