// The control surface of the simulated shell services: processes, windows and their
// messages, named mutexes, hotkeys, the notification area, popup menus, message boxes,
// the pointer and the foreground window. Host build only; sim::Reset (sim_control.h)
// puts all of it back to its starting state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim_control.h"
#include "platform/sim/sim_windows.h"

namespace sim {

// ---- Processes --------------------------------------------------------------------
// Every platform call is made by the current simulated process, which has its own
// handles, window classes, windows, message queue and last error. After Reset the test
// itself is process 1, in session 1.
using ProcessId = int;
inline constexpr ProcessId kNoProcess = 0;
// Another program of the session, seen only through what it holds (a hotkey).
inline constexpr ProcessId kOtherProgram = -1;

ProcessId CurrentProcess();

// Runs `main` as the only thread of a new process of `session` (a signed-in user's
// session: its own local names for kernel objects and its own desktop, hence its own
// hotkeys) and ends the process when `main` returns: its handles are closed (a named
// mutex goes with its last handle), its windows, classes and hotkeys go and its queue
// is dropped, without any message. Returns what `main` returned, the exit code.
// Processes nest: a scheduled action may start one while another waits for a message
// or in a modal box.
int RunProcess(const std::function<int(HINSTANCE)>& main, int session = 1);

// ---- Named mutexes ----------------------------------------------------------------
// Whether a mutex of that name exists in the session's namespace (some handle is open).
bool MutexExists(const std::u16string& name, int session = 1);

// ---- Windows and messages ---------------------------------------------------------
struct WindowInfo {
  HWND handle;
  ProcessId process;
  std::u16string class_name;
  std::u16string title;
  DWORD style;
  DWORD ex_style;
  bool message_only;
  int x, y, width, height;
  HMENU menu;
  HINSTANCE instance;
  LPVOID parameter;
};
// Live windows, in the order of creation.
std::vector<WindowInfo> Windows();

struct ClassInfo {
  ProcessId process;
  std::u16string name;
  WNDCLASSW record;  // as given; lpszClassName and lpszMenuName point into the caller
};
const std::vector<ClassInfo>& RegisteredClasses();

// Every message a window procedure received, sent (inside a call such as
// CreateWindowExW, DestroyWindow or SendMessageW) or dispatched from the queue, with
// what the procedure answered.
struct DeliveredMessage {
  std::uint64_t time;
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
  bool posted;
};
const std::vector<DeliveredMessage>& DeliveredMessages();

// ---- Hotkeys ----------------------------------------------------------------------
struct HotkeyRegistration {
  ProcessId process;
  int session;
  HWND window;
  int id;
  UINT modifiers;
  UINT key;
};
const std::vector<HotkeyRegistration>& Hotkeys();

// Another program of the session holds the combination (modifiers without
// MOD_NOREPEAT matter), so that no one else can register it.
void OtherProgramHoldsHotkey(UINT modifiers, UINT key, int session = 1);

// The user presses the combination, holds it for `auto_repeats` keyboard repeats and
// lets go at once: the registration that holds it gets WM_HOTKEY posted to its window
// once, and once more per repeat unless it asked for MOD_NOREPEAT. The keys go through
// the low-level hooks like any others. Returns the process that got the hotkey,
// kOtherProgram, or kNoProcess when nobody holds the combination (or a hook swallowed
// the press).
ProcessId PressHotkey(UINT modifiers, UINT key, int auto_repeats = 0, int session = 1);
// From now on every auto-repeated key-down of a hotkey posts WM_HOTKEY again, whatever
// MOD_NOREPEAT asked, as Wine 8 does (or no longer).
void HotkeysIgnoreNoRepeat(bool ignore);

// ---- Notification area ------------------------------------------------------------
struct TrayCall {
  std::uint64_t time;
  ProcessId process;
  DWORD request;
  NOTIFYICONDATAW record;  // a copy of the record as given
  BOOL result;
};
const std::vector<TrayCall>& TrayCalls();
// Icons shown now (a process that ends without deleting its icon leaves it there).
std::vector<NOTIFYICONDATAW> TrayIcons();

// The user acts on the first icon shown: its callback message is posted to its window
// with the icon's identifier and `event` (a mouse message such as WM_RBUTTONUP, or a
// balloon notification such as NIN_BALLOONTIMEOUT), as the icon's version asks. False
// when there is no icon or it has no callback message.
bool TrayIconEvent(UINT event);

// ---- Message boxes ----------------------------------------------------------------
// A box stays up, with simulated time running on, until the test closes it.
struct MessageBoxRecord {
  std::uint64_t shown_at;
  std::uint64_t closed_at;
  ProcessId process;
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
  bool open;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
// The user closes the most recently shown box that is still up, with `button`. False
// when no box is up.
bool CloseMessageBox(int button = IDOK);
// From now on every box is closed with OK `delay_ms` after it appears (kNever: boxes
// wait for CloseMessageBox again).
void CloseMessageBoxesAfter(std::uint64_t delay_ms);

// ---- Popup menus ------------------------------------------------------------------
struct MenuItem {
  UINT flags;
  UINT_PTR id;
  std::u16string text;
};
struct MenuTracking {
  std::uint64_t time;
  ProcessId process;
  HMENU menu;
  std::vector<MenuItem> items;  // the menu's items when it was shown
  UINT flags;
  int x, y;
  int reserved;
  HWND window;
  bool exclusion_rectangle;
  bool owner_was_foreground;
};
const std::vector<MenuTracking>& MenuTrackings();

// How the user answers the menus to come, in order, each `delay_ms` after it opened:
// by choosing the item at `position`, or by clicking elsewhere (which closes a
// notification-area menu only while its owner is the foreground window). A menu with
// no answer left would wait for ever: a violation.
void NextMenuChooses(std::size_t position, std::uint64_t delay_ms = 500);
void NextMenuIsDismissed(std::uint64_t delay_ms = 500);
// Menus created and not yet destroyed.
std::size_t MenusNotDestroyed();

// ---- Pointer, foreground window, stock icon, faults -------------------------------
void SetPointer(LONG x, LONG y);
// Null while another application (the editor) is in the foreground.
HWND ForegroundWindow();
// The handle LoadIconW(NULL, IDI_APPLICATION) gives.
HICON StockApplicationIcon();

// Calls that fail the way the real ones can: CreateMutexW (access denied),
// RegisterClassW, CreateWindowExW (no memory), Shell_NotifyIconW (no notification
// area), GetMessageW (returns -1).
enum class ShellCall {
  CreateMutexW,
  RegisterClassW,
  CreateWindowExW,
  ShellNotifyIconW,
  GetMessageW
};
void FailShellCall(ShellCall kind, bool fail);

// ---- Executables of processes ------------------------------------------------------
// The process that runs the editor's window (GetWindowThreadProcessId names it) and how
// far another program may look into it: its executable's full path read back, the
// process not opened at all (another user's, or protected), or opened but its path not
// read. By default a readable "C:\Program Files\Editor\editor.exe".
enum class ProcessAccess { Readable, CannotOpen, CannotRead };
void SetEditorProcess(const std::u16string& image_path,
                      ProcessAccess access = ProcessAccess::Readable);
// The process id that GetWindowThreadProcessId gives for the editor's window.
DWORD EditorProcessId();
// Every simulated process (RunProcess, and the test itself) runs
// "C:\Program Files\Simulated\process<id>.exe".
std::u16string ProcessImagePath(ProcessId process);
// Process handles from OpenProcess that are not closed yet.
std::size_t OpenProcessHandles();

// ---- Integrity levels (sim_process_tokens.cpp) ----------------------------------------
// The mandatory integrity level of the editor's process and of every simulated process
// (Nuvrel's own among them), as a token's label gives it: medium for both after Reset.
// Windows refuses synthetic input from a lower level into a higher one's windows.
inline constexpr DWORD kLowIntegrity = 0x1000;
inline constexpr DWORD kMediumIntegrity = 0x2000;
inline constexpr DWORD kHighIntegrity = 0x3000;
inline constexpr DWORD kSystemIntegrity = 0x4000;
void SetEditorIntegrity(DWORD level);
void SetProgramIntegrity(DWORD level);
// From now on the editor's token cannot be opened (ERROR_ACCESS_DENIED), or can again.
void EditorTokenDenied(bool denied);
// Tokens from OpenProcessToken that are not closed yet.
std::size_t OpenTokenHandles();

// ---- Where libraries are looked for (sim_libraries.cpp) -----------------------------
// What a process set: SetDefaultDllDirectories' flags (0: never set), and the folder of
// SetDllDirectoryW (set with an empty text: the current folder is out of the search).
struct LibrarySearch {
  DWORD default_directories = 0;
  bool dll_directory_set = false;
  std::u16string dll_directory;
};
// Of a process that runs or has ended; empty for an unknown one.
LibrarySearch LibrarySearchOf(ProcessId process);
// From now on kernel32 is that of a Windows 7 without its update KB2533623: it has no
// SetDefaultDllDirectories (or has it again).
void WithoutDefaultDllDirectories(bool missing);

}  // namespace sim
