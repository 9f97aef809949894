// Keyboard input for windows of the simulated processes: when an ordinary top-level
// window is in the foreground (a test's own window, not the program's message-only
// one), key events reach it as key messages in its queue instead of reaching the
// editor. The default handling of those messages opens the window's menu bar on a lone
// Alt tap, as Windows' does: Alt's key-up with no other key down since Alt went down
// asks for SC_KEYMENU, which enters the menu loop (WM_ENTERMENULOOP, WM_INITMENU); the
// loop then takes every key until Escape or EndMenu.
#include <algorithm>
#include <map>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

struct WindowKeys {
  internal::AltTapWatch alt_tap;
  bool in_menu_loop = false;
  bool end_requested = false;
};

struct KeyTargets {
  std::map<HWND, WindowKeys> windows;
  HWND focus = nullptr;
};

KeyTargets& Targets() {
  static KeyTargets targets;
  return targets;
}

void ExitMenuLoop(HWND window, WindowKeys& keys) {
  keys.in_menu_loop = false;
  keys.end_requested = false;
  SendMessageW(window, WM_EXITMENULOOP, FALSE, 0);
}

void EnterMenuLoop(HWND window, HMENU menu) {
  Targets().windows[window].in_menu_loop = true;
  SendMessageW(window, WM_ENTERMENULOOP, FALSE, 0);
  SendMessageW(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  WindowKeys& keys = Targets().windows[window];
  if (keys.end_requested) ExitMenuLoop(window, keys);
}

}  // namespace

namespace internal {

void ResetWindowKeys() { Targets() = KeyTargets{}; }

HWND KeyboardWindow() {
  const HWND foreground = Shell().foreground;
  const Window* record = FindWindowRecord(foreground);
  return record != nullptr && !record->info.message_only ? foreground : nullptr;
}

void PostKeyMessage(HWND window, WORD key, bool up, bool extended) {
  WindowKeys& keys = Targets().windows[window];
  if (keys.in_menu_loop && keys.end_requested) ExitMenuLoop(window, keys);
  if (keys.in_menu_loop) {
    // The menu loop takes the keys; Escape leaves it.
    if (!up && key == VK_ESCAPE) ExitMenuLoop(window, keys);
    return;
  }
  const WORD generic = GenericKey(key);
  const bool alt = KeyIsDown(VK_MENU) || generic == VK_MENU;
  const bool system = alt && !KeyIsDown(VK_CONTROL);
  const UINT message =
      up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
  const DWORD flags =
      1u | (extended ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u) | (up ? (1u << 30) | (1u << 31) : 0u);
  PostMessageW(window, message, generic, static_cast<LPARAM>(flags));
}

bool DefaultKeyHandling(HWND window, UINT message, WPARAM wParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
      // Only Alt's own key-up (WM_SYSKEYUP; with Ctrl down it is WM_KEYUP) opens the menu.
      if (Targets().windows[window].alt_tap.Completes(static_cast<WORD>(wParam), up) &&
          message == WM_SYSKEYUP) {
        SendMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return true;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != SC_KEYMENU) return false;
      if (const Window* record = FindWindowRecord(window);
          record != nullptr && record->info.menu != nullptr) {
        EnterMenuLoop(window, record->info.menu);
      }
      return true;
    default:
      return false;
  }
}

}  // namespace internal
}  // namespace sim

HWND SetFocus(HWND window) {
  const HWND previous = sim::Targets().focus;
  sim::Targets().focus = window;
  return previous;
}

BOOL EndMenu() {
  for (auto& [window, keys] : sim::Targets().windows) {
    if (!keys.in_menu_loop) continue;
    if (sim::OwnerOf(window) != &sim::Current()) continue;
    keys.end_requested = true;
    return TRUE;
  }
  return FALSE;
}

int GetClassNameW(HWND window, LPWSTR name, int capacity) {
  sim::internal::Record("GetClassNameW");
  const sim::Window* record = sim::FindWindowRecord(window);
  const bool editor = window != nullptr && window == sim::internal::EditorWindow();
  if ((record == nullptr && !editor) || capacity <= 0) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return sim::internal::CopyNameOut(
      editor ? sim::internal::EditorWindowClass() : record->info.class_name, name, capacity);
}
