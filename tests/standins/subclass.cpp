// The stand-ins' windows: their classes, their text, and an Edit control whose procedure a stand-in
// replaces, put back when it ends.
#include <utility>

#include "standins/standins.h"

namespace standins {

// Registers window classes, reads window text and swaps a window's procedure while a Subclassed
// object holds it. The constructor installs the new procedure and keeps the previous one, Original
// passes messages on to that one, and PutBack reinstalls it, at the latest on destruction.
HINSTANCE RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HCURSOR cursor) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = cursor;
  window_class.lpszClassName = name;
  RegisterClassW(&window_class);
  return window_class.hInstance;
}

std::wstring WindowText(HWND window) {
  // One extra character for the terminator GetWindowTextW writes: "abc" needs 4.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  // The returned count leaves the terminator out, so "abc" ends at size 3 and an empty title at 0.
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

Subclassed::Subclassed(HWND window, WNDPROC procedure)
    : window_(window),
      original_(reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)))) {}

Subclassed::~Subclassed() { PutBack(); }

void Subclassed::PutBack() {
  // A window destroyed first has nothing left to put back.
  if (original_ != nullptr && IsWindow(window_))
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
  // Cleared so that a second call, such as the destructor's, does nothing.
  window_ = nullptr;
  original_ = nullptr;
}

Subclassed& Subclassed::operator=(Subclassed&& other) noexcept {
  if (this != &other) {
    // Restores this object's own window first, since the next lines overwrite the only record of
    // its procedure.
    PutBack();
    window_ = std::exchange(other.window_, nullptr);
    original_ = std::exchange(other.original_, nullptr);
  }
  return *this;
}

// With no procedure kept, as after PutBack or a move, messages get the system's default handling.
LRESULT Subclassed::Original(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
  return original_ != nullptr ? CallWindowProcW(original_, window, message, wParam, lParam)
                              : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace standins
