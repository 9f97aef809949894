// Simulated window classes, windows and their messages: sent and posted messages, each
// process's queue, the pointer and the foreground window.
#include <string>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

// Win32's own number for an unknown class; UnregisterClassW reports it when the calling process
// has no class of that name.
constexpr DWORD kClassDoesNotExist = 1411;

// What a failed GetMessageW leaves in the caller's record.
HWND const kNotRetrieved = reinterpret_cast<HWND>(std::uintptr_t{0xDEAD0000});

// A class may be named by its atom, a small number passed in place of the pointer. Null passes
// this test too, so code that checks it first never reads through a null name.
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
  // Both names must end together: "Nuvrel" against "NuvrelWnd" leaves the loop at i = 6 with b[6]
  // still 'W', and is no match.
  return i == a.size() && b[i] == 0;
}

// Runs the window's procedure at once on the caller's stack and logs the message with its result.
// A handle without a record gives 0 and leaves no log entry.
LRESULT Deliver(HWND handle, UINT message, WPARAM wParam, LPARAM lParam, bool posted) {
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return 0;
  ShellState& shell = Shell();
  // Copied out because the procedure may destroy its own window, as the Exit command does; the
  // record that `window` points to is gone by then.
  const WNDPROC procedure = window->procedure;
  // An index, not a reference: messages delivered from inside the procedure append to the same
  // vector and may move it. If WM_COMMAND is logged at 5 and destroys its window, WM_DESTROY and
  // WM_NCDESTROY take 6 and 7 before entry 5 gets its result.
  const std::size_t index = shell.delivered.size();
  shell.delivered.push_back({Now(), handle, message, wParam, lParam, 0, posted});
  const LRESULT result = procedure(handle, message, wParam, lParam);
  shell.delivered[index].result = result;
  return result;
}

// A null window matches messages for all windows and those for none; a range of 0 to 0 means no
// range. Otherwise both ends of the range are included.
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
    // The erase invalidates the iterator, so the loop must not go on after it.
    if (remove) process.queue.erase(it);
    return true;
  }
  // The quit request is a flag, not a queued message. The range applies to it but the window
  // filter does not: a call that asks for key messages only (0x0100 to 0x0109) leaves WM_QUIT
  // (0x0012) pending.
  if (process.quit && (first == 0 && last == 0 ? true : WM_QUIT >= first && WM_QUIT <= last)) {
    *message = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(process.quit_code), 0);
    if (remove) process.quit = false;
    return true;
  }
  return false;
}

}  // namespace

// The pointer dies with the record. After a call that can run a window procedure, look the handle
// up again instead of keeping it.
Window* FindWindowRecord(HWND handle) {
  auto found = Shell().windows.find(handle);
  return found == Shell().windows.end() ? nullptr : &found->second;
}

// A window's process must stay in the process table as long as the window does, since at() throws
// on a missing entry.
Process* OwnerOf(HWND handle) {
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return nullptr;
  return &Shell().processes.at(window->info.process);
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG posted{};
  posted.hwnd = window;
  posted.message = message;
  posted.wParam = wParam;
  posted.lParam = lParam;
  // Time and pointer are those of the posting, not of the retrieval. The cast keeps the low 32
  // bits, so the stamp wraps after about 49.7 days of simulated time.
  posted.time = static_cast<DWORD>(Now());
  posted.pt = Shell().pointer;
  return posted;
}

// Takes the window out of each list that refers to it, sending it nothing: WM_NCDESTROY must have
// been delivered before this, as Deliver needs the record.
void RemoveWindowRecord(HWND handle) {
  ShellState& shell = Shell();
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return;
  // Its hotkeys go with it, and so do the messages still queued for it.
  std::erase_if(shell.hotkeys,
                [&](const HotkeyRegistration& hotkey) { return hotkey.window == handle; });
  // Found before the record is erased, because the process is read from it.
  Process& owner = shell.processes.at(window->info.process);
  std::erase_if(owner.queue, [&](const MSG& message) { return message.hwnd == handle; });
  // With no foreground window set, GetForegroundWindow falls back to FrontWindow.
  if (shell.foreground == handle) shell.foreground = nullptr;
  std::erase(shell.clipboard_listeners, handle);
  // `window` dangles from here on. The handle must leave window_order as well, or Windows() would
  // throw on it.
  shell.windows.erase(handle);
  std::erase(shell.window_order, handle);
}

// Copies in order of creation, so a test can keep them after the windows have gone.
std::vector<WindowInfo> Windows() {
  std::vector<WindowInfo> windows;
  for (HWND handle : Shell().window_order) windows.push_back(Shell().windows.at(handle).info);
  return windows;
}

// Also lists classes that have since been unregistered: UnregisterClassW takes them out of
// `classes` only.
const std::vector<ClassInfo>& RegisteredClasses() { return Shell().class_records; }

const std::vector<DeliveredMessage>& DeliveredMessages() { return Shell().delivered; }

// Messages already queued keep the position they were stamped with.
void SetPointer(LONG x, LONG y) { Shell().pointer = {x, y}; }

HWND ForegroundWindow() { return Shell().foreground; }

}  // namespace sim

using sim::internal::Record;
using sim::internal::Violation;

// ---- Window classes and windows -------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* window_class) {
  // Recorded before the checks, so that refused calls show up too.
  Record("RegisterClassW " + sim::Narrow(window_class ? window_class->lpszClassName : nullptr));
  sim::ShellState& shell = sim::Shell();
  if (sim::Failing(sim::ShellCall::RegisterClassW)) {
    sim::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // A new class needs a name in text; an atom is only what registration gives back.
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      sim::IsAtom(window_class->lpszClassName) || window_class->lpfnWndProc == nullptr) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Names are unique within a process only, and without regard to case: "nuvrelwnd" collides with
  // "NuvrelWnd" here, but not with another process's class.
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
    // The atom test comes before the comparison, which would read the small number as an address.
    // A class can therefore be unregistered by name only.
    if (it->info.process == sim::CurrentProcess() && !sim::IsAtom(class_name) &&
        sim::SameClassName(it->info.name, class_name)) {
      shell.classes.erase(it);
      return TRUE;
    }
  }
  sim::SetError(sim::kClassDoesNotExist);
  return FALSE;
}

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
  // There is no need to stop at the first match: RegisterClassW refuses a second class of the same
  // name in one process, and each atom is given out once.
  for (const sim::ClassEntry& entry : shell.classes) {
    if (entry.info.process != sim::CurrentProcess()) continue;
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
  // HWND_MESSAGE is a special value without a window record, so it must be exempt from the parent
  // check below.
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
  // The window keeps its own copy of the procedure and does not need the class entry again.
  // `found` is not used past this line, so procedures that register or unregister classes cannot
  // upset it.
  window.procedure = found->info.record.lpfnWndProc;
  // PostMessageW uses this to choose between a thread's own queue and the process's.
  window.thread = GetCurrentThreadId();
  // The record must be in place before the first message: Deliver finds the procedure through it,
  // and a WM_CREATE handler may already use the handle.
  shell.windows[handle] = window;
  shell.window_order.push_back(handle);

  // The structure's own order puts height before width and y before x. It lives on this stack
  // frame, so the lParam logged for the two creation messages must not be followed later.
  CREATESTRUCTW create{
      parameter,   instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
      window_name, class_name, ex_style};
  const LPARAM create_param = reinterpret_cast<LPARAM>(&create);
  // Zero from WM_NCCREATE refuses the window. It then gets WM_NCDESTROY but no WM_DESTROY, since
  // WM_CREATE never reached it.
  if (sim::Deliver(handle, WM_NCCREATE, 0, create_param, false) == 0) {
    sim::Deliver(handle, WM_NCDESTROY, 0, 0, false);
    sim::RemoveWindowRecord(handle);
    Record("CreateWindowExW failed");
    return nullptr;
  }
  // A refusal at this stage goes through the full destruction, WM_DESTROY included, so the handler
  // can undo what it had set up.
  if (sim::Deliver(handle, WM_CREATE, 0, create_param, false) == -1) {
    DestroyWindow(handle);
  }
  // Catches both the refusal above and a procedure that destroyed its own window while it was
  // being created.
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
  if (window->info.process != sim::CurrentProcess()) {
    sim::SetError(sim::kAccessDenied);
    return FALSE;
  }
  // A WM_DESTROY handler that calls DestroyWindow again ends up here, instead of starting the
  // destruction anew.
  if (window->destroying) return FALSE;
  window->destroying = true;
  // Must come while the window still has its record and can be sent messages.
  sim::internal::ClipboardOwnerGoes(handle);
  sim::Deliver(handle, WM_DESTROY, 0, 0, false);
  sim::Deliver(handle, WM_NCDESTROY, 0, 0, false);
  // Last, as both deliveries need the record. It drops the window's queued messages, but a
  // PostQuitMessage from the WM_DESTROY handler survives, being a flag of the process.
  sim::RemoveWindowRecord(handle);
  Record("DestroyWindow done");
  return TRUE;
}

// Another program's clipboard owner may be a live window without a record here.
BOOL IsWindow(HWND handle) {
  return sim::FindWindowRecord(handle) != nullptr || sim::internal::IsLiveOtherOwner(handle)
             ? TRUE
             : FALSE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM) {
  Record("DefWindowProcW " + sim::Hex(message));
  if (sim::internal::DefaultKeyHandling(window, message, wParam)) return 0;
  switch (message) {
    // Zero would make CreateWindowExW give the window up, so a procedure that passes this message
    // on depends on TRUE.
    case WM_NCCREATE:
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
  // A thread the program created waits on its own queue; the window and range filters are not
  // passed on to it.
  if (sim::internal::OnSimulatedThread()) return sim::internal::ThreadGetMessage(message);
  if (sim::Failing(sim::ShellCall::GetMessageW)) {
    Record("GetMessageW -> -1");
    sim::SetError(ERROR_INVALID_PARAMETER);
    // Nothing was retrieved: what the record holds now must not be dispatched, and a
    // loop that calls again on the error would spin for ever.
    *message = sim::MakeMessage(sim::kNotRetrieved, WM_NULL, 0, 0);
    // The first failure returns -1. A loop that only tests for non-zero carries on and, failing
    // again, gets 0 here, which ends it so that the test can finish.
    if (sim::Shell().failed_retrievals++ > 0) {
      Violation("GetMessageW called again after it failed: the loop spins on the error");
      return 0;
    }
    return -1;
  }
  sim::Process& process = sim::Current();
  // An empty queue lets simulated time run on to the next scripted event.
  while (!sim::TakeMessage(process, message, window, first, last, true)) {
    // Runs one scripted event at a time and then looks at the queue again, since an event need not
    // post a message that passes the filter. With none left the wait could never end, so the loop
    // is stopped as if by WM_QUIT.
    if (!sim::RunNextScheduled()) {
      Violation("GetMessageW would wait forever");
      *message = sim::MakeMessage(nullptr, WM_QUIT, 0, 0);
      return 0;
    }
  }
  Record("GetMessageW " + sim::Hex(message->message));
  return message->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
  if (sim::internal::OnSimulatedThread())
    return sim::internal::ThreadPeekMessage(message, first, last, (remove & PM_REMOVE) != 0);
  // Never moves the clock: an empty queue gives FALSE at once. Unlike GetMessageW it returns TRUE
  // for WM_QUIT, so the caller must check for it.
  return sim::TakeMessage(sim::Current(), message, window, first, last, (remove & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
  if (message != nullptr && message->hwnd == sim::kNotRetrieved)
    Violation("DispatchMessageW of a message that GetMessageW did not retrieve");
  // Messages posted to no window have no procedure to run.
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return sim::Deliver(message->hwnd, message->message, message->wParam, message->lParam, true);
}

void PostQuitMessage(int exit_code) {
  Record("PostQuitMessage " + std::to_string(exit_code));
  sim::Process& process = sim::Current();
  // Messages already queued, and those posted before the loop gets to the flag, are still handled
  // first. A second call replaces the exit code.
  process.quit = true;
  process.quit_code = exit_code;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a window the message goes to the caller's own process.
  sim::Process* target = window == nullptr ? &sim::Current() : sim::OwnerOf(window);
  if (target == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const MSG posted = sim::MakeMessage(window, message, wParam, lParam);
  // A window made on a thread of the program's own is served by that thread's loop.
  const sim::Window* record = window != nullptr ? sim::FindWindowRecord(window) : nullptr;
  if (record != nullptr && sim::internal::PostToSimulatedThread(record->thread, posted))
    return TRUE;
  target->queue.push_back(posted);
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (sim::FindWindowRecord(window) == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Goes past the queue, so it overtakes messages posted earlier.
  return sim::Deliver(window, message, wParam, lParam, false);
}

// ---- The foreground window and the pointer ----------------------------------------------

BOOL SetForegroundWindow(HWND window) {
  Record("SetForegroundWindow");
  if (sim::FindWindowRecord(window) == nullptr) return FALSE;
  sim::Shell().foreground = window;
  return TRUE;
}

HWND GetForegroundWindow() {
  sim::internal::Record("GetForegroundWindow");
  const HWND foreground = sim::Shell().foreground;
  // A window set by SetForegroundWindow goes before the simulated front window.
  return foreground != nullptr ? foreground : sim::internal::FrontWindow();
}

BOOL AddClipboardFormatListener(HWND window) {
  sim::ShellState& shell = sim::Shell();
  if (sim::FindWindowRecord(window) == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A window listed twice would hear of each change twice.
  if (std::find(shell.clipboard_listeners.begin(), shell.clipboard_listeners.end(), window) ==
      shell.clipboard_listeners.end())
    shell.clipboard_listeners.push_back(window);
  return TRUE;
}

BOOL RemoveClipboardFormatListener(HWND window) {
  return std::erase(sim::Shell().clipboard_listeners, window) != 0 ? TRUE : FALSE;
}

namespace sim::internal {

void NotifyClipboardListeners() {
  // Walks a copy, so a change to the list meanwhile cannot upset the loop. The notice is posted,
  // not sent: a listener hears of the change when its loop next takes messages.
  for (HWND window : std::vector<HWND>(Shell().clipboard_listeners))
    PostMessageW(window, WM_CLIPBOARDUPDATE, 0, 0);
}

}  // namespace sim::internal

BOOL GetCursorPos(POINT* point) {
  Record("GetCursorPos");
  if (point == nullptr) return FALSE;
  *point = sim::Shell().pointer;
  return TRUE;
}
