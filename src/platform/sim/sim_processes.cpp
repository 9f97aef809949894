// Simulated processes and what each has of its own: handles (named mutexes, in the
// session's namespace), the last error and the module handle.
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

// The id also sets the module's address: process 1 gets 0x141000000 and process 2 gets
// 0x142000000, so their instances differ.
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

// Removes what the process still owns but keeps its record, marked as ended, so that
// LibrarySearchOf can still read it while OpenProcess refuses it.
void EndProcess(ProcessId id) {
  ShellState& shell = Shell();
  Process& process = shell.processes.at(id);
  // Collected first, because removing a window while walking window_order could invalidate the
  // loop.
  std::vector<HWND> own;
  for (HWND handle : shell.window_order) {
    if (shell.windows.at(handle).info.process == id) own.push_back(handle);
  }
  for (HWND handle : own) RemoveWindowRecord(handle);
  std::erase_if(shell.hotkeys,
                [&](const HotkeyRegistration& hotkey) { return hotkey.process == id; });
  std::erase_if(shell.classes, [&](const ClassEntry& entry) { return entry.info.process == id; });
  // Once these handles go, a mutex name exists only if another process in the session still holds
  // it.
  std::erase_if(shell.mutex_handles, [&](const auto& entry) { return entry.second.process == id; });
  process.queue.clear();
  process.quit = false;
  process.ended = true;
}

}  // namespace

void SetError(DWORD error) { Current().last_error = error; }

// Needs a running process, since back() is undefined on an empty container.
ProcessId CurrentProcess() { return Shell().running.back(); }

// Runs main to its end before returning. A nested call puts its process on top, and the outer one
// is current again afterwards. EndProcess comes before the pop, so the ending process is still
// current during its cleanup.
int RunProcess(const std::function<int(HINSTANCE)>& main, int session) {
  ShellState& shell = Shell();
  const ProcessId id = NewProcess(session);
  shell.running.push_back(id);
  const int exit_code = main(shell.processes.at(id).instance);
  EndProcess(id);
  shell.running.pop_back();
  return exit_code;
}

// Unnamed mutexes never match, and the same name in another session is a different mutex.
bool MutexExists(const std::u16string& name, int session) {
  for (const auto& [handle, mutex] : Shell().mutex_handles) {
    if (mutex.session == session && !name.empty() && mutex.name == name) return true;
  }
  return false;
}

}  // namespace sim

using sim::internal::Record;

// ---- Kernel -------------------------------------------------------------------------

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initial_owner, LPCWSTR name) {
  Record("CreateMutexW " + sim::Narrow(name) + (initial_owner ? " owned" : ""));
  if (sim::Failing(sim::ShellCall::CreateMutexW)) {
    sim::SetError(sim::kAccessDenied);
    return nullptr;
  }
  sim::Process& process = sim::Current();
  const std::u16string own_name = sim::Copy(name);
  // Checked before the new handle is stored, or the mutex would find itself. The second creation
  // of a name in a session still gets a valid handle, and only the last error tells it from the
  // first.
  const bool existed = !own_name.empty() && sim::MutexExists(own_name, process.session);
  HANDLE handle = sim::NewHandle<HANDLE>();
  sim::Shell().mutex_handles[handle] = {process.id, process.session, own_name};
  sim::SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL CloseHandle(HANDLE handle) {
  Record("CloseHandle");
  // Handle kinds live in separate tables, tried in turn. Mutexes come last, and only the process
  // that created the handle may close it.
  if (sim::CloseProcessHandle(handle) || sim::CloseTokenHandle(handle)) return TRUE;
  if (sim::internal::CloseKernelObject(handle)) return TRUE;
  auto& handles = sim::Shell().mutex_handles;
  auto found = handles.find(handle);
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
  // Null means the caller's own module, which is answered without a record in the log.
  if (module_name == nullptr) return sim::Current().instance;
  Record("GetModuleHandleW " + sim::Narrow(module_name));
  HMODULE module = sim::SystemModule(module_name);
  if (module == nullptr) sim::SetError(ERROR_MOD_NOT_FOUND);
  return module;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(sim::CurrentProcess()); }
