// An Edit control that copies its caret's line, marked, when nothing is selected. It may
// copy in two openings of the clipboard: the text, then, once its thread is back in its
// message loop, the marks (at once, or on a timer a set time later), as a program that
// completes its copy from a message of its own.
#include "standins/standins.h"

namespace standins {

namespace {

constexpr UINT kPlaceMarksMessage = WM_APP + 72;
constexpr UINT_PTR kPlaceMarksTimer = 72;

struct LineCopying {
  Subclassed edit;
  long marks_later_ms = -1;
  unsigned copies = 0;
};

LineCopying g_line;

// The Edit control sends itself WM_COPY on Ctrl+C.
LRESULT CALLBACK LineCopyingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPlaceMarksMessage || (message == WM_TIMER && wParam == kPlaceMarksTimer)) {
    if (message == WM_TIMER) KillTimer(window, kPlaceMarksTimer);
    // The window that emptied the clipboard owns it: it may add formats.
    if (OpenClipboard(window)) {
      PlaceLineMarks();
      CloseClipboard();
    }
    return 0;
  }
  if (message == WM_COPY) {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(window, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    if (start == end && OpenClipboard(window)) {
      EmptyClipboard();
      PlaceText(WindowText(window) + L"\r\n");
      if (g_line.marks_later_ms < 0) PlaceLineMarks();
      CloseClipboard();
      if (g_line.marks_later_ms == 0) PostMessageW(window, kPlaceMarksMessage, 0, 0);
      if (g_line.marks_later_ms > 0)
        SetTimer(window, kPlaceMarksTimer, static_cast<UINT>(g_line.marks_later_ms), nullptr);
      ++g_line.copies;
      return 0;
    }
  }
  return g_line.edit.Original(window, message, wParam, lParam);
}

}  // namespace

void StartLineCopying(HWND edit, long marks_later_ms) {
  StopLineCopying();
  g_line.marks_later_ms = marks_later_ms;
  g_line.copies = 0;
  g_line.edit = Subclassed(edit, LineCopyingProc);
}

void StopLineCopying() { g_line.edit = Subclassed(); }

unsigned LineCopies() { return g_line.copies; }

}  // namespace standins
