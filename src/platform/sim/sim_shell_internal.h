// State that the simulated shell services share. Each service has its own source file:
//   sim_shell_state.cpp       this state, its reset, the shell calls' faults, trace text
//   sim_processes.cpp         processes, named mutexes, the last error, the module handle
//   sim_process_images.cpp    the executables of processes, as other programs read them
//   sim_libraries.cpp         where a process's libraries are looked for
//   sim_windows_messages.cpp  window classes, windows, message queues, the pointer and
//                             the foreground window
//   sim_hotkeys.cpp           hotkeys
//   sim_tray.cpp              the notification-area icon and the stock icon
//   sim_menus_boxes.cpp       popup menus and message boxes
// Not for tests: they steer and observe the services through sim_shell_control.h.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_shell_control.h"
#include "platform/sim/sim_windows.h"

namespace sim {

inline constexpr DWORD kAccessDenied = 5;

struct ClassEntry {
  ClassInfo info;
  ATOM atom;
};

struct Process {
  ProcessId id = kNoProcess;
  int session = 1;
  HINSTANCE instance = nullptr;
  DWORD last_error = 0;
  std::deque<MSG> queue;
  bool quit = false;
  int quit_code = 0;
  bool ended = false;
  LibrarySearch library_search;  // kept after the process ends
};

struct Window {
  WindowInfo info;
  WNDPROC procedure = nullptr;
  bool destroying = false;
  DWORD thread = 0;  // the thread that created it, which its sent messages run on
};

struct MutexHandle {
  ProcessId process;
  int session;
  std::u16string name;  // empty: an unnamed mutex
};

struct Menu {
  ProcessId process;
  std::vector<MenuItem> items;
  bool alive = true;
};

struct MenuAnswer {
  bool choose;
  std::size_t position;
  std::uint64_t delay;
};

struct ShellState {
  std::map<ProcessId, Process> processes;
  std::vector<ProcessId> running;  // the current process is the last one
  ProcessId next_process = 1;
  std::uintptr_t next_handle = 0x1000;
  ATOM next_atom = 0xC000;

  std::vector<ClassEntry> classes;
  std::vector<ClassInfo> class_records;
  std::map<HWND, Window> windows;
  std::vector<HWND> window_order;
  std::vector<DeliveredMessage> delivered;

  std::map<HANDLE, MutexHandle> mutex_handles;

  std::vector<HotkeyRegistration> hotkeys;
  int keyboard_session = 1;             // the session whose desktop has the keyboard
  ProcessId hotkey_taker = kNoProcess;  // who took the last hotkey press
  bool hotkeys_ignore_norepeat = false;

  std::vector<TrayCall> tray_calls;
  std::vector<NOTIFYICONDATAW> tray_icons;

  std::vector<MessageBoxRecord> boxes;
  std::vector<int> box_buttons;
  std::uint64_t box_auto_close = kNever;

  std::map<HMENU, Menu> menus;
  std::vector<MenuTracking> trackings;
  std::deque<MenuAnswer> menu_answers;

  POINT pointer{0, 0};
  HWND foreground = nullptr;
  std::vector<HWND> clipboard_listeners;
  std::map<ShellCall, bool> failing;
  int failed_retrievals = 0;

  // Executables of processes (sim_process_images.cpp).
  std::u16string editor_image = u"C:\\Program Files\\Editor\\editor.exe";
  ProcessAccess editor_access = ProcessAccess::Readable;
  std::map<HANDLE, DWORD> process_handles;  // an open handle and the process id it opened
  // Integrity levels (sim_process_tokens.cpp).
  DWORD editor_integrity = kMediumIntegrity;
  DWORD program_integrity = kMediumIntegrity;
  bool editor_token_denied = false;
  std::map<HANDLE, DWORD> token_handles;  // an open token and the level it carries
  // Where libraries are looked for (sim_libraries.cpp).
  bool default_dll_directories_missing = false;
};

// The shell's whole state. Before any Reset the test itself is already process 1.
ShellState& Shell();
// The process making the call.
Process& Current();
// Whether the test asked calls of `kind` to fail.
bool Failing(ShellCall kind);
// Sets the current process's last error.
void SetError(DWORD error);

template <typename Handle>
Handle NewHandle() {
  ShellState& shell = Shell();
  shell.next_handle += 4;
  return reinterpret_cast<Handle>(shell.next_handle);
}

// Call arguments as trace text.
std::string Hex(std::uint64_t value);
// UTF-8 for the trace; code units that do not pair up are written as U+FFFD.
std::string Narrow(LPCWSTR text);
std::u16string Copy(LPCWSTR text);

// Executables of processes (sim_process_images.cpp): closes a handle from OpenProcess;
// false for any other handle.
bool CloseProcessHandle(HANDLE handle);
// The process id a handle from OpenProcess names (GetCurrentProcess's pseudo handle: the
// caller's); 0 for any other handle.
DWORD ProcessIdOfHandle(HANDLE handle);
// Closes a token from OpenProcessToken; false for any other handle (sim_process_tokens.cpp).
bool CloseTokenHandle(HANDLE handle);
// The thread that runs the editor's window.
DWORD EditorThreadId();

// kernel32's handle for its name, or null (sim_libraries.cpp).
HMODULE SystemModule(LPCWSTR name);

// Windows and messages (sim_windows_messages.cpp).
Window* FindWindowRecord(HWND handle);
Process* OwnerOf(HWND handle);
// A message as posted now, at the pointer's position.
MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Removes the window with its hotkeys and queued messages, without any message.
void RemoveWindowRecord(HWND handle);

}  // namespace sim
