// The user's keys as the key guard knows them: which are down, from the key state at
// the hotkey and then from every key event the hook sees, and which of them were down
// at the hotkey; and which keys the application was last told are down, from every
// event that reached it. Once the cycle's own key-ups have gone out, Windows reads the
// hotkey's keys up while the user still holds them; this record does not.
#pragma once

#include <cstddef>

#include "keys/hotkey_chord.h"
#include "platform/windows_api.h"

inline constexpr std::size_t kKeyCodes = 256;

struct ChordKeys {
  bool down[kKeyCodes];            // by each hand's own code for the modifiers
  bool down_at_hotkey[kKeyCodes];  // until their key-ups: their repeats are no presses
  // Down at the hotkey as the key state read it, not as the hook saw it go down: Wine
  // keeps an injected right-hand Shift as the left-hand one in the key state, so the
  // other hand's key-up counts for such a modifier.
  bool read_at_hotkey[kKeyCodes];
  bool told_down[kKeyCodes];  // as the application was last told, by any event
};

// The key state, read before the guard takes its lock: about 250 calls that the hook
// must not wait for.
struct KeyStateReading {
  bool down[kKeyCodes];
};
void ReadKeyState(KeyStateReading& reading);

// A hotkey starts a cycle: the keys down now, as read or as the hook saw them, are the
// chord's. A reading is what the application was told, too.
void NoteHotkey(ChordKeys& chord, const KeyStateReading& reading);
void ForgetKeys(ChordKeys& chord);

// The code that the record keeps for a key event: each hand's own for a modifier, as a
// keyboard's hook sees it; a generic code (a program's SendInput) as the hand that its
// scan code or extended flag names.
DWORD RecordedKey(DWORD key, DWORD scan_code, bool extended);

// A fresh press of the hotkey's H (hotkey_chord.h) by the record.
bool IsHotkeyPress(const ChordKeys& chord, DWORD recorded_key, bool up);
// A press of a key down at the hotkey and not let go since: a repeat.
bool IsChordRepeat(const ChordKeys& chord, DWORD recorded_key, bool up);
// The key a key-up lets go of: the key itself, or, when the record has it up, the other
// hand's same modifier read down at the hotkey.
DWORD ReleasedKey(const ChordKeys& chord, DWORD recorded_key);
// The key-up of a key down at the hotkey.
bool IsChordRelease(const ChordKeys& chord, DWORD recorded_key, bool up);
// The event goes into the record. A hotkey press joins the chord, so that its repeats
// are dropped and its key-up is the chord's.
void NoteUserKey(ChordKeys& chord, DWORD recorded_key, bool up, bool hotkey_press);
// An event reached the application (Nuvrel's own, or the user's let through).
void NoteToldKey(ChordKeys& chord, DWORD recorded_key, bool up);
bool AnyChordKeyDown(const ChordKeys& chord);

// Whether the application takes a modifier for other than the user holds it: a key let
// through now would reach it with the wrong modifiers.
bool ModifiersOutOfStep(const ChordKeys& chord);

// The modifiers the user holds, each hand's own: bit i for kSidedModifiers[i].
unsigned HeldModifiers(const bool (&down)[kKeyCodes]);
