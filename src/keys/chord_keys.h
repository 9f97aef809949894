// The user's keys as the key guard knows them: which are down, from the key state at
// the hotkey and then from every key event the hook sees, and which of them were down
// at the hotkey. Once the cycle's own key-ups have gone out, Windows reads the hotkey's
// keys up while the user still holds them; this record does not.
#pragma once

#include <cstddef>

#include "platform/windows_api.h"

inline constexpr std::size_t kKeyCodes = 256;

struct ChordKeys {
  bool down[kKeyCodes];            // by each hand's own code for the modifiers
  bool down_at_hotkey[kKeyCodes];  // until their key-ups: their repeats are no presses
};

// The key state, read before the guard takes its lock: about 250 calls that the hook
// must not wait for.
struct KeyStateReading {
  bool down[kKeyCodes];
};
void ReadKeyState(KeyStateReading& reading);

// A hotkey starts a cycle: the keys down now, as read or as the hook saw them, are the
// chord's.
void NoteHotkey(ChordKeys& chord, const KeyStateReading& reading);
void ForgetKeys(ChordKeys& chord);

// The code that the record keeps for a key event: each hand's own for a modifier, as a
// keyboard's hook sees it; a generic code (a program's SendInput) as the hand that its
// scan code or extended flag names.
DWORD RecordedKey(DWORD key, DWORD scan_code, bool extended);

// A fresh press of the hotkey's H by the rule RegisterHotKey uses: Alt and Shift down,
// Ctrl and Win up (AltGr's own left Ctrl counts as Ctrl). A repeat is no press.
bool IsHotkeyPress(const ChordKeys& chord, DWORD recorded_key, bool up);
// A press of a key down at the hotkey and not let go since: a repeat.
bool IsChordRepeat(const ChordKeys& chord, DWORD recorded_key, bool up);
// The key-up of a key down at the hotkey.
bool IsChordRelease(const ChordKeys& chord, DWORD recorded_key, bool up);
// The event goes into the record. A hotkey press joins the chord, so that its repeats
// are dropped and its key-up passes.
void NoteUserKey(ChordKeys& chord, DWORD recorded_key, bool up, bool hotkey_press);
bool AnyChordKeyDown(const ChordKeys& chord);

// The modifiers down at the hotkey that the user still holds, which the cycle released:
// each hand's own code; their count (six at most).
inline constexpr std::size_t kModifierKeys = 6;
std::size_t ModifiersStillHeld(const ChordKeys& chord, WORD (&keys)[kModifierKeys]);
