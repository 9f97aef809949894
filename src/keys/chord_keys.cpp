/*
 * Keeps per-key tables of which keys are down, which of them belong to the hotkey's chord, and
 * which have been told on as down. A reading of the keyboard's state is merged in by NoteHotkey;
 * after that NoteUserKey and NoteToldKey update the tables key by key. The tables are indexed by
 * the codes RecordedKey returns, where a modifier stands under its left or right code.
 * IsChordRelease has to be asked before NoteUserKey takes in the same release, which clears the
 * marks it looks at.
 */
#include "keys/chord_keys.h"

#include <cstring>
#include <initializer_list>

namespace {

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

constexpr DWORD kRightShiftScanCode = 0x36;

}  // namespace

void ReadKeyState(KeyStateReading& reading) {
  std::memset(reading.down, 0, sizeof reading.down);
  // From 7 on: the mouse's buttons, which never come up through a keyboard hook, are 1,
  // 2 and 4 to 6. The generic modifier codes are left out: each hand's code tells.
  for (int key = 7; key < 0xFF; ++key) {
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) continue;
    // The high bit means down at this moment; the low bits say something else and are masked off.
    reading.down[key] = (GetAsyncKeyState(key) & 0x8000) != 0;
  }
}

void NoteHotkey(ChordKeys& chord, const KeyStateReading& reading) {
  for (std::size_t key = 0; key < kKeyCodes; ++key) {
    // Taken before down is merged below, or no key would count as known from the reading alone.
    const bool read = reading.down[key] && !chord.down[key];
    chord.read_at_hotkey[key] = (chord.read_at_hotkey[key] && chord.down[key]) || read;
    chord.told_down[key] = chord.told_down[key] || reading.down[key];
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
  return IsFreshHotkeyPress(chord.down, recorded_key, up);
}

bool IsChordRepeat(const ChordKeys& chord, DWORD recorded_key, bool up) {
  return !up && chord.down_at_hotkey[recorded_key];
}

// A release may name the other hand than the reading did: with VK_RSHIFT down from the reading and
// VK_LSHIFT not down, a release of VK_LSHIFT yields VK_RSHIFT, so the chord does not keep a Shift
// that is up.
DWORD ReleasedKey(const ChordKeys& chord, DWORD recorded_key) {
  const WORD generic = GenericOf(recorded_key);
  if (chord.down[recorded_key] || generic == recorded_key) return recorded_key;
  for (WORD sided : kSidedModifiers)
    if (GenericOf(sided) == generic && chord.read_at_hotkey[sided] && chord.down[sided])
      return sided;
  return recorded_key;
}

bool IsChordRelease(const ChordKeys& chord, DWORD recorded_key, bool up) {
  return up && chord.down_at_hotkey[ReleasedKey(chord, recorded_key)];
}

void NoteUserKey(ChordKeys& chord, DWORD recorded_key, bool up, bool hotkey_press) {
  if (!up) {
    chord.down[recorded_key] = true;
    if (hotkey_press) chord.down_at_hotkey[recorded_key] = true;
    return;
  }
  const DWORD released = ReleasedKey(chord, recorded_key);
  for (DWORD key : {recorded_key, released}) {
    chord.down[key] = false;
    chord.down_at_hotkey[key] = false;
    chord.read_at_hotkey[key] = false;
  }
}

void NoteToldKey(ChordKeys& chord, DWORD recorded_key, bool up) {
  chord.told_down[recorded_key] = !up;
}

bool AnyChordKeyDown(const ChordKeys& chord) {
  for (bool down : chord.down_at_hotkey)
    if (down) return true;
  return false;
}

bool ModifiersOutOfStep(const ChordKeys& chord) {
  return HeldModifiers(chord.down) != HeldModifiers(chord.told_down);
}

// Bit i stands for kSidedModifiers[i], so two tables compare equal only when the same hands'
// modifiers are down.
unsigned HeldModifiers(const bool (&down)[kKeyCodes]) {
  unsigned held = 0;
  for (std::size_t i = 0; i < kModifierKeys; ++i)
    if (down[kSidedModifiers[i]]) held |= 1u << i;
  return held;
}
