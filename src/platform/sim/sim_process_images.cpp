// The executables of simulated processes, as another program reads them: the process
// behind a window, opened for a limited query, and the full path of its executable.
// The editor's process is not a simulated one; it lives here with its path and with how
// far it lets others look.
#include <string>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

// Far above the ids of simulated processes, which count from 1.
constexpr DWORD kEditorProcessId = 0x4D0C;
// The processes of the other program that owns the clipboard and of the other
// application in front, neither a simulated one.
constexpr DWORD kOtherProgramProcessId = 0x5A10;
constexpr DWORD kOtherApplicationProcessId = 0x5B20;

// Thread ids differ from process ids, as they do on Windows (one thread per process).
DWORD ThreadOf(DWORD process_id) { return process_id + 0x10000; }

}  // namespace

bool CloseProcessHandle(HANDLE handle) { return Shell().process_handles.erase(handle) != 0; }

DWORD ProcessIdOfHandle(HANDLE handle) {
  if (handle == GetCurrentProcess()) return GetCurrentProcessId();
  const auto found = Shell().process_handles.find(handle);
  return found == Shell().process_handles.end() ? 0 : found->second;
}

void SetEditorProcess(const std::u16string& image_path, ProcessAccess access) {
  Shell().editor_image = image_path;
  Shell().editor_access = access;
}

DWORD EditorProcessId() { return kEditorProcessId; }
DWORD EditorThreadId() { return ThreadOf(kEditorProcessId); }

std::u16string ProcessImagePath(ProcessId process) {
  const std::string number = std::to_string(process);
  return u"C:\\Program Files\\Simulated\\process" + std::u16string(number.begin(), number.end()) +
         u".exe";
}

std::size_t OpenProcessHandles() { return Shell().process_handles.size(); }

DWORD OtherProgramProcessId() { return kOtherProgramProcessId; }
DWORD OtherApplicationProcessId() { return kOtherApplicationProcessId; }

}  // namespace sim

using sim::internal::Record;

DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id) {
  Record("GetWindowThreadProcessId");
  return sim::internal::WindowThreadAndProcess(window, process_id);
}

DWORD sim::internal::WindowThreadAndProcess(HWND window, DWORD* process_id) {
  DWORD owner = 0;
  if (window != nullptr && window == sim::internal::EditorWindow()) {
    owner = sim::kEditorProcessId;
  } else if (sim::internal::IsOtherOwner(window)) {
    owner = sim::kOtherProgramProcessId;
  } else if (sim::internal::IsOtherApplicationWindow(window)) {
    owner = sim::kOtherApplicationProcessId;
  } else if (const sim::Process* process = sim::OwnerOf(window)) {
    owner = static_cast<DWORD>(process->id);
  } else {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (process_id != nullptr) *process_id = owner;
  return sim::ThreadOf(owner);
}

HANDLE OpenProcess(DWORD access, BOOL, DWORD process_id) {
  Record("OpenProcess " + sim::Hex(access) + " " + std::to_string(process_id));
  sim::ShellState& shell = sim::Shell();
  if (process_id == sim::kEditorProcessId) {
    if (shell.editor_access == sim::ProcessAccess::CannotOpen) {
      sim::SetError(sim::kAccessDenied);
      return nullptr;
    }
  } else {
    const auto found = shell.processes.find(static_cast<sim::ProcessId>(process_id));
    if (found == shell.processes.end() || found->second.ended) {
      sim::SetError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  const HANDLE handle = sim::NewHandle<HANDLE>();
  shell.process_handles[handle] = process_id;
  return handle;
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, DWORD* size) {
  Record("QueryFullProcessImageNameW");
  sim::ShellState& shell = sim::Shell();
  const auto found = shell.process_handles.find(process);
  if (found == shell.process_handles.end() || size == nullptr) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (flags != 0) sim::internal::Violation("QueryFullProcessImageNameW: only the Win32 form");
  const bool editor = found->second == sim::kEditorProcessId;
  if (editor && shell.editor_access == sim::ProcessAccess::CannotRead) {
    sim::SetError(sim::kAccessDenied);
    return FALSE;
  }
  const std::u16string path =
      editor ? shell.editor_image
             : sim::ProcessImagePath(static_cast<sim::ProcessId>(found->second));
  if (name == nullptr || path.size() + 1 > *size) {
    sim::SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  path.copy(name, path.size());
  name[path.size()] = 0;
  *size = static_cast<DWORD>(path.size());
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR name, DWORD capacity) {
  if (module != nullptr) {
    sim::internal::Violation("GetModuleFileNameW: only the current process's own module");
    return 0;
  }
  const std::u16string path = sim::ProcessImagePath(sim::CurrentProcess());
  return static_cast<DWORD>(sim::internal::CopyNameOut(
      path, name, static_cast<int>(std::min<DWORD>(capacity, 0x7FFFFFFF))));
}
