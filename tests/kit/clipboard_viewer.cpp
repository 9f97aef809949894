// A clipboard viewer for the end-to-end tests: a hidden window that is told of every
// clipboard change and then opens the clipboard for a while, as clipboard histories and
// remote-desktop clipboards do. It says it is listening through a named event and ends
// when told to, or after a minute.
//   clipboard_viewer.exe HOLD_MS
#include <cwchar>
#include <string>

#include "standins/standins.h"

namespace {

DWORD g_hold_ms = 80;

// Reading the new content takes this long; the clipboard is the viewer's meanwhile.
void ViewAndHold(HWND listener) { standins::ViewClipboard(listener, g_hold_ms); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) g_hold_ms = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  const HANDLE listening =
      CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelEndToEndViewerListening");
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelEndToEndViewerStop");
  std::string why;
  if (!standins::StartClipboardListener(ViewAndHold, why)) return 1;
  SetEvent(listening);
  WaitForSingleObject(stop, 60000);
  standins::StopClipboardListener();
  CloseHandle(listening);
  CloseHandle(stop);
  return 0;
}
