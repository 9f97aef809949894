// A library that leaves a mark when a process loads it: the check kit copies it beside a
// copy of nuvrel.exe under the name of a library that system libraries load late, by
// name (tests/kit/end_to_end_test.cpp). The mark is a file beside it, holding the path
// of the program that loaded it. It needs kernel32 alone and no C runtime, so that it
// runs whatever state the loading process is in; it exports nothing.
#include <windows.h>

namespace {

constexpr WCHAR kMarkName[] = L"planted-library-loaded.txt";

}  // namespace

extern "C" BOOL WINAPI PlantedLibraryEntry(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  WCHAR mark[MAX_PATH + 32];
  DWORD length = GetModuleFileNameW(module, mark, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  while (length > 0 && mark[length - 1] != L'\\') --length;
  mark[length] = 0;
  lstrcatW(mark, kMarkName);
  WCHAR program[MAX_PATH];
  const DWORD program_length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  const HANDLE file =
      CreateFileW(mark, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  DWORD written = 0;
  WriteFile(file, program, program_length * sizeof(WCHAR), &written, nullptr);
  CloseHandle(file);
  return TRUE;
}
