#include "cycle/terminal_windows.h"

#include <cstddef>
#include <string_view>

#include "platform/windows_api.h"

namespace {

// A window class name or a file name, not owned.
using NameView = std::basic_string_view<WCHAR>;

// Window classes that only terminals register, each from the program's own source (or
// measured), compared exactly.
constexpr const WCHAR* kTerminalWindowClasses[] = {
    // The console host's window: Command Prompt, PowerShell and every console program
    // that Windows itself hosts.
    NUVREL_TEXT("ConsoleWindowClass"),
    // Windows Terminal's top-level window.
    NUVREL_TEXT("CASCADIA_HOSTING_WINDOW_CLASS"),
    // Wine's console window, as `wine start cmd.exe` opens it (Wine 8).
    NUVREL_TEXT("WineConsoleClass"),
    // PuTTY and its siblings PuTTYtel and pterm: the application name that PuTTY's
    // windows/CMakeLists.txt gives each program (be_list), which windows/window.c
    // registers as the terminal window's class; PuTTY's measured (0.78).
    NUVREL_TEXT("PuTTY"),
    NUVREL_TEXT("PuTTYtel"),
    NUVREL_TEXT("pterm"),
    // KiTTY, a fork of PuTTY: the class its kitty.c registers.
    NUVREL_TEXT("KiTTY"),
    // mintty, the terminal of Git for Windows' Git Bash, of MSYS2 and of Cygwin (none of
    // their launchers changes the class): src/appinfo.h names it, src/winmain.c
    // registers it.
    NUVREL_TEXT("mintty"),
    // ConEmu, and Cmder, which runs ConEmu: src/common/Common.h.
    NUVREL_TEXT("VirtualConsoleClass"),
    // WezTerm: wezterm-gui-subcommands/src/lib.rs.
    NUVREL_TEXT("org.wezfurlong.wezterm"),
};

// Executables of terminals whose window class tells nothing (a windowing library's
// default, Electron's and Chrome's class) or may be changed by the user (mintty
// --class, KiTTY, WezTerm --class), compared without regard to case.
constexpr const WCHAR* kTerminalImageNames[] = {
    // mintty's executable, as Git for Windows, MSYS2 and Cygwin install it.
    NUVREL_TEXT("mintty.exe"),
    // PuTTY's: add_executable(putty ...) in its windows/CMakeLists.txt.
    NUVREL_TEXT("putty.exe"),
    // KiTTY's, as its releases ship it.
    NUVREL_TEXT("kitty.exe"),
    // WezTerm's window program, its crate wezterm-gui (its plain wezterm.exe is the
    // command-line front that starts it).
    NUVREL_TEXT("wezterm-gui.exe"),
    // Alacritty's, its crate alacritty; its window class is its windowing library's
    // default, which many programs share.
    NUVREL_TEXT("alacritty.exe"),
    // Tabby and Hyper, Electron programs named by their product names: their window
    // class is every Electron program's.
    NUVREL_TEXT("Tabby.exe"),
    NUVREL_TEXT("Hyper.exe"),
};

// Long enough for any path short of the long-path form; a longer one is not read and
// its program counts as an ordinary one.
constexpr DWORD kImagePathCapacity = 1024;

bool ClassIsTerminal(HWND window) {
  WCHAR name[64];
  const int length = GetClassNameW(window, name, 64);
  if (length <= 0) return false;
  const NameView class_name(name, static_cast<std::size_t>(length));
  for (const WCHAR* terminal : kTerminalWindowClasses) {
    if (class_name == terminal) return true;
  }
  return false;
}

// File names compare without regard to the case of the Latin letters, as Windows' file
// systems compare them; every name in the table is ASCII.
WCHAR LowerAscii(WCHAR unit) {
  return unit >= 'A' && unit <= 'Z' ? static_cast<WCHAR>(unit - 'A' + 'a') : unit;
}

bool SameFileName(NameView a, NameView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool ImageIsTerminal(HWND window) {
  DWORD process_id = 0;
  if (GetWindowThreadProcessId(window, &process_id) == 0 || process_id == 0) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return false;
  WCHAR path[kImagePathCapacity];
  DWORD length = kImagePathCapacity;
  const bool read = QueryFullProcessImageNameW(process, 0, path, &length) != 0;
  CloseHandle(process);
  if (!read || length >= kImagePathCapacity) return false;
  NameView image(path, length);
  const std::size_t separator = image.find_last_of(NUVREL_TEXT("\\/"));
  if (separator != NameView::npos) image.remove_prefix(separator + 1);
  for (const WCHAR* terminal : kTerminalImageNames) {
    if (SameFileName(image, terminal)) return true;
  }
  return false;
}

}  // namespace

bool WindowIsTerminal(HWND window) {
  if (window == nullptr) return false;
  return ClassIsTerminal(window) || ImageIsTerminal(window);
}
