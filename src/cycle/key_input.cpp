#include "cycle/key_input.h"

#include <cstring>

#include "platform/windows_api.h"

namespace {

constexpr WORD kKeyH = 0x48;

void SetKey(INPUT& event, WORD key, DWORD flags) {
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = key;
  event.ki.dwFlags = flags;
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
  INPUT events[4];
  std::memset(events, 0, sizeof events);
  SetKey(events[0], VK_MENU, KEYEVENTF_KEYUP);
  SetKey(events[1], VK_SHIFT, KEYEVENTF_KEYUP);
  SetKey(events[2], VK_CONTROL, KEYEVENTF_KEYUP);
  SetKey(events[3], kKeyH, KEYEVENTF_KEYUP);
  SendInput(4, events, sizeof(INPUT));
}
