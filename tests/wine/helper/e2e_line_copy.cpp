// e2e_helper: a window of our own with a text field that copies its whole line on Ctrl+C
// with nothing selected, marked with the formats by which editors tell such a copy
// (Notepad++ and Visual Studio place both), and copies a selection unmarked. It may
// copy in two openings of the clipboard: the text, then, once its thread is back in its
// message loop, the marks (at once, or on a timer a set time later), as a program that
// completes its copy from a message of its own.

#include <string>

#include "e2e_helper.h"

namespace e2e {

HWND g_lineEditor = nullptr;
HWND g_lineEdit = nullptr;
WNDPROC g_editProc = nullptr;
unsigned g_lineCopies = 0;
// Milliseconds between the opening that places the text and one that places the marks;
// -1: both in one opening.
long g_marksLater = -1;
constexpr UINT kPlaceMarksMessage = WM_APP + 7;
constexpr UINT_PTR kPlaceMarksTimer = 7;

void PlaceLineMarks() {
  const BYTE zero = 0;
  for (const wchar_t* name :
       {L"MSDEVLineSelect", L"VisualStudioEditorOperationsLineCutCopyClipboardTag"}) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format != 0) PlaceBlock(format, &zero, sizeof zero);
  }
}

// The Edit control sends itself WM_COPY on Ctrl+C: with nothing selected, the line and
// its line end go onto the clipboard, with the two marks beside them.
LRESULT CALLBACK LineCopyEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
      const std::wstring line = TextOf(window) + L"\r\n";
      PlaceBlock(CF_UNICODETEXT, line.c_str(), (line.size() + 1) * sizeof(wchar_t));
      if (g_marksLater < 0) PlaceLineMarks();
      CloseClipboard();
      if (g_marksLater == 0) PostMessageW(window, kPlaceMarksMessage, 0, 0);
      if (g_marksLater > 0)
        SetTimer(window, kPlaceMarksTimer, static_cast<UINT>(g_marksLater), nullptr);
      ++g_lineCopies;
      return 0;
    }
  }
  return CallWindowProcW(g_editProc, window, message, wParam, lParam);
}

LRESULT CALLBACK LineEditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS && g_lineEdit != nullptr) {
    SetFocus(g_lineEdit);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void CloseLineEditor() {
  if (g_lineEditor != nullptr) DestroyWindow(g_lineEditor);
  g_lineEditor = nullptr;
  g_lineEdit = nullptr;
}

// lineeditor TEXT START END [MARKS_LATER_MS]: opens (replacing any earlier one) the
// editor with TEXT and the selection START..END, in the foreground with the keyboard
// focus; with MARKS_LATER_MS, its line copy places the marks in a second opening that
// long after the text.
void CmdLineEditor(const Args& args, Reply& reply) {
  if (args.size() < 4) {
    reply.Fail(L"lineeditor TEXT START END [MARKS_LATER_MS]");
    return;
  }
  g_marksLater = args.size() > 4 ? wcstol(args[4].c_str(), nullptr, 10) : -1;
  CloseLineEditor();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = LineEditorProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"E2ELineCopyEditor";
  RegisterClassW(&windowClass);  // fails harmlessly once the class exists
  g_lineEditor =
      CreateWindowExW(0, L"E2ELineCopyEditor", L"line copy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120,
                      120, 500, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (g_lineEditor != nullptr) {
    g_lineEdit = CreateWindowExW(0, L"Edit", args[1].c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 460,
                                 30, g_lineEditor, nullptr, windowClass.hInstance, nullptr);
  }
  if (g_lineEdit == nullptr) {
    CloseLineEditor();
    reply.Fail(L"CreateWindowExW failed, error " + Num(GetLastError()));
    return;
  }
  g_editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(g_lineEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LineCopyEditProc)));
  SendMessageW(g_lineEdit, EM_SETSEL, wcstoul(args[2].c_str(), nullptr, 10),
               wcstoul(args[3].c_str(), nullptr, 10));
  g_lineCopies = 0;
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != g_lineEditor; ++attempt) {
    SetForegroundWindow(g_lineEditor);
    Sleep(20);
  }
  SetFocus(g_lineEdit);
  reply.Add(L"foreground", Num(GetForegroundWindow() == g_lineEditor ? 1 : 0));
}

// lineget: the field's text and how many line copies it made.
void CmdLineGet(const Args&, Reply& reply) {
  PumpMessages();
  if (g_lineEdit == nullptr) {
    reply.Fail(L"no line editor");
    return;
  }
  reply.Add(L"text", TextOf(g_lineEdit));
  reply.Add(L"linecopies", Num(g_lineCopies));
}

void CmdLineClose(const Args&, Reply&) { CloseLineEditor(); }

}  // namespace e2e
