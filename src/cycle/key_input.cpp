#include "cycle/key_input.h"

#include <cstring>

#include "platform/windows_api.h"

namespace {

// A virtual-key code that Windows leaves unassigned, so that no program acts on it.
constexpr WORD kMaskKey = 0xE8;

void SetKey(INPUT& event, WORD key, DWORD flags) {
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = key;
  event.ki.dwFlags = flags;
  event.ki.dwExtraInfo = kNuvrelKeyMark;
}

}  // namespace

void SendKeyCombo(std::uint16_t modifier, std::uint16_t second_modifier, std::uint16_t key) {
  INPUT events[6];
  std::memset(events, 0, sizeof events);
  UINT count = 0;
  SetKey(events[count++], modifier, 0);
  if (second_modifier != 0) SetKey(events[count++], second_modifier, 0);
  SetKey(events[count++], key, 0);
  SetKey(events[count++], key, KEYEVENTF_KEYUP);
  if (second_modifier != 0) SetKey(events[count++], second_modifier, KEYEVENTF_KEYUP);
  SetKey(events[count++], modifier, KEYEVENTF_KEYUP);
  SendInput(count, events, sizeof(INPUT));
}

void ReleaseHotkeyKeys() {
  // The application saw Alt go down but not the hotkey's H, so an Alt key-up now would
  // be a lone Alt tap and open its menu bar (when the user pressed Shift first). A key
  // press in between, of a key no program acts on, makes it an ordinary release, ours
  // and the user's own one later alike.
  //
  // A generic modifier code acts as the left-hand key: each hand's key is released by
  // its own code, the right Alt and Ctrl with the extended-key flag that names them.
  constexpr UINT kCount = 9;
  INPUT events[kCount];
  std::memset(events, 0, sizeof events);
  SetKey(events[0], kMaskKey, 0);
  SetKey(events[1], kMaskKey, KEYEVENTF_KEYUP);
  SetKey(events[2], VK_LMENU, KEYEVENTF_KEYUP);
  SetKey(events[3], VK_RMENU, KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY);
  SetKey(events[4], VK_LSHIFT, KEYEVENTF_KEYUP);
  SetKey(events[5], VK_RSHIFT, KEYEVENTF_KEYUP);
  SetKey(events[6], VK_LCONTROL, KEYEVENTF_KEYUP);
  SetKey(events[7], VK_RCONTROL, KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY);
  SetKey(events[8], kHotkeyKey, KEYEVENTF_KEYUP);
  SendInput(kCount, events, sizeof(INPUT));
}
