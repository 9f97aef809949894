// An Edit control busy inside its copy or its paste.
#include <atomic>

#include "standins/standins.h"

namespace standins {

namespace {

struct SlowEditing {
  Subclassed edit;
  std::atomic<DWORD> copy_ms{0};
  std::atomic<DWORD> paste_ms{0};
};

SlowEditing g_slow;

LRESULT CALLBACK SlowEditingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPY) Sleep(g_slow.copy_ms);
  if (message == WM_PASTE) Sleep(g_slow.paste_ms);
  return g_slow.edit.Original(window, message, wParam, lParam);
}

}  // namespace

void StartSlowEditing(HWND edit) {
  StopSlowEditing();
  g_slow.edit = Subclassed(edit, SlowEditingProc);
}

void SetSlowness(DWORD copy_ms, DWORD paste_ms) {
  g_slow.copy_ms = copy_ms;
  g_slow.paste_ms = paste_ms;
}

void StopSlowEditing() { g_slow.edit = Subclassed(); }

}  // namespace standins
