// The simulated keyboard: which keys are logically down, as synthetic input and the
// user's own presses leave them, and the delivery of key events to the foreground
// application.
//
// As on Windows, the state is kept per hand: an injected generic modifier names one
// hand's key. VK_SHIFT without the right Shift's scan code, and VK_CONTROL or VK_MENU
// without the extended-key flag, act as the left-hand key; a generic code is down while
// either hand's key is. Key events go to the foreground application: the editor, or an
// ordinary window of a simulated process when one is in the foreground.
#include <set>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_windows.h"

namespace sim {
namespace {

constexpr WORD kRightShiftScanCode = 0x36;

std::set<WORD>& KeysDown() {
  static std::set<WORD> down;
  return down;
}

bool& RightShiftKeptAsLeft() {
  static bool kept = false;
  return kept;
}

WORD SidedKey(const KEYBDINPUT& key) {
  const bool extended = (key.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
  switch (key.wVk) {
    case VK_SHIFT:
      return key.wScan == kRightShiftScanCode ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
      return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
      return extended ? VK_RMENU : VK_LMENU;
    default:
      return key.wVk;
  }
}

}  // namespace

bool KeyIsDown(WORD key) {
  const std::set<WORD>& down = KeysDown();
  switch (key) {
    case VK_SHIFT:
      return down.count(VK_LSHIFT) + down.count(VK_RSHIFT) != 0;
    case VK_CONTROL:
      return down.count(VK_LCONTROL) + down.count(VK_RCONTROL) != 0;
    case VK_MENU:
      return down.count(VK_LMENU) + down.count(VK_RMENU) != 0;
    default:
      return down.count(key) != 0;
  }
}

void UserHoldsKeys(const std::vector<WORD>& keys) {
  for (WORD key : keys) internal::DeliverKeys({internal::KeyEvent(key, 0)}, false);
}

void KeyStateKeepsRightShiftAsLeft(bool keep) { RightShiftKeptAsLeft() = keep; }

void UserReleasesKeys(const std::vector<WORD>& keys) {
  for (WORD key : keys) internal::DeliverKeys({internal::KeyEvent(key, KEYEVENTF_KEYUP)}, false);
}

namespace internal {

void ResetKeyboard() {
  KeysDown().clear();
  RightShiftKeptAsLeft() = false;
}

INPUT KeyEvent(WORD key, DWORD flags, ULONG_PTR extra_info) {
  INPUT event{};
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = key;
  event.ki.dwFlags = flags;
  event.ki.dwExtraInfo = extra_info;
  return event;
}

WORD GenericKey(WORD key) {
  switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return key;
  }
}

void DeliverKeys(const std::vector<INPUT>& events, bool injected) {
  for (const INPUT& event : events) {
    if (event.type != INPUT_KEYBOARD) continue;
    if (HooksSwallow(event.ki, injected)) continue;
    const bool up = (event.ki.dwFlags & KEYEVENTF_KEYUP) != 0;
    if ((event.ki.dwFlags & KEYEVENTF_UNICODE) != 0) {
      if (!up && KeyboardWindow() == nullptr) EditorTypes(event.ki.wScan);
      continue;
    }
    WORD key = SidedKey(event.ki);
    if (key == VK_RSHIFT && RightShiftKeptAsLeft()) key = VK_LSHIFT;
    const bool repeat = !up && KeysDown().count(key) != 0;
    if (up) {
      KeysDown().erase(key);
    } else {
      KeysDown().insert(key);
    }
    if (!up && HotkeyTakesKey(GenericKey(key), repeat)) continue;
    if (const HWND window = KeyboardWindow()) {
      PostKeyMessage(window, key, up, (event.ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
    } else if (EditorInFront()) {
      EditorKey(key, up);
    } else if (FrontWindow() != nullptr) {
      OtherApplicationKey();
    }
  }
}

}  // namespace internal
}  // namespace sim

std::int16_t GetAsyncKeyState(int key) {
  if (key < 0 || key > 0xFF) return 0;
  return sim::KeyIsDown(static_cast<WORD>(key)) ? std::int16_t{-0x8000} : std::int16_t{0};
}
