// e2e_helper: Wine's notepad (its text, the selection, the foreground) and timing a
// conversion cycle in it.

#include "e2e_helper.h"

namespace e2e {

// ---------------------------------------------------------------- notepad

bool FindNotepad(HWND& main, HWND& edit) {
  main = FindWindowW(L"Notepad", nullptr);
  edit = main ? FindWindowExW(main, nullptr, L"Edit", nullptr) : nullptr;
  return main != nullptr && edit != nullptr;
}

void CmdNotepad(const Args& args, Reply& reply) {
  DWORD timeout = args.size() > 1 ? static_cast<DWORD>(wcstoul(args[1].c_str(), nullptr, 10)) : 0;
  DWORD start = GetTickCount();
  HWND main = nullptr;
  HWND edit = nullptr;
  while (!FindNotepad(main, edit)) {
    if (GetTickCount() - start >= timeout) {
      reply.Fail(L"no notepad window");
      return;
    }
    PumpMessages();
    Sleep(20);
  }
  reply.Add(L"main", Hwnd(main));
  reply.Add(L"edit", Hwnd(edit));
  reply.Add(L"pid", Num(ProcessOf(main)));
  reply.Add(L"visible", Num(IsWindowVisible(main) ? 1 : 0));
  reply.Add(L"foreground", Num(GetForegroundWindow() == main ? 1 : 0));
}

HWND NotepadEdit(Reply& reply) {
  HWND main = nullptr;
  HWND edit = nullptr;
  if (!FindNotepad(main, edit)) {
    reply.Fail(L"no notepad window");
    return nullptr;
  }
  return edit;
}

void CmdSetText(const Args& args, Reply& reply) {
  HWND edit = NotepadEdit(reply);
  if (!edit) return;
  std::wstring text = args.size() > 1 ? args[1] : L"";
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                           SMTO_ABORTIFHUNG, 5000, &result)) {
    reply.Fail(L"WM_SETTEXT timed out");
  }
}

void CmdGetText(const Args&, Reply& reply) {
  HWND edit = NotepadEdit(reply);
  if (!edit) return;
  reply.Add(L"text", TextOf(edit));
  DWORD start = 0;
  DWORD end = 0;
  SendMessageTimeoutW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                      reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG, 3000, nullptr);
  reply.Add(L"selstart", Num(start));
  reply.Add(L"selend", Num(end));
}

void CmdSetSel(const Args& args, Reply& reply) {
  HWND edit = NotepadEdit(reply);
  if (!edit) return;
  if (args.size() < 3) {
    reply.Fail(L"setsel START END");
    return;
  }
  long start = wcstol(args[1].c_str(), nullptr, 10);
  long end = wcstol(args[2].c_str(), nullptr, 10);
  SendMessageTimeoutW(edit, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end),
                      SMTO_ABORTIFHUNG, 3000, nullptr);
}

void CmdFront(const Args& args, Reply& reply) {
  HWND main = nullptr;
  HWND edit = nullptr;
  HWND target = args.size() > 1 ? ParseHwnd(args[1]) : nullptr;
  if (!target) {
    if (!FindNotepad(main, edit)) {
      reply.Fail(L"no notepad window");
      return;
    }
    target = main;
  }
  SetForegroundWindow(target);
  reply.Add(L"foreground", Num(GetForegroundWindow() == target ? 1 : 0));
}

// Times one conversion cycle as seen from outside: from the moment the H key goes down
// (seen through raw input, as the hotkey is dispatched) to the editor's text changing (the
// paste) and to the clipboard's last change (the restore), polling every millisecond and
// woken at once by input. Returns once the text has changed and the clipboard has been
// quiet for QUIET ms, or after TIMEOUT ms. With KEY, also the moment that text (a key the
// user typed after the hotkey) first shows in the editor, and it waits for that too.
void CmdWatch(const Args& args, Reply& reply) {
  HWND edit = NotepadEdit(reply);
  if (!edit) return;
  if (args.size() < 3) {
    reply.Fail(L"watch TIMEOUT_MS QUIET_MS [KEY]");
    return;
  }
  double timeout = wcstod(args[1].c_str(), nullptr);
  double quiet = wcstod(args[2].c_str(), nullptr);
  const double start = NowMs();
  auto now = [&]() { return NowMs() - start; };
  std::wstring original = TextOf(edit);
  DWORD seq = GetClipboardSequenceNumber();
  double key_down = -1;
  double paste = -1;
  double last_change = -1;
  const std::wstring typed_key = args.size() > 3 ? args[3] : L"";
  double typed = -1;
  unsigned changes = 0;
  if (!ArmKeyDownWatch()) {
    reply.Fail(L"RegisterRawInputDevices failed, error " + Num(GetLastError()));
    return;
  }
  timeBeginPeriod(1);
  for (;;) {
    PumpMessages();
    double t = now();
    if (key_down < 0 && g_h_key_down >= 0) key_down = g_h_key_down - start;
    DWORD current = GetClipboardSequenceNumber();
    if (current != seq) {
      seq = current;
      ++changes;
      last_change = t;
    }
    const std::wstring text = TextOf(edit);
    if (paste < 0 && text != original) paste = t;
    if (!typed_key.empty() && typed < 0 && text.find(typed_key) != std::wstring::npos) typed = t;
    if (paste >= 0 && (typed_key.empty() || typed >= 0) &&
        t - (last_change > paste ? last_change : paste) >= quiet)
      break;
    if (t >= timeout) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  timeEndPeriod(1);
  DisarmKeyDownWatch();
  auto ms = [](double v) { return std::to_wstring(v); };
  reply.Add(L"keydown", ms(key_down));
  reply.Add(L"paste", ms(paste));
  reply.Add(L"restore", ms(last_change));
  reply.Add(L"typed", ms(typed));
  reply.Add(L"changes", Num(changes));
  reply.Add(L"text", TextOf(edit));
  AddWatchedSteps(start, reply);
}

}  // namespace e2e
