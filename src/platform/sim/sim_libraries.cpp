// Where a process's libraries are looked for: kernel32's module handle, the lookup of
// one of its functions by name, the default search folders and the DLL folder. Nothing
// is ever loaded here; what a process set is kept, so that tests can read it, and a
// Windows 7 without its update lacks SetDefaultDllDirectories altogether.
#include <cstring>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

// kernel32 is mapped at the same address in every process.
HMODULE Kernel32() { return reinterpret_cast<HMODULE>(std::uintptr_t{0x7FFA10000000U}); }

// The folders a default search may name; the loading library's own folder is no default.
constexpr DWORD kDefaultSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                      LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                      LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

bool SameNameIgnoringCase(LPCWSTR name, const char* wanted) {
  std::size_t i = 0;
  for (; name[i] != 0 && wanted[i] != 0; ++i) {
    const char16_t unit = name[i] >= u'A' && name[i] <= u'Z' ? name[i] + (u'a' - u'A') : name[i];
    if (unit != static_cast<char16_t>(wanted[i])) return false;
  }
  return name[i] == 0 && wanted[i] == 0;
}

}  // namespace

HMODULE SystemModule(LPCWSTR name) {
  // Without an extension the name means the .dll, as Windows reads it.
  if (SameNameIgnoringCase(name, "kernel32.dll") || SameNameIgnoringCase(name, "kernel32"))
    return Kernel32();
  return nullptr;
}

void WithoutDefaultDllDirectories(bool missing) {
  Shell().default_dll_directories_missing = missing;
}

LibrarySearch LibrarySearchOf(ProcessId process) {
  const auto found = Shell().processes.find(process);
  if (found == Shell().processes.end()) return {};
  return found->second.library_search;
}

}  // namespace sim

using sim::internal::Record;

FARPROC GetProcAddress(HMODULE module, const char* name) {
  const bool found = module == sim::Kernel32() && name != nullptr &&
                     std::strcmp(name, "SetDefaultDllDirectories") == 0 &&
                     !sim::Shell().default_dll_directories_missing;
  Record(std::string("GetProcAddress ") + (name == nullptr ? "(null)" : name) +
         (found ? " -> found" : " -> null"));
  if (!found) {
    sim::SetError(module == sim::Kernel32() ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // void (*)() stands for any function type, as the caller's cast back expects.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SetDefaultDllDirectories));
}

BOOL SetDefaultDllDirectories(DWORD flags) {
  Record("SetDefaultDllDirectories " + sim::Hex(flags));
  if (sim::Shell().default_dll_directories_missing) {
    // The program would not even start there had it imported the function.
    sim::internal::Violation("SetDefaultDllDirectories called where kernel32 lacks it");
    return FALSE;
  }
  if (flags == 0 || (flags & ~sim::kDefaultSearchFlags) != 0) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::Current().library_search.default_directories = flags;
  return TRUE;
}

BOOL SetDllDirectoryW(LPCWSTR path) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) when a literal is prefixed.
  std::string entry = "SetDllDirectoryW ";
  if (path == nullptr) {
    entry += "(null)";
  } else {
    entry += '"';
    entry += sim::Narrow(path);
    entry += '"';
  }
  Record(entry);
  sim::LibrarySearch& search = sim::Current().library_search;
  // Null gives the default search back, the current folder with it.
  search.dll_directory_set = path != nullptr;
  search.dll_directory = sim::Copy(path);
  return TRUE;
}
