#include "keys/chord_keys.h"

#include <cstring>

#include "keys/key_input.h"

namespace {

constexpr WORD kLeftWindowsKey = 0x5B;
constexpr WORD kRightWindowsKey = 0x5C;
constexpr DWORD kRightShiftScanCode = 0x36;
constexpr WORD kSidedModifiers[kModifierKeys] = {VK_LMENU,  VK_RMENU,    VK_LSHIFT,
                                                 VK_RSHIFT, VK_LCONTROL, VK_RCONTROL};

WORD GenericOf(DWORD key) {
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
      return static_cast<WORD>(key);
  }
}

bool EitherDown(const bool (&down)[kKeyCodes], WORD left, WORD right) {
  return down[left] || down[right];
}

}  // namespace

void ReadKeyState(KeyStateReading& reading) {
  std::memset(reading.down, 0, sizeof reading.down);
  // From 7 on: the mouse's buttons, which never come up through a keyboard hook, are 1,
  // 2 and 4 to 6. The generic modifier codes are left out: each hand's code tells.
  for (int key = 7; key < 0xFF; ++key) {
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) continue;
    reading.down[key] = (GetAsyncKeyState(key) & 0x8000) != 0;
  }
}

void NoteHotkey(ChordKeys& chord, const KeyStateReading& reading) {
  for (std::size_t key = 0; key < kKeyCodes; ++key) {
    chord.down[key] = chord.down[key] || reading.down[key];
    chord.down_at_hotkey[key] = chord.down[key];
  }
}

void ForgetKeys(ChordKeys& chord) { std::memset(&chord, 0, sizeof chord); }

DWORD RecordedKey(DWORD key, DWORD scan_code, bool extended) {
  switch (key & 0xFF) {
    case VK_SHIFT:
      return scan_code == kRightShiftScanCode ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
      return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
      return extended ? VK_RMENU : VK_LMENU;
    default:
      return key & 0xFF;
  }
}

bool IsHotkeyPress(const ChordKeys& chord, DWORD recorded_key, bool up) {
  const bool(&down)[kKeyCodes] = chord.down;
  return !up && recorded_key == kHotkeyKey && !down[kHotkeyKey] &&
         EitherDown(down, VK_LMENU, VK_RMENU) && EitherDown(down, VK_LSHIFT, VK_RSHIFT) &&
         !EitherDown(down, VK_LCONTROL, VK_RCONTROL) &&
         !EitherDown(down, kLeftWindowsKey, kRightWindowsKey);
}

bool IsChordRepeat(const ChordKeys& chord, DWORD recorded_key, bool up) {
  return !up && chord.down_at_hotkey[recorded_key];
}

bool IsChordRelease(const ChordKeys& chord, DWORD recorded_key, bool up) {
  if (!up) return false;
  if (chord.down_at_hotkey[recorded_key]) return true;
  // Wine keeps an injected right-hand Shift as the left-hand one in the key state, so
  // the key-up of either hand's key counts for a modifier read down at the hotkey.
  const WORD generic = GenericOf(recorded_key);
  if (generic == recorded_key) return false;
  for (WORD sided : kSidedModifiers)
    if (GenericOf(sided) == generic && chord.down_at_hotkey[sided]) return true;
  return false;
}

void NoteUserKey(ChordKeys& chord, DWORD recorded_key, bool up, bool hotkey_press) {
  if (!up) {
    chord.down[recorded_key] = true;
    if (hotkey_press) chord.down_at_hotkey[recorded_key] = true;
    return;
  }
  chord.down[recorded_key] = false;
  chord.down_at_hotkey[recorded_key] = false;
  const WORD generic = GenericOf(recorded_key);
  if (generic == recorded_key) return;
  for (WORD sided : kSidedModifiers) {
    if (GenericOf(sided) != generic) continue;
    chord.down[sided] = false;
    chord.down_at_hotkey[sided] = false;
  }
}

bool AnyChordKeyDown(const ChordKeys& chord) {
  for (bool down : chord.down_at_hotkey)
    if (down) return true;
  return false;
}

std::size_t ModifiersStillHeld(const ChordKeys& chord, WORD (&keys)[kModifierKeys]) {
  std::size_t count = 0;
  for (WORD sided : kSidedModifiers)
    if (chord.down_at_hotkey[sided] && chord.down[sided]) keys[count++] = sided;
  return count;
}
