// The hotkey's chord, Alt+Shift+H, in one place: what the shell registers, which keys
// the cycle releases at its start, and what counts as a fresh press of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows_api.h"

// H with Alt and Shift, without auto-repeat: a held chord posts one hotkey.
inline constexpr std::uint16_t kHotkeyKey = 0x48;
inline constexpr UINT kHotkeyModifiers = MOD_ALT | MOD_SHIFT | MOD_NOREPEAT;

// Each hand's Alt, Shift and Ctrl: the modifiers the key guard keeps by hand.
inline constexpr std::size_t kModifierKeys = 6;
inline constexpr WORD kSidedModifiers[kModifierKeys] = {VK_LMENU,  VK_RMENU,    VK_LSHIFT,
                                                        VK_RSHIFT, VK_LCONTROL, VK_RCONTROL};

// The keys that the cycle releases at its start (each hand's modifiers and H), which the
// application takes for up from then on, whatever the user holds.
inline constexpr bool ReleasedByCycle(DWORD key) {
  for (WORD sided : kSidedModifiers)
    if (key == sided) return true;
  return key == kHotkeyKey;
}

inline constexpr bool IsSidedModifier(DWORD key) {
  for (WORD sided : kSidedModifiers)
    if (key == sided) return true;
  return false;
}

// A fresh press of H by the rule RegisterHotKey uses, given which keys are down (each
// hand's code for a modifier) before it: Alt and Shift down, Ctrl and Win up (AltGr's own
// left Ctrl counts as Ctrl), and H itself up, since a repeat is no press.
inline bool IsFreshHotkeyPress(const bool (&down)[256], DWORD key, bool up) {
  constexpr WORD kLeftWindowsKey = 0x5B;
  constexpr WORD kRightWindowsKey = 0x5C;
  return !up && key == kHotkeyKey && !down[kHotkeyKey] && (down[VK_LMENU] || down[VK_RMENU]) &&
         (down[VK_LSHIFT] || down[VK_RSHIFT]) && !down[VK_LCONTROL] && !down[VK_RCONTROL] &&
         !down[kLeftWindowsKey] && !down[kRightWindowsKey];
}
