// e2e_helper: a window of our own with the stand-ins' text field that copies its whole line
// on Ctrl+C with nothing selected, marked, and copies a selection unmarked.

#include <string>

#include "e2e_helper.h"

namespace e2e {

namespace {

EditorWindow g_line;

void CloseLineEditor() {
  standins::StopLineCopying();
  CloseEditorWindow(g_line);
}

}  // namespace

// lineeditor TEXT START END [MARKS_LATER_MS]: opens (replacing any earlier one) the
// editor with TEXT and the selection START..END, in the foreground with the keyboard
// focus; with MARKS_LATER_MS, its line copy places the marks in a second opening that
// long after the text.
void CmdLineEditor(const Args& args, Reply& reply) {
  if (args.size() < 4) {
    reply.Fail(L"lineeditor TEXT START END [MARKS_LATER_MS]");
    return;
  }
  const long marks_later = args.size() > 4 ? wcstol(args[4].c_str(), nullptr, 10) : -1;
  CloseLineEditor();
  if (!OpenEditorWindow(g_line, L"line copy", 120, args[1], reply)) return;
  standins::StartLineCopying(g_line.edit, marks_later);
  SelectAndBringToFront(g_line, args[2], args[3], reply);
}

// lineget: the field's text and how many line copies it made.
void CmdLineGet(const Args&, Reply& reply) {
  PumpMessages();
  if (g_line.edit == nullptr) {
    reply.Fail(L"no line editor");
    return;
  }
  reply.Add(L"text", TextOf(g_line.edit));
  reply.Add(L"linecopies", Num(standins::LineCopies()));
}

void CmdLineClose(const Args&, Reply&) { CloseLineEditor(); }

}  // namespace e2e
