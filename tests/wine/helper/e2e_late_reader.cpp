// e2e_helper: an editor of ours whose paste reads the clipboard late, on a worker thread,
// while its window goes on answering at once (the stand-ins' late reader): READ_MS after
// Ctrl+V, opened for a window of its own or for none, the text read inserted then.

#include <string>

#include "e2e_helper.h"

namespace e2e {

namespace {

EditorWindow g_late;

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
  standins::StopLateReading();
  CloseEditorWindow(g_late);
  if (!OpenEditorWindow(g_late, L"late reader", 140, args[1], reply)) return;
  standins::LateReading reading;
  reading.read_ms = wcstol(args[4].c_str(), nullptr, 10);
  reading.with_window = args[5] != L"0";
  reading.waits_for_restore = true;
  standins::StartLateReading(g_late.edit, reading);
  SelectAndBringToFront(g_late, args[2], args[3], reply);
}

// lateget: the field's text, how many late reads it has inserted, and the time from the
// last read to the clipboard's next change (the restore; -1: none seen).
void CmdLateGet(const Args&, Reply& reply) {
  PumpMessages();
  if (g_late.edit == nullptr) {
    reply.Fail(L"no late editor");
    return;
  }
  reply.Add(L"text", TextOf(g_late.edit));
  reply.Add(L"reads", Num(standins::LateReads()));
  reply.Add(L"restoreafter", std::to_wstring(standins::RestoreAfterLateRead()));
}

// latelog: the late editor's steps since the last lateeditor (as StepsText gives them).
void CmdLateLog(const Args&, Reply& reply) {
  PumpMessages();
  reply.Add(L"events", standins::StepsText(standins::LateReadingSteps()));
}

void CmdLateClose(const Args&, Reply&) {
  standins::StopLateReading();
  CloseEditorWindow(g_late);
}

}  // namespace e2e
