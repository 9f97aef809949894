// Simulated windows, messages, mutexes, hotkeys, tray icon, menus and message boxes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_control.h"
#include "platform/sim/sim_windows.h"

namespace sim {
namespace {

// Leaves out MOD_NOREPEAT, so two registrations that differ only in that flag count as the same
// combination, both when a key press is matched and when a conflict is looked for.
constexpr UINT kComboModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;
constexpr WORD kLeftWindowsKey = 0x5B;
constexpr DWORD kAccessDenied = 5;
constexpr DWORD kResourceNotFound = 1813;
constexpr DWORD kClassDoesNotExist = 1411;

struct ClassEntry {
  ClassInfo info;
  ATOM atom;
};

// One simulated program. Its record stays in the map after EndProcess, with ended set, so lookups
// by an old id still succeed. Posted messages wait in queue, while a quit request is kept apart in
// quit and quit_code so that it can be handed out last.
struct Process {
  ProcessId id = kNoProcess;
  int session = 1;
  HINSTANCE instance = nullptr;
  DWORD last_error = 0;
  std::deque<MSG> queue;
  bool quit = false;
  int quit_code = 0;
  bool ended = false;
};

struct Window {
  WindowInfo info;
  WNDPROC procedure = nullptr;
  // Set as soon as DestroyWindow starts, so that a nested DestroyWindow from inside the window
  // procedure returns FALSE instead of sending the destroy messages again.
  bool destroying = false;
};

// A mutex has no object of its own: it exists in a session for as long as at least one handle
// record there carries its name.
struct MutexHandle {
  ProcessId process;
  int session;
  std::u16string name;  // empty: an unnamed mutex
};

struct Menu {
  ProcessId process;
  std::vector<MenuItem> items;
  // DestroyMenu clears this rather than erasing the record, so menus that were not destroyed can
  // be counted and a dead handle can be told from a live one.
  bool alive = true;
};

// One scripted user reaction to a popup menu. The position counts from zero over all items,
// separators included, and is ignored when choose is false.
struct MenuAnswer {
  bool choose;
  std::size_t position;
  std::uint64_t delay;
};

// The whole simulated desktop, shared by the control functions used by tests and by the Windows
// API functions below. API calls act for the process at the end of running, and tests read back
// the records and script what the user does.
struct ShellState {
  std::map<ProcessId, Process> processes;
  std::vector<ProcessId> running;  // the current process is the last one
  ProcessId next_process = 1;
  std::uintptr_t next_handle = 0x1000;
  ATOM next_atom = 0xC000;

  std::vector<ClassEntry> classes;
  // Keeps every successful registration, even after UnregisterClassW or the end of the process has
  // removed the entry from classes, so a test can inspect it afterwards.
  std::vector<ClassInfo> class_records;
  // Map nodes do not move, so a Window pointer stays valid while other windows are created or
  // destroyed, until its own entry is erased.
  std::map<HWND, Window> windows;
  // Creation order. The map is sorted by handle value, so the order is kept separately for
  // Windows() and for clean-up.
  std::vector<HWND> window_order;
  std::vector<DeliveredMessage> delivered;

  std::map<HANDLE, MutexHandle> mutex_handles;

  std::vector<HotkeyRegistration> hotkeys;

  std::vector<TrayCall> tray_calls;
  std::vector<NOTIFYICONDATAW> tray_icons;

  std::vector<MessageBoxRecord> boxes;
  // Runs parallel to boxes: the same index gives the button that closed that box, or 0 while it is
  // still open.
  std::vector<int> box_buttons;
  std::uint64_t box_auto_close = kNever;

  std::map<HMENU, Menu> menus;
  std::vector<MenuTracking> trackings;
  // Used first in, first out: each TrackPopupMenu that gets as far as waiting for the user
  // consumes one answer.
  std::deque<MenuAnswer> menu_answers;

  POINT pointer{0, 0};
  HWND foreground = nullptr;
  std::map<ShellCall, bool> failing;
  // Counts GetMessageW calls that failed on request. The first one returns -1, and later ones are
  // reported as a spinning loop.
  int failed_retrievals = 0;
};

// What a failed GetMessageW leaves in the caller's record.
HWND const kNotRetrieved = reinterpret_cast<HWND>(std::uintptr_t{0xDEAD0000});

// Builds process 1 by hand instead of calling NewProcess, because NewProcess goes through Shell(),
// whose static object is still being initialised from this very function on first use. The module
// address follows the same formula: 0x140000000 + 1 * 0x1000000 = 0x141000000.
ShellState Fresh() {
  ShellState state;
  Process tester;
  tester.id = state.next_process++;
  tester.instance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x141000000U});
  state.processes[tester.id] = tester;
  state.running.push_back(tester.id);
  return state;
}

// Before any Reset the test itself is already process 1.
ShellState& Shell() {
  static ShellState state = Fresh();
  return state;
}

// The process on whose behalf API calls run. running is never empty in normal use, because the
// tester sits at the bottom and RunProcess pops only what it pushed.
Process& Current() {
  ShellState& shell = Shell();
  return shell.processes.at(shell.running.back());
}

ProcessId NewProcess(int session) {
  ShellState& shell = Shell();
  const ProcessId id = shell.next_process++;
  Process process;
  process.id = id;
  process.session = session;
  // Each process has its own module, loaded at its own address.
  const std::uintptr_t base = 0x140000000U + static_cast<std::uintptr_t>(id) * 0x1000000U;
  process.instance = reinterpret_cast<HINSTANCE>(base);
  shell.processes[id] = process;
  return id;
}

// Windows, mutexes and menus draw from one counter, so a handle of one kind never equals one of
// another kind. The first value after a reset is 0x1004, and values are not reused before the next
// reset, which keeps stale handles detectable.
template <typename Handle>
Handle NewHandle() {
  ShellState& shell = Shell();
  shell.next_handle += 4;
  return reinterpret_cast<Handle>(shell.next_handle);
}

void SetError(DWORD error) { Current().last_error = error; }

bool Failing(ShellCall kind) { return Shell().failing[kind]; }

// The buffer is large enough for the longest result: two characters of prefix, 16 hex digits and
// the terminator make 19.
std::string Hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

// UTF-8 for the trace; code units that do not pair up are written as U+FFFD.
std::string Narrow(LPCWSTR text) {
  std::string out;
  if (text == nullptr) return "(null)";
  // Pointer values below 0x10000 are integer identifiers or atoms, not addresses, and must not be
  // read through. They are printed as numbers, so identifier 32512 becomes "#32512".
  if (reinterpret_cast<std::uintptr_t>(text) < 0x10000)
    return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(text));
  for (std::size_t i = 0; text[i] != 0; ++i) {
    char32_t point = text[i];
    // Looking one unit ahead stays inside the string, since at worst it reads the terminator,
    // which is no low surrogate. For the pair D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600, and the extra step of i skips the second half.
    if (point >= 0xD800 && point <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (point >= 0xD800 && point <= 0xDFFF) {
      point = 0xFFFD;
    }
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

std::u16string Copy(LPCWSTR text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

// Null also counts as an atom here, so a check against IsAtom rejects null names as well.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// Window class names compare without regard to (ASCII) case, as on Windows.
bool SameClassName(const std::u16string& a, LPCWSTR b) {
  const auto lower = [](char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  };
  std::size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  // Both names must end together. Without this, "Main" would match "MainWindow", as the loop stops
  // at the shorter one. The name b must be a real string, so callers rule out atoms and null
  // first.
  return i == a.size() && b[i] == 0;
}

Window* FindWindowRecord(HWND handle) {
  auto found = Shell().windows.find(handle);
  return found == Shell().windows.end() ? nullptr : &found->second;
}

// Gives null for an unknown window. The lookup of the process cannot miss, since process records
// are kept even after the process has ended.
Process* OwnerOf(HWND handle) {
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return nullptr;
  return &Shell().processes.at(window->info.process);
}

// Calls the window procedure directly and logs the message with its result. Sent and dispatched
// messages both pass through here, told apart by posted. A handle without a window yields 0 and
// leaves no log entry.
LRESULT Deliver(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, bool posted) {
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return 0;
  ShellState& shell = Shell();
  // Copied before the call, because the procedure may destroy its own window and with it the
  // record that window points to.
  const WNDPROC procedure = window->procedure;
  // The entry is remembered by index, not by reference: the procedure can cause further deliveries
  // that append to the vector and move its elements. The entry is added before the call, so nested
  // messages appear after the one that caused them.
  const std::size_t index = shell.delivered.size();
  shell.delivered.push_back({Now(), handle, message, wParam, lParam, 0, posted});
  const LRESULT result = procedure(handle, message, wParam, lParam);
  shell.delivered[index].result = result;
  return result;
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG posted{};
  posted.hwnd = window;
  posted.message = message;
  posted.wParam = wParam;
  posted.lParam = lParam;
  posted.time = static_cast<DWORD>(Now());
  posted.pt = Shell().pointer;
  return posted;
}

// A null window accepts messages for any window, and a range of 0 to 0 means no limit on the
// message number. Otherwise both ends of the range are included.
bool Matches(const MSG& message, HWND window, UINT first, UINT last) {
  if (window != nullptr && message.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return message.message >= first && message.message <= last;
}

// Takes the next message that passes the filter: posted messages first, WM_QUIT only
// when none is left.
bool TakeMessage(Process& process, MSG* message, HWND window, UINT first, UINT last, bool remove) {
  for (auto it = process.queue.begin(); it != process.queue.end(); ++it) {
    if (!Matches(*it, window, first, last)) continue;
    *message = *it;
    if (remove) process.queue.erase(it);
    return true;
  }
  // The window filter is not applied to the quit request, only the message range. A caller that
  // looks for, say, WM_HOTKEY alone therefore leaves the request pending for a later call.
  if (process.quit && (first == 0 && last == 0 ? true : WM_QUIT >= first && WM_QUIT <= last)) {
    *message = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(process.quit_code), 0);
    // Taking the request clears it, so WM_QUIT is delivered once for each PostQuitMessage that is
    // retrieved. A peek without removal leaves it in place.
    if (remove) process.quit = false;
    return true;
  }
  return false;
}

// Drops the record and what hangs on it without sending any message. DestroyWindow sends the
// destroy messages first, while EndProcess comes straight here, so windows left over at process
// end get none.
void RemoveWindowRecord(HWND handle) {
  ShellState& shell = Shell();
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return;
  // Its hotkeys go with it, and so do the messages still queued for it.
  std::erase_if(shell.hotkeys,
                [&](const HotkeyRegistration& hotkey) { return hotkey.window == handle; });
  Process& owner = shell.processes.at(window->info.process);
  std::erase_if(owner.queue, [&](const MSG& message) { return message.hwnd == handle; });
  if (shell.foreground == handle) shell.foreground = nullptr;
  shell.windows.erase(handle);
  std::erase(shell.window_order, handle);
}

// Cleans up what the process still holds: windows, hotkeys, classes and mutex handles. Tray icons
// and menus are left in place on purpose of the records: an icon whose window is gone stays
// listed, and an undestroyed menu still counts in MenusNotDestroyed.
void EndProcess(ProcessId id) {
  ShellState& shell = Shell();
  Process& process = shell.processes.at(id);
  // The handles are collected first because RemoveWindowRecord erases from window_order, which
  // would invalidate the iteration.
  std::vector<HWND> own;
  for (HWND handle : shell.window_order) {
    if (shell.windows.at(handle).info.process == id) own.push_back(handle);
  }
  for (HWND handle : own) RemoveWindowRecord(handle);
  // Hotkeys tied to a window are already gone by now. This catches those registered with a null
  // window.
  std::erase_if(shell.hotkeys,
                [&](const HotkeyRegistration& hotkey) { return hotkey.process == id; });
  std::erase_if(shell.classes, [&](const ClassEntry& entry) { return entry.info.process == id; });
  std::erase_if(shell.mutex_handles, [&](const auto& entry) { return entry.second.process == id; });
  process.queue.clear();
  process.quit = false;
  process.ended = true;
}

std::vector<WORD> KeysOf(UINT modifiers, UINT key) {
  std::vector<WORD> keys;
  if ((modifiers & MOD_ALT) != 0) keys.push_back(VK_MENU);
  if ((modifiers & MOD_CONTROL) != 0) keys.push_back(VK_CONTROL);
  if ((modifiers & MOD_SHIFT) != 0) keys.push_back(VK_SHIFT);
  if ((modifiers & MOD_WIN) != 0) keys.push_back(kLeftWindowsKey);
  keys.push_back(static_cast<WORD>(key));
  return keys;
}

NOTIFYICONDATAW* FindIcon(HWND window, UINT id) {
  for (NOTIFYICONDATAW& icon : Shell().tray_icons) {
    if (icon.hWnd == window && icon.uID == id) return &icon;
  }
  return nullptr;
}

// The last unit is overwritten with a terminator even if the caller filled the whole field, so a
// tip of 128 units keeps at most 127 characters.
void CopyField(WCHAR* field, const WCHAR* text, std::size_t units) {
  std::memcpy(field, text, units * sizeof(WCHAR));
  field[units - 1] = 0;
}

// Takes over only the fields whose flag is set in the change, the others keep their values. It
// serves both adding, where it fills an empty record, and modifying.
void ModifyIcon(NOTIFYICONDATAW& icon, const NOTIFYICONDATAW& change) {
  if ((change.uFlags & NIF_MESSAGE) != 0) icon.uCallbackMessage = change.uCallbackMessage;
  if ((change.uFlags & NIF_ICON) != 0) icon.hIcon = change.hIcon;
  if ((change.uFlags & NIF_TIP) != 0) CopyField(icon.szTip, change.szTip, 128);
  if ((change.uFlags & NIF_INFO) != 0) {
    CopyField(icon.szInfo, change.szInfo, 256);
    CopyField(icon.szInfoTitle, change.szInfoTitle, 64);
    icon.dwInfoFlags = change.dwInfoFlags;
  }
  // Flags accumulate: a later change of the tip alone does not lose NIF_MESSAGE, which
  // TrayIconEvent needs to see before it posts anything.
  icon.uFlags |= change.uFlags;
}

// Does nothing for a box that is already closed. A timed close can therefore fire after the user
// has closed the box without changing its button or its closing time.
void CloseBox(std::size_t index, int button) {
  ShellState& shell = Shell();
  if (index >= shell.boxes.size() || !shell.boxes[index].open) return;
  shell.boxes[index].open = false;
  shell.boxes[index].closed_at = Now();
  shell.box_buttons[index] = button;
}

}  // namespace

// ---- Control surface ----------------------------------------------------------------

ProcessId CurrentProcess() { return Shell().running.back(); }

// Runs main to its end as a nested process: API calls made inside act for the new id, and the
// caller becomes current again afterwards. Calls may nest, which is how a second instance can be
// started while a first one is still running.
int RunProcess(const std::function<int(HINSTANCE)>& main, int session) {
  ShellState& shell = Shell();
  const ProcessId id = NewProcess(session);
  shell.running.push_back(id);
  const int exit_code = main(shell.processes.at(id).instance);
  // Clean-up happens before the pop, so anything main left open is released by the time the caller
  // continues, and a named mutex no longer exists unless another process also holds a handle to
  // it.
  EndProcess(id);
  shell.running.pop_back();
  return exit_code;
}

// Names are compared exactly, including case, and only within one session. An unnamed mutex never
// counts as existing.
bool MutexExists(const std::u16string& name, int session) {
  for (const auto& [handle, mutex] : Shell().mutex_handles) {
    if (mutex.session == session && !name.empty() && mutex.name == name) return true;
  }
  return false;
}

std::vector<WindowInfo> Windows() {
  std::vector<WindowInfo> windows;
  for (HWND handle : Shell().window_order) windows.push_back(Shell().windows.at(handle).info);
  return windows;
}

const std::vector<ClassInfo>& RegisteredClasses() { return Shell().class_records; }

const std::vector<DeliveredMessage>& DeliveredMessages() { return Shell().delivered; }

std::size_t QueuedMessages() { return Current().queue.size(); }

const std::vector<HotkeyRegistration>& Hotkeys() { return Shell().hotkeys; }

void OtherProgramHoldsHotkey(UINT modifiers, UINT key, int session) {
  // This entry belongs to no process record, so it blocks RegisterHotKey in that session and is
  // not removed when a process ends.
  Shell().hotkeys.push_back({kOtherProgram, session, nullptr, 0, modifiers, key});
}

// Simulates the key press and returns who received it. The keys are marked as held even if nobody
// registered the combination, in which case the result is kNoProcess. Nothing is handled yet at
// this point: the messages only wait in the owner's queue.
ProcessId PressHotkey(UINT modifiers, UINT key, int auto_repeats, int session) {
  ShellState& shell = Shell();
  UserHoldsKeys(KeysOf(modifiers, key));
  for (const HotkeyRegistration& hotkey : shell.hotkeys) {
    if (hotkey.session != session || hotkey.key != key ||
        (hotkey.modifiers & kComboModifiers) != (modifiers & kComboModifiers))
      continue;
    // Must come before the process lookup, as the other program has no entry in the process map.
    if (hotkey.process == kOtherProgram) return kOtherProgram;
    Process& owner = shell.processes.at(hotkey.process);
    // With auto_repeats at 3, an ordinary registration gets 4 messages, the first press and three
    // repeats. One made with MOD_NOREPEAT gets 1.
    const int messages = (hotkey.modifiers & MOD_NOREPEAT) != 0 ? 1 : 1 + auto_repeats;
    // The low word holds the modifiers and the high word the key. Alt and Ctrl (1 | 2 = 3) with
    // key 0x4B give 0x004B0003.
    const LPARAM lParam =
        MAKELPARAM(static_cast<WORD>(modifiers & kComboModifiers), static_cast<WORD>(key));
    for (int i = 0; i < messages; ++i) {
      owner.queue.push_back(
          MakeMessage(hotkey.window, WM_HOTKEY, static_cast<WPARAM>(hotkey.id), lParam));
    }
    return hotkey.process;
  }
  return kNoProcess;
}

const std::vector<TrayCall>& TrayCalls() { return Shell().tray_calls; }

std::vector<NOTIFYICONDATAW> TrayIcons() { return Shell().tray_icons; }

// Acts on the oldest icon only and posts its callback message to the window's process. It returns
// false if there is no icon, if the icon never asked for messages, or if its window is gone.
bool TrayIconEvent(UINT event) {
  ShellState& shell = Shell();
  if (shell.tray_icons.empty()) return false;
  const NOTIFYICONDATAW& icon = shell.tray_icons.front();
  if ((icon.uFlags & NIF_MESSAGE) == 0) return false;
  Process* owner = OwnerOf(icon.hWnd);
  if (owner == nullptr) return false;
  // Before version 4 the callback carries the identifier and the event itself; from
  // version 4 on the event and the identifier share lParam and wParam has the point.
  const bool version4 = icon.uVersion >= 4;
  const WPARAM wParam =
      version4 ? MAKEWPARAM(static_cast<WORD>(shell.pointer.x), static_cast<WORD>(shell.pointer.y))
               : static_cast<WPARAM>(icon.uID);
  const LPARAM lParam = version4 ? MAKELPARAM(static_cast<WORD>(event), static_cast<WORD>(icon.uID))
                                 : static_cast<LPARAM>(event);
  owner->queue.push_back(MakeMessage(icon.hWnd, icon.uCallbackMessage, wParam, lParam));
  return true;
}

// Forgets all icons without telling their owners through this call. Until an icon is added again,
// changing or deleting it fails.
void NotificationAreaRestarts() { Shell().tray_icons.clear(); }

const std::vector<MessageBoxRecord>& MessageBoxes() { return Shell().boxes; }

bool CloseMessageBox(int button) {
  ShellState& shell = Shell();
  // Goes from the newest box backwards, so with nested boxes the innermost open one closes first.
  // The decrement inside the condition keeps the unsigned index from wrapping when there are no
  // boxes.
  for (std::size_t i = shell.boxes.size(); i-- > 0;) {
    if (shell.boxes[i].open) {
      CloseBox(i, button);
      return true;
    }
  }
  return false;
}

// Applies to boxes opened from now on, because MessageBoxW reads the delay when it opens. Passing
// kNever turns the automatic closing off.
void CloseMessageBoxesAfter(std::uint64_t delay_ms) { Shell().box_auto_close = delay_ms; }

const std::vector<MenuTracking>& MenuTrackings() { return Shell().trackings; }

void NextMenuChooses(std::size_t position, std::uint64_t delay_ms) {
  Shell().menu_answers.push_back({true, position, delay_ms});
}

void NextMenuIsDismissed(std::uint64_t delay_ms) {
  Shell().menu_answers.push_back({false, 0, delay_ms});
}

// Counts over all processes, including those that have ended.
std::size_t MenusNotDestroyed() {
  return static_cast<std::size_t>(
      std::count_if(Shell().menus.begin(), Shell().menus.end(),
                    [](const auto& entry) { return entry.second.alive; }));
}

void SetPointer(LONG x, LONG y) { Shell().pointer = {x, y}; }

HWND ForegroundWindow() { return Shell().foreground; }

HICON StockApplicationIcon() {
  // The same sum that LoadIconW returns for identifier 32512, namely 0x17F00, so a test can
  // compare the two handles. The formulas have to change together.
  return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x10000 + 32512));
}

// The failure stays switched on for every later call of that kind until it is switched off or the
// shell is reset.
void FailShellCall(ShellCall kind, bool fail) { Shell().failing[kind] = fail; }

namespace internal {

// Assigns into the existing object, which also restarts handle and process numbers and forgets
// scripted answers and failures. Call it only outside RunProcess, which expects its process record
// to be there when main returns.
void ResetShell() { Shell() = Fresh(); }

}  // namespace internal
}  // namespace sim

using sim::internal::Record;
using sim::internal::Violation;

// ---- Kernel -------------------------------------------------------------------------

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initial_owner, LPCWSTR name) {
  Record("CreateMutexW " + sim::Narrow(name) + (initial_owner ? " owned" : ""));
  if (sim::Failing(sim::ShellCall::CreateMutexW)) {
    sim::SetError(sim::kAccessDenied);
    return nullptr;
  }
  sim::Process& process = sim::Current();
  const std::u16string own_name = sim::Copy(name);
  // Must be worked out before the new handle is stored, since otherwise the name would always be
  // found through this very handle.
  const bool existed = !own_name.empty() && sim::MutexExists(own_name, process.session);
  HANDLE handle = sim::NewHandle<HANDLE>();
  sim::Shell().mutex_handles[handle] = {process.id, process.session, own_name};
  // The caller gets a valid handle in both cases and learns only from the last error whether the
  // mutex was there before. Success therefore resets the error explicitly, so an older value
  // cannot be mistaken for the answer.
  sim::SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL CloseHandle(HANDLE handle) {
  Record("CloseHandle");
  auto& handles = sim::Shell().mutex_handles;
  auto found = handles.find(handle);
  // Only mutex handles are known here, and a process can close only its own. Closing the last
  // handle with a given name in a session makes that mutex cease to exist.
  if (found == handles.end() || found->second.process != sim::CurrentProcess()) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  handles.erase(found);
  return TRUE;
}

DWORD GetLastError() {
  const DWORD error = sim::Current().last_error;
  Record("GetLastError " + std::to_string(error));
  return error;
}

void SetLastError(DWORD error) { sim::SetError(error); }

HMODULE GetModuleHandleW(LPCWSTR module_name) {
  // Just the running program's own module can be asked for. Any module name gives null, and the
  // last error is left as it was.
  if (module_name != nullptr) return nullptr;
  return sim::Current().instance;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(sim::CurrentProcess()); }

// ---- Window classes and windows -------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* window_class) {
  Record("RegisterClassW " + sim::Narrow(window_class ? window_class->lpszClassName : nullptr));
  sim::ShellState& shell = sim::Shell();
  if (sim::Failing(sim::ShellCall::RegisterClassW)) {
    sim::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      sim::IsAtom(window_class->lpszClassName) || window_class->lpfnWndProc == nullptr) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Duplicates are refused per process, ignoring ASCII case, so two processes can register the
  // same class name independently. CreateWindowExW relies on this for finding at most one match.
  for (const sim::ClassEntry& entry : shell.classes) {
    if (entry.info.process == sim::CurrentProcess() &&
        sim::SameClassName(entry.info.name, window_class->lpszClassName)) {
      sim::SetError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  const sim::ClassInfo info{sim::CurrentProcess(), sim::Copy(window_class->lpszClassName),
                            *window_class};
  const ATOM atom = shell.next_atom++;
  shell.classes.push_back({info, atom});
  shell.class_records.push_back(info);
  return atom;
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  Record("UnregisterClassW " + sim::Narrow(class_name));
  sim::ShellState& shell = sim::Shell();
  for (auto it = shell.classes.begin(); it != shell.classes.end(); ++it) {
    // The atom check must come before the name comparison, which would otherwise read through an
    // integer or a null pointer. Classes are removed here by name only.
    if (it->info.process == sim::CurrentProcess() && !sim::IsAtom(class_name) &&
        sim::SameClassName(it->info.name, class_name)) {
      shell.classes.erase(it);
      return TRUE;
    }
  }
  sim::SetError(sim::kClassDoesNotExist);
  return FALSE;
}

// Creates the record first and then lets the window procedure agree: WM_NCCREATE may refuse with 0
// and WM_CREATE with -1. Only a window that survives both messages is returned.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter) {
  Record("CreateWindowExW " + sim::Narrow(class_name));
  sim::ShellState& shell = sim::Shell();
  if (sim::Failing(sim::ShellCall::CreateWindowExW)) {
    sim::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const sim::ClassEntry* found = nullptr;
  for (const sim::ClassEntry& entry : shell.classes) {
    if (entry.info.process != sim::CurrentProcess()) continue;
    // An atom is compared by number and a string by name. Null falls into the atom branch as 0 and
    // matches nothing, as atoms are handed out from 0xC000 upwards.
    const bool same =
        sim::IsAtom(class_name)
            ? entry.atom == reinterpret_cast<std::uintptr_t>(class_name)
            : class_name != nullptr && sim::SameClassName(entry.info.name, class_name);
    if (same) found = &entry;
  }
  if (found == nullptr) {
    sim::SetError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // HWND_MESSAGE is a marker and not a window of its own, so it has to be excepted from the check
  // that the parent exists.
  const bool message_only = parent == HWND_MESSAGE;
  if (parent != nullptr && !message_only && sim::FindWindowRecord(parent) == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }

  HWND handle = sim::NewHandle<HWND>();
  sim::Window window;
  window.info = {handle,
                 sim::CurrentProcess(),
                 found->info.name,
                 sim::Copy(window_name),
                 style,
                 ex_style,
                 message_only,
                 x,
                 y,
                 width,
                 height,
                 menu,
                 instance,
                 parameter};
  // This is the last use of found. The procedure called below may register or unregister classes,
  // which can move the vector's elements.
  window.procedure = found->info.record.lpfnWndProc;
  // Stored before the first message is sent, because Deliver looks up the procedure here and the
  // procedure itself may already use the handle in API calls.
  shell.windows[handle] = window;
  shell.window_order.push_back(handle);

  // The fields follow the order of CREATESTRUCTW, where height comes before width and y before x,
  // the reverse of this function's parameters.
  CREATESTRUCTW create{
      parameter,   instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
      window_name, class_name, ex_style};
  const LPARAM create_param = reinterpret_cast<LPARAM>(&create);
  // A refusal at this stage gets WM_NCDESTROY but no WM_DESTROY, as WM_CREATE was never sent. If
  // the procedure has already destroyed the window itself, the two clean-up calls find no record
  // and do nothing.
  if (sim::Deliver(handle, WM_NCCREATE, 0, create_param, false) == 0) {
    sim::Deliver(handle, WM_NCDESTROY, 0, 0, false);
    sim::RemoveWindowRecord(handle);
    Record("CreateWindowExW failed");
    return nullptr;
  }
  if (sim::Deliver(handle, WM_CREATE, 0, create_param, false) == -1) {
    DestroyWindow(handle);
  }
  // Covers two cases: the destruction just above after -1, and a procedure that destroyed its own
  // window while handling WM_CREATE but returned something else.
  if (sim::FindWindowRecord(handle) == nullptr) {
    Record("CreateWindowExW failed");
    return nullptr;
  }
  Record("CreateWindowExW done");
  return handle;
}

BOOL DestroyWindow(HWND handle) {
  Record("DestroyWindow");
  sim::Window* window = sim::FindWindowRecord(handle);
  if (window == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A window can be destroyed only by the process that created it. To have another process close
  // it, send or post WM_CLOSE.
  if (window->info.process != sim::CurrentProcess()) {
    sim::SetError(sim::kAccessDenied);
    return FALSE;
  }
  if (window->destroying) return FALSE;
  window->destroying = true;
  // The record is still there during both messages, so the handle remains usable inside the
  // procedure. It disappears only after WM_NCDESTROY has returned.
  sim::Deliver(handle, WM_DESTROY, 0, 0, false);
  sim::Deliver(handle, WM_NCDESTROY, 0, 0, false);
  sim::RemoveWindowRecord(handle);
  Record("DestroyWindow done");
  return TRUE;
}

BOOL IsWindow(HWND handle) { return sim::FindWindowRecord(handle) != nullptr ? TRUE : FALSE; }

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
  Record("DefWindowProcW " + sim::Hex(message));
  switch (message) {
    case WM_NCCREATE:
      // CreateWindowExW takes 0 as a refusal, so a procedure that passes this message on depends
      // on a nonzero answer here for its window to come into being.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

// ---- The message queue ----------------------------------------------------------------

BOOL GetMessageW(MSG* message, HWND window, UINT first, UINT last) {
  if (sim::Failing(sim::ShellCall::GetMessageW)) {
    Record("GetMessageW -> -1");
    sim::SetError(ERROR_INVALID_PARAMETER);
    // Nothing was retrieved: what the record holds now must not be dispatched, and a
    // loop that calls again on the error would spin for ever.
    *message = sim::MakeMessage(sim::kNotRetrieved, WM_NULL, 0, 0);
    // A loop that tests only for nonzero takes -1 for a message and calls again. The second
    // failure is therefore reported and answered with 0, which ends such a loop instead of hanging
    // the test.
    if (sim::Shell().failed_retrievals++ > 0) {
      Violation("GetMessageW called again after it failed: the loop spins on the error");
      return 0;
    }
    return -1;
  }
  sim::Process& process = sim::Current();
  // An empty queue lets simulated time run on to the next scripted event.
  while (!sim::TakeMessage(process, message, window, first, last, true)) {
    if (!sim::RunNextScheduled()) {
      Violation("GetMessageW would wait forever");
      *message = sim::MakeMessage(nullptr, WM_QUIT, 0, 0);
      return 0;
    }
  }
  Record("GetMessageW " + sim::Hex(message->message));
  // Any other message gives 1, even WM_NULL, so the loop ends only on WM_QUIT.
  return message->message == WM_QUIT ? 0 : 1;
}

// Never waits and never moves simulated time on: with no matching message it returns FALSE at
// once. Without PM_REMOVE the same message is found again by the next call.
BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
  return sim::TakeMessage(sim::Current(), message, window, first, last, (remove & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
  // After this report the marker still goes on to Deliver, which finds no such window and returns
  // 0.
  if (message != nullptr && message->hwnd == sim::kNotRetrieved)
    Violation("DispatchMessageW of a message that GetMessageW did not retrieve");
  // Messages without a window, such as a hotkey registered with a null window, have no procedure
  // to call. The message loop has to handle them before dispatching.
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return sim::Deliver(message->hwnd, message->message, message->wParam, message->lParam, true);
}

// Only sets a flag, so messages already queued or still to be posted before the loop runs dry are
// retrieved first. A second call before that replaces the exit code.
void PostQuitMessage(int exit_code) {
  Record("PostQuitMessage " + std::to_string(exit_code));
  sim::Process& process = sim::Current();
  process.quit = true;
  process.quit_code = exit_code;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window addresses the calling process's own queue. Otherwise the message goes to
  // whichever process owns the window, and waits there until that process retrieves it.
  sim::Process* target = window == nullptr ? &sim::Current() : sim::OwnerOf(window);
  if (target == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  target->queue.push_back(sim::MakeMessage(window, message, wParam, lParam));
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Checked here because Deliver returns 0 without setting an error when the window is unknown.
  if (sim::FindWindowRecord(window) == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return sim::Deliver(window, message, wParam, lParam, false);
}

// Granted for any existing window, whichever process asks. TrackPopupMenu later compares this
// window with the menu's owner.
BOOL SetForegroundWindow(HWND window) {
  Record("SetForegroundWindow");
  if (sim::FindWindowRecord(window) == nullptr) return FALSE;
  sim::Shell().foreground = window;
  return TRUE;
}

HWND GetForegroundWindow() { return sim::Shell().foreground; }

// ---- Hotkeys --------------------------------------------------------------------------

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT key) {
  const std::string call =
      "RegisterHotKey " + std::to_string(id) + " " + sim::Hex(modifiers) + " " + sim::Hex(key);
  sim::ShellState& shell = sim::Shell();
  sim::Process& process = sim::Current();
  const auto fail = [&](DWORD error) {
    Record(call + " -> 0");
    sim::SetError(error);
    return FALSE;
  };
  if (window != nullptr) {
    const sim::Window* record = sim::FindWindowRecord(window);
    if (record == nullptr) return fail(ERROR_INVALID_WINDOW_HANDLE);
    if (record->info.process != process.id) return fail(ERROR_WINDOW_OF_OTHER_THREAD);
  }
  // The conflict check covers the caller's own hotkeys too and runs before the replacement below.
  // Registering the same combination again under the same identifier therefore fails and leaves
  // the first registration intact.
  for (const sim::HotkeyRegistration& hotkey : shell.hotkeys) {
    if (hotkey.session == process.session && hotkey.key == key &&
        (hotkey.modifiers & sim::kComboModifiers) == (modifiers & sim::kComboModifiers))
      return fail(ERROR_HOTKEY_ALREADY_REGISTERED);
  }
  // A new combination under a window and identifier already in use replaces the old.
  std::erase_if(shell.hotkeys, [&](const sim::HotkeyRegistration& hotkey) {
    return hotkey.process == process.id && hotkey.window == window && hotkey.id == id;
  });
  shell.hotkeys.push_back({process.id, process.session, window, id, modifiers, key});
  Record(call + " -> 1");
  return TRUE;
}

BOOL UnregisterHotKey(HWND window, int id) {
  const std::string call = "UnregisterHotKey " + std::to_string(id);
  sim::ShellState& shell = sim::Shell();
  if (window != nullptr && sim::FindWindowRecord(window) == nullptr) {
    Record(call + " -> 0");
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A hotkey is identified by process, window and identifier together, so the window must be the
  // one given at registration, including null.
  const auto removed = std::erase_if(shell.hotkeys, [&](const sim::HotkeyRegistration& hotkey) {
    return hotkey.process == sim::CurrentProcess() && hotkey.window == window && hotkey.id == id;
  });
  if (removed == 0) {
    Record(call + " -> 0");
    sim::SetError(ERROR_HOTKEY_NOT_REGISTERED);
    return FALSE;
  }
  Record(call + " -> 1");
  return TRUE;
}

// ---- Message boxes, icons, the pointer, menus --------------------------------------------

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  Record("MessageBoxW " + sim::Narrow(caption));
  sim::ShellState& shell = sim::Shell();
  // Kept as an index because further boxes may open while this one waits, which can move the
  // vector's elements. The scheduled close captures it by value, since it can run after this call
  // has returned.
  const std::size_t index = shell.boxes.size();
  shell.boxes.push_back({sim::Now(), 0, sim::CurrentProcess(), owner, sim::Copy(text),
                         sim::Copy(caption), type, true});
  shell.box_buttons.push_back(0);
  if (shell.box_auto_close != sim::kNever) {
    sim::After(shell.box_auto_close, [index] { sim::CloseBox(index, IDOK); });
  }
  // Modal: the caller waits while simulated time runs on, until the user closes it.
  while (shell.boxes[index].open) {
    if (!sim::RunNextScheduled()) {
      Violation("MessageBoxW would wait forever");
      // Closing the box with IDOK after the report ends the loop, so the test fails with a message
      // instead of hanging.
      sim::CloseBox(index, IDOK);
    }
  }
  Record("MessageBoxW closed");
  return shell.box_buttons[index];
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  Record("LoadIconW " + sim::Narrow(name));
  const auto number = reinterpret_cast<std::uintptr_t>(name);
  // Only the system's stock icons exist: no module of ours has icon resources.
  if (instance != nullptr || number < 32512 || number > 32518) {
    sim::SetError(sim::kResourceNotFound);
    return nullptr;
  }
  return reinterpret_cast<HICON>(0x10000 + number);
}

BOOL GetCursorPos(POINT* point) {
  Record("GetCursorPos");
  if (point == nullptr) return FALSE;
  *point = sim::Shell().pointer;
  return TRUE;
}

HMENU CreatePopupMenu() {
  Record("CreatePopupMenu");
  HMENU menu = sim::NewHandle<HMENU>();
  sim::Shell().menus[menu] = {sim::CurrentProcess(), {}, true};
  return menu;
}

namespace {

// Treats a destroyed menu just like an unknown handle and sets the error for the caller. A second
// DestroyMenu on the same handle therefore fails.
sim::Menu* LiveMenu(HMENU menu) {
  auto found = sim::Shell().menus.find(menu);
  if (found == sim::Shell().menus.end() || !found->second.alive) {
    sim::SetError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return &found->second;
}

}  // namespace

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  Record("AppendMenuW " + sim::Hex(flags) + " " + std::to_string(id) + " " +
         ((flags & MF_SEPARATOR) != 0 ? std::string("-") : sim::Narrow(text)));
  sim::Menu* record = LiveMenu(menu);
  if (record == nullptr) return FALSE;
  // The place in this list is the position that NextMenuChooses refers to, so separators take up a
  // position as well.
  record->items.push_back({flags, id, (flags & MF_SEPARATOR) != 0 ? u"" : sim::Copy(text)});
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  Record("DestroyMenu");
  sim::Menu* record = LiveMenu(menu);
  if (record == nullptr) return FALSE;
  record->alive = false;
  return TRUE;
}

// Shows the menu and takes the next scripted answer for the user's reaction. Bad handles fail
// before anything is recorded or any answer is used up.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window,
                    const RECT* exclude) {
  Record("TrackPopupMenu " + sim::Hex(flags) + " " + std::to_string(x) + " " + std::to_string(y));
  sim::ShellState& shell = sim::Shell();
  const sim::Menu* record = LiveMenu(menu);
  if (record == nullptr) return FALSE;
  if (sim::FindWindowRecord(window) == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Noted at the start of the call, so a change of foreground during the delay has no influence on
  // how a dismissal is judged.
  const bool foreground = shell.foreground == window;
  shell.trackings.push_back({sim::Now(), sim::CurrentProcess(), menu, record->items, flags, x, y,
                             reserved, window, exclude != nullptr, foreground});
  // A copy, taken before simulated time moves on, so the choice is made from the items as they
  // were when the menu was shown.
  const std::vector<sim::MenuItem> items = record->items;
  if (shell.menu_answers.empty()) {
    Violation("TrackPopupMenu would wait forever: nobody answers the menu");
    return FALSE;
  }
  const sim::MenuAnswer answer = shell.menu_answers.front();
  shell.menu_answers.pop_front();
  sim::AdvanceTo(sim::Now() + answer.delay);
  if (!answer.choose) {
    if (!foreground) {
      Violation(
          "TrackPopupMenu would wait forever: a click elsewhere does not close a menu "
          "whose owner is not the foreground window");
    }
    return FALSE;
  }
  // With the items Open, separator and Exit, position 2 chooses Exit, while 1 hits the separator
  // and 3 lies past the end. Those two return FALSE, and the answer has been consumed all the
  // same.
  if (answer.position >= items.size() ||
      (items[answer.position].flags & (MF_SEPARATOR | MF_GRAYED)) != 0)
    return FALSE;
  const UINT_PTR id = items[answer.position].id;
  // The identifier itself is the result and no message is posted. An item with identifier 0 could
  // not be told from a dismissed menu.
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(id);
  // The choice reaches the window as a posted WM_COMMAND once the call has returned.
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
  return TRUE;
}

// ---- The notification area --------------------------------------------------------------

BOOL Shell_NotifyIconW(DWORD request, NOTIFYICONDATAW* data) {
  static const char* const kRequests[] = {"NIM_ADD", "NIM_MODIFY", "NIM_DELETE", "NIM_SETFOCUS",
                                          "NIM_SETVERSION"};
  const std::string name = request < 5 ? kRequests[request] : sim::Hex(request);
  sim::ShellState& shell = sim::Shell();
  if (data == nullptr) {
    Record("Shell_NotifyIconW " + name + " -> 0");
    return FALSE;
  }
  // Logged before the outcome is known, with FALSE as a placeholder that is filled in at the end.
  // Requests that fail are logged too, but a null record is not.
  shell.tray_calls.push_back({sim::Now(), sim::CurrentProcess(), request, *data, FALSE});
  BOOL result = FALSE;
  // An icon is identified by its window and identifier together. Adding requires that it is not
  // there yet, while changing, deleting and setting the version require that it is.
  NOTIFYICONDATAW* icon = sim::FindIcon(data->hWnd, data->uID);
  if (sim::Failing(sim::ShellCall::ShellNotifyIconW)) {
    result = FALSE;
  } else if (request == NIM_ADD) {
    // The record must reach at least up to szInfo, so that the basic fields are covered. A smaller
    // cbSize makes the request fail.
    if (icon == nullptr && data->cbSize >= offsetof(NOTIFYICONDATAW, szInfo)) {
      // Starts from an empty record, so fields whose flag the caller did not set stay zero,
      // whatever the passed record contains.
      NOTIFYICONDATAW added{};
      added.cbSize = data->cbSize;
      added.hWnd = data->hWnd;
      added.uID = data->uID;
      sim::ModifyIcon(added, *data);
      shell.tray_icons.push_back(added);
      result = TRUE;
    }
  } else if (request == NIM_MODIFY) {
    if (icon != nullptr) {
      sim::ModifyIcon(*icon, *data);
      result = TRUE;
    }
  } else if (request == NIM_DELETE) {
    if (icon != nullptr) {
      // FindIcon returns a pointer into the vector, and subtracting the start of the data turns it
      // into the index to erase.
      shell.tray_icons.erase(shell.tray_icons.begin() + (icon - shell.tray_icons.data()));
      result = TRUE;
    }
  } else if (request == NIM_SETVERSION) {
    // Accepted only after the icon was added, and the version belongs to that one icon. After
    // deleting and adding it again, the version has to be set anew.
    if (icon != nullptr) {
      icon->uVersion = data->uVersion;
      result = TRUE;
    }
  }
  shell.tray_calls.back().result = result;
  Record("Shell_NotifyIconW " + name + " -> " + std::to_string(result));
  return result;
}
