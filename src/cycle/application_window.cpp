#include "cycle/application_window.h"

#include "cycle/key_input.h"

ApplicationWindow ApplicationInFront() {
  const HWND window = GetForegroundWindow();
  return {window, window == nullptr};
}

bool SendKeyComboTo(ApplicationWindow& application, std::uint16_t modifier,
                    std::uint16_t second_modifier, std::uint16_t key) {
  // Once gone, the application stays gone: a window that comes back gets no stray chord
  // from the middle of the cycle.
  if (!application.lost_front) application.lost_front = GetForegroundWindow() != application.window;
  if (application.lost_front) return false;
  SendKeyCombo(modifier, second_modifier, key);
  return true;
}

void WaitForApplication(const ApplicationWindow& application) {
  if (application.window == nullptr) return;
  // WM_NULL does nothing; its answer only tells that the thread reads its messages
  // again. The cycle goes on whatever the outcome: a time-out, a hung application or a
  // window that has gone leave it no better way to know.
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(application.window, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                      kApplicationPatienceMs, &answer);
}
