#include "cycle/application_window.h"

#include "keys/key_guard.h"
#include "keys/key_input.h"

ApplicationWindow ApplicationInFront() {
  const HWND window = GetForegroundWindow();
  // Thread 0 (no window, or one that has gone): the scan codes of Nuvrel's own layout.
  const DWORD thread = window != nullptr ? GetWindowThreadProcessId(window, nullptr) : 0;
  // The focus window's process, not the frame's: a packaged app's frame is hosted by
  // another process than the one that copies and pastes.
  HWND focus = window;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (thread != 0 && GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr)
    focus = info.hwndFocus;
  DWORD process = 0;
  if (focus != nullptr) GetWindowThreadProcessId(focus, &process);
  return {window, GetKeyboardLayout(thread), window == nullptr, false, false, process, false,
          false};
}

void ReleaseHotkeyKeysFor(ApplicationWindow& application) {
  if (ReleaseHotkeyKeys(application.layout) != KeysSent::All) application.refused_keys = true;
}

namespace {

// Whether keys may still go to the application. Once gone, the application stays gone: a
// window that comes back gets no stray chord from the middle of the cycle.
bool StillTakesKeys(ApplicationWindow& application) {
  if (!application.lost_front) application.lost_front = GetForegroundWindow() != application.window;
  return !application.lost_front && !application.refused_keys && !application.copied_cells;
}

bool MayType(ApplicationWindow& application) {
  return !application.gave_up && StillTakesKeys(application) && KeyGuardLetsCycleType();
}

bool Sent(ApplicationWindow& application, KeysSent sent) {
  if (sent != KeysSent::All) application.refused_keys = true;
  return sent != KeysSent::None;
}

}  // namespace

bool SendKeyComboTo(ApplicationWindow& application, std::uint16_t modifier,
                    std::uint16_t second_modifier, std::uint16_t key) {
  return MayType(application) &&
         Sent(application, SendKeyCombo(application.layout, modifier, second_modifier, key));
}

bool SendWordAndCharacterStepTo(ApplicationWindow& application, std::uint16_t arrow) {
  return MayType(application) &&
         Sent(application, SendWordAndCharacterStep(application.layout, arrow));
}

// After the guard's bound too: the selection is the cycle's own, and the user's next
// letter would replace the word. The guard holds the user's keys until it has gone by.
bool SendCollapseKeyTo(ApplicationWindow& application, std::uint16_t arrow) {
  if (!StillTakesKeys(application)) return false;
  KeyGuardCollapseGoesOut(arrow);
  return Sent(application, SendKeyCombo(application.layout, 0, 0, arrow));
}

void WaitForApplication(ApplicationWindow& application) {
  if (application.window == nullptr) return;
  // WM_NULL does nothing; its answer only tells that the thread reads its messages
  // again. The cycle goes on whatever the outcome (a time-out, a hung application or a
  // window that has gone leave it no better way to know), but asks no more than its usual
  // steps of an application that did not answer. SMTO_BLOCK: no message sent
  // to this thread meanwhile runs its window procedure in the middle of the cycle.
  DWORD_PTR answer = 0;
  const bool answered = SendMessageTimeoutW(application.window, WM_NULL, 0, 0,
                                            SMTO_BLOCK | SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                            Win32Ms(kApplicationPatienceMs), &answer) != 0;
  application.not_answering = application.not_answering || !answered;
}
