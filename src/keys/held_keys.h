// The user's key events that the key guard holds back, and the INPUT records that type
// them afterwards. A press is typed only into the window that was in front when it
// came; a key-up always goes, so that no key stays down.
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
};

bool HasRoomFor(const HeldKeys& held, bool up);
void HoldKey(HeldKeys& held, const HeldKey& key);

// The records of a replay: the modifiers pressed again, then the mask key (so that a
// lone Alt opens no menu bar), then the held keys; and room for their releases.
inline constexpr std::size_t kReplayRoom = kModifierKeys + 2 + kHeldRoom;

// Appends the presses of `modifiers`, and the mask key's press and release after them;
// the records' count. Nothing without a modifier.
UINT AppendModifierPresses(const WORD* modifiers, std::size_t count, HKL layout, INPUT* records);

// Appends the held keys in the order they came: the presses typed in `front` only, and
// none with `drop_presses`; `dropped` tells whether one was left out. The held keys are
// wiped: they may be a password. The records' count.
UINT AppendHeldKeys(HeldKeys& held, HWND front, bool drop_presses, INPUT* records, bool& dropped);

// The last record carries the replay's end mark, by which the hook knows it has seen
// the whole replay go by.
void MarkReplayEnd(INPUT* records, UINT count);

// Key-ups for the keys that the first `inserted` records press and do not release, when
// Windows took no more of them; their count.
UINT ReleasesOfPart(const INPUT* records, UINT inserted, INPUT* releases);
