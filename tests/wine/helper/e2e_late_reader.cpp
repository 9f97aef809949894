// e2e_helper: an editor of ours whose paste reads the clipboard late, on a worker thread,
// while its window goes on answering at once, as a browser does for a page, or a remote
// desktop for the other computer. Its Edit control takes WM_PASTE (sent by Ctrl+V) and
// returns at once; a worker thread reads the clipboard READ_MS later, opened for a
// window of its own or for none, and the text read is inserted at the selection then.

#include <string>

#include "e2e_helper.h"

namespace e2e {

namespace {

constexpr UINT kInsertMessage = WM_APP + 26;

struct LateReader {
  HWND editor = nullptr;
  HWND edit = nullptr;
  WNDPROC editProc = nullptr;
  long readMs = 0;  // negative: Ctrl+V does nothing
  bool withWindow = true;
  unsigned reads = 0;
  // From the read to the clipboard's next change (the restore), in ms; -1: none seen.
  double restoreAfterRead = -1;
};

LateReader g_late;
// What the field took (key presses, Ctrl+V as P, the late read's insertion as p), from
// the last lateeditor on.
EditorSteps g_lateSteps;

struct ReadRequest {
  HWND edit;
  DWORD delayMs;
  bool withWindow;
};

DWORD WINAPI ReadLate(LPVOID parameter) {
  const ReadRequest request = *static_cast<ReadRequest*>(parameter);
  delete static_cast<ReadRequest*>(parameter);
  Sleep(request.delayMs);
  HWND window = request.withWindow ? CreateWindowExW(0, L"STATIC", L"late reader", 0, 0, 0, 0, 0,
                                                     HWND_MESSAGE, nullptr, nullptr, nullptr)
                                   : nullptr;
  bool open = false;
  for (int attempt = 0; attempt < 100 && !(open = OpenClipboard(window) != FALSE); ++attempt)
    Sleep(10);
  auto* text = new std::wstring;
  // The restore that follows the read is the next change of the sequence number, read
  // while the clipboard is still open here, so that no restore can come before it.
  double readAt = -1;
  DWORD sequence = 0;
  if (open) {
    // An offered text is rendered by its owner now, this call waiting for it.
    const HANDLE block = GetClipboardData(CF_UNICODETEXT);
    const auto* units = block ? static_cast<const wchar_t*>(GlobalLock(block)) : nullptr;
    if (units != nullptr) {
      const SIZE_T capacity = GlobalSize(block) / sizeof(wchar_t);
      SIZE_T length = 0;
      while (length < capacity && units[length] != 0) ++length;
      text->assign(units, length);
      GlobalUnlock(block);
    }
    readAt = NowMs();
    sequence = GetClipboardSequenceNumber();
    CloseClipboard();
  }
  if (window != nullptr) DestroyWindow(window);
  if (open) {
    while (GetClipboardSequenceNumber() == sequence && NowMs() - readAt < 3000) Sleep(1);
    g_late.restoreAfterRead = GetClipboardSequenceNumber() != sequence ? NowMs() - readAt : -1;
  }
  if (!PostMessageW(request.edit, kInsertMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
  return 0;
}

LRESULT CALLBACK LateEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) NoteKeyStep(g_lateSteps, wParam);
  if (message == WM_PASTE) {
    NoteStep(g_lateSteps, L'P');
    if (g_late.readMs >= 0) {
      auto* request = new ReadRequest{window, static_cast<DWORD>(g_late.readMs), g_late.withWindow};
      g_late.restoreAfterRead = -1;
      const HANDLE thread = CreateThread(nullptr, 0, ReadLate, request, 0, nullptr);
      if (thread != nullptr) {
        CloseHandle(thread);
      } else {
        delete request;
      }
    }
    return 0;
  }
  if (message == kInsertMessage) {
    auto* text = reinterpret_cast<std::wstring*>(lParam);
    ++g_late.reads;
    NoteStep(g_lateSteps, L'p', GetClipboardSequenceNumber());
    if (!text->empty())
      CallWindowProcW(g_late.editProc, window, EM_REPLACESEL, TRUE,
                      reinterpret_cast<LPARAM>(text->c_str()));
    delete text;
    return 0;
  }
  return CallWindowProcW(g_late.editProc, window, message, wParam, lParam);
}

LRESULT CALLBACK LateEditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS && g_late.edit != nullptr) {
    SetFocus(g_late.edit);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void CloseLateEditor() {
  if (g_late.editor != nullptr) DestroyWindow(g_late.editor);
  g_late = LateReader{};
}

}  // namespace

// lateeditor TEXT START END READ_MS WINDOW: opens (replacing any earlier one) the editor
// with TEXT and the selection START..END, in the foreground; its paste reads READ_MS
// after Ctrl+V (-1: never), opening the clipboard for a window of its own (WINDOW 1) or
// for none (0).
void CmdLateEditor(const Args& args, Reply& reply) {
  if (args.size() < 6) {
    reply.Fail(L"lateeditor TEXT START END READ_MS WINDOW");
    return;
  }
  CloseLateEditor();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = LateEditorProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"E2ELateReaderEditor";
  RegisterClassW(&windowClass);  // fails harmlessly once the class exists
  g_late.editor =
      CreateWindowExW(0, L"E2ELateReaderEditor", L"late reader", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                      140, 140, 500, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (g_late.editor != nullptr) {
    g_late.edit = CreateWindowExW(0, L"Edit", args[1].c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 460,
                                  30, g_late.editor, nullptr, windowClass.hInstance, nullptr);
  }
  if (g_late.edit == nullptr) {
    CloseLateEditor();
    reply.Fail(L"CreateWindowExW failed, error " + Num(GetLastError()));
    return;
  }
  g_late.editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(g_late.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LateEditProc)));
  g_late.readMs = wcstol(args[4].c_str(), nullptr, 10);
  g_late.withWindow = args[5] != L"0";
  SendMessageW(g_late.edit, EM_SETSEL, wcstoul(args[2].c_str(), nullptr, 10),
               wcstoul(args[3].c_str(), nullptr, 10));
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != g_late.editor; ++attempt) {
    SetForegroundWindow(g_late.editor);
    Sleep(20);
  }
  SetFocus(g_late.edit);
  RestartSteps(g_lateSteps);
  reply.Add(L"foreground", Num(GetForegroundWindow() == g_late.editor ? 1 : 0));
}

// latelog: the late editor's steps since the last lateeditor (as StepsText gives them).
void CmdLateLog(const Args&, Reply& reply) {
  PumpMessages();
  reply.Add(L"events", StepsText(g_lateSteps));
}

// lateget: the field's text and how many late reads it has inserted.
void CmdLateGet(const Args&, Reply& reply) {
  PumpMessages();
  if (g_late.edit == nullptr) {
    reply.Fail(L"no late editor");
    return;
  }
  reply.Add(L"text", TextOf(g_late.edit));
  reply.Add(L"reads", Num(g_late.reads));
  reply.Add(L"restoreafter", std::to_wstring(g_late.restoreAfterRead));
}

void CmdLateClose(const Args&, Reply&) { CloseLateEditor(); }

}  // namespace e2e
