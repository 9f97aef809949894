// An Edit control busy inside its copy or its paste.
#include <atomic>

#include "standins/standins.h"

namespace standins {

namespace {

struct SlowEditing {
  Subclassed edit;
  // Atomic because SetSlowness may write the delays while the control's thread reads them.
  // Starting and stopping leave them as last set.
  std::atomic<DWORD> copy_ms{0};
  std::atomic<DWORD> paste_ms{0};
  EditorSteps steps;
};

SlowEditing g_slow;

LRESULT CALLBACK SlowEditingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) NoteKeyStep(g_slow.steps, wParam);
  if (message == WM_NULL) NoteStep(g_slow.steps, L'N');
  if (message != WM_COPY && message != WM_PASTE)
    return g_slow.edit.Original(window, message, wParam, lParam);
  const bool copy = message == WM_COPY;
  NoteStep(g_slow.steps, copy ? L'C' : L'P');
  // Blocks the control's own thread, so its posted messages wait too. The delay is read once here;
  // a change made meanwhile counts from the next copy or paste.
  Sleep(copy ? g_slow.copy_ms : g_slow.paste_ms);
  const LRESULT result = g_slow.edit.Original(window, message, wParam, lParam);
  NoteStep(g_slow.steps, copy ? L'c' : L'p', GetClipboardSequenceNumber());
  return result;
}

}  // namespace

void StartSlowEditing(HWND edit) {
  StopSlowEditing();
  // Restarted before the procedure is replaced, so the first step noted falls in the new log.
  RestartSteps(g_slow.steps);
  g_slow.edit = Subclassed(edit, SlowEditingProc);
}

void SetSlowness(DWORD copy_ms, DWORD paste_ms) {
  g_slow.copy_ms = copy_ms;
  g_slow.paste_ms = paste_ms;
}

void StopSlowEditing() { g_slow.edit = Subclassed(); }

EditorSteps& SlowEditingSteps() { return g_slow.steps; }

}  // namespace standins
