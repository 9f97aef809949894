// The user's key events that the key guard holds back, and the INPUT records that type
// them afterwards. A press is typed only into the window that was in front when it
// came; a key-up goes unless the application already takes that key for up.
#pragma once

#include <cstddef>

#include "keys/chord_keys.h"
#include "platform/windows_api.h"

// Presses are held while fewer than this many events are; key-ups beyond it, one for
// each key, so that a full room never lets a key-up pass while its press is held.
inline constexpr std::size_t kHeldPressRoom = 512;
inline constexpr std::size_t kHeldRoom = kHeldPressRoom + kKeyCodes;

struct HeldKey {
  DWORD key;
  DWORD scan_code;
  DWORD flags;  // LLKHF_UP and LLKHF_EXTENDED as the hook saw them
  HWND window;  // in front when it came
};

struct HeldKeys {
  HeldKey keys[kHeldRoom];
  std::size_t count;
  // The modifiers the user held when the first of them came (HeldModifiers' bits).
  unsigned modifiers_at_first;
};

bool HasRoomFor(const HeldKeys& held, bool up);
// Holds the event; the first one held notes the modifiers the user held before it
// (HeldModifiers' bits).
void HoldKey(HeldKeys& held, const HeldKey& key, unsigned modifiers_before);
// Whether a key event of the user's, held, would reach the application: all but the
// key-up of a key that the cycle released and the application takes for up.
bool WouldReachApplication(const ChordKeys& chord, DWORD recorded_key, bool up);
// The place of a hotkey that the guard swallowed: the mask key's press and release go
// there, so that the Alt and Shift around it reach the application as a chord, never
// alone (a lone Alt opens the menu bar, a lone Alt+Shift switches the input language).
void HoldHotkeyPlace(HeldKeys& held, HWND front, unsigned modifiers_before);

// The records of a replay: the held keys, the mask key for the swallowed hotkeys among
// them, and the modifiers brought in step twice over, each with the mask key.
inline constexpr std::size_t kReplayRoom = kHeldRoom + 2 * (kModifierKeys + 4);

struct ReplayPlan {
  HWND front;         // the window in front now: presses for any other are left out
  HKL layout;         // its keyboard layout, for the scan codes of the modifiers pressed
  bool drop_presses;  // only the key-ups go (the cycle may still type, or keys were missed)
  // The cycle has no key left to send: before the first key that is not a modifier, and
  // at the end, the application is brought to the modifiers the user holds.
  bool bring_in_step;
};

// Appends the held keys in the order they came, as the plan says; `dropped` tells
// whether a press was left out. The held keys are wiped: they may be a password. A
// key-up of a key that the cycle released, which the application takes for up, is left
// out: its press went before the cycle's release, or was never typed. The records' count.
UINT AppendReplay(HeldKeys& held, const ChordKeys& chord, const ReplayPlan& plan, INPUT* records,
                  bool& dropped);

// The last record carries the replay's end mark, by which the hook knows it has seen
// the whole replay go by.
void MarkReplayEnd(INPUT* records, UINT count);
