// A program that reads every clipboard change soon after it, as tools that share the
// clipboard with another computer or a virtual machine do: a hidden window told of each
// change opens the clipboard READ_MS later and asks for its text (which has an owner that
// offers it unrendered render it for this program then).
//
//   e2e_change_reader.exe FOLDER READ_MS
//
// It keeps FOLDER\reads up to date with "listening", then the number of changes heard,
// of texts asked for and of texts got; it ends when FOLDER\stop appears, or after two minutes. What
// it reads is never written anywhere.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring g_folder;
DWORD g_read_ms = 20;
unsigned g_heard = 0;
unsigned g_asked = 0;
unsigned g_got = 0;
constexpr UINT_PTR kReadTimer = 1;

void write_state() {
  const std::wstring path = g_folder + L"\\reads";
  const std::wstring temporary = path + L".tmp";
  char line[96];
  const int length = std::snprintf(line, sizeof line, "listening heard=%u asked=%u got=%u\n",
                                   g_heard, g_asked, g_got);
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void read_text(HWND window) {
  bool open = false;
  for (int attempt = 0; attempt < 20 && !(open = OpenClipboard(window) != FALSE); ++attempt)
    Sleep(5);
  if (!open) return;
  // A text left unrendered for this program is asked for all the same, and not got.
  ++g_asked;
  if (GetClipboardData(CF_UNICODETEXT) != nullptr) ++g_got;
  CloseClipboard();
}

LRESULT CALLBACK reader_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLIPBOARDUPDATE) {
    ++g_heard;
    // A change heard before the read is due moves the read on: changes close together
    // are read once, READ_MS after the last of them.
    SetTimer(window, kReadTimer, g_read_ms, nullptr);
    write_state();
    return 0;
  }
  if (message == WM_TIMER && wParam == kReadTimer) {
    KillTimer(window, kReadTimer);
    read_text(window);
    write_state();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  g_folder = argv[1];
  g_read_ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = reader_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"E2EChangeReader";
  RegisterClassW(&window_class);
  // A hidden top-level window, as such tools' usually is.
  const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"change reader", WS_POPUP, 0,
                                      0, 0, 0, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr || !AddClipboardFormatListener(window)) return 1;
  write_state();
  const std::wstring stop = g_folder + L"\\stop";
  const ULONGLONG started = GetTickCount64();
  while (GetTickCount64() - started < 120000 &&
         GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  RemoveClipboardFormatListener(window);
  DestroyWindow(window);
  return 0;
}
