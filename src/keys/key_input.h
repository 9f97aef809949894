// Synthetic keystrokes for the application that has the keyboard focus. Each operation
// hands all its events to the system as one unbroken batch, and neither waits. Every
// key carries its scan code under the application's keyboard layout and, for the keys
// that a keyboard sends with the E0 prefix, the extended-key flag, as a keyboard's keys
// do: remote desktops, virtual machines and programs that read the keyboard directly
// act on the scan code, and drop a key without one.
#pragma once

#include <cstdint>

#include "keys/hotkey_chord.h"
#include "platform/windows_api.h"

// The extra information that marks every key event Nuvrel sends, so that its own
// keyboard hook tells them from the user's.
constexpr std::uintptr_t kNuvrelKeyMark = 0x4E757672;  // "Nuvr"
// The mark of the last event of the key guard's replay: Nuvrel's own too.
constexpr std::uintptr_t kNuvrelReplayEndMark = 0x4E757673;
inline bool IsNuvrelKey(std::uintptr_t extra_info) {
  return extra_info == kNuvrelKeyMark || extra_info == kNuvrelReplayEndMark;
}

// The key pressed between a modifier's press or release and the next, so that no lone
// Alt opens a menu bar and no lone Alt+Shift switches the input language. Its virtual
// key is one that Windows leaves unassigned, so that no program acts on it. Its scan
// code is that of F24, the last function key, which no keyboard has and nothing binds:
// remote desktop clients and virtual machines forward a key by its scan code, and drop
// one without, so that the remote session would see Alt go down and up alone.
constexpr std::uint16_t kNuvrelMaskKey = 0xE8;
constexpr std::uint16_t kNuvrelMaskScanCode = 0x76;

// A key event with Nuvrel's mark, its scan code under `layout` and the extended flag
// of a key that a keyboard sends with the E0 prefix.
INPUT MarkedKey(HKL layout, std::uint16_t key, DWORD flags);

// SendInput for Nuvrel's marked events: how many Windows inserted. Every event handed
// to it is counted, from the start (any thread), inserted or refused: the key guard
// compares the count with the events its hook saw, and a refused one counts as missed,
// since what refuses Nuvrel's keys (an elevated window, the secure desktop) also takes
// the user's key-ups past the hook.
UINT SendMarkedInput(UINT count, INPUT* events);
std::uint64_t MarkedKeyEventsSent();

// Key-ups for the keys that the first `inserted` records press and do not release, when
// Windows took no more of them; their count (at most `inserted`).
UINT ReleasesOfPart(const INPUT* records, UINT inserted, INPUT* releases);

// How much of a batch Windows inserted. Part of it, or none, on a locked workstation or a
// secure desktop: the keys the part pressed are then released again.
enum class KeysSent { All, Part, None };

// Presses and releases a chord: `modifier`, then `second_modifier` (each 0 for none), then
// `key`; released in the reverse order.
KeysSent SendKeyCombo(HKL layout, std::uint16_t modifier, std::uint16_t second_modifier,
                      std::uint16_t key);

// Ctrl+Shift+`arrow`, then Shift+`arrow`, Shift held across both, in one batch: the
// selection grows to the word's edge and one character past it, with no key of anyone
// else's between the two (a user's Shift let go in between would make the second arrow
// collapse the selection).
KeysSent SendWordAndCharacterStep(HKL layout, std::uint16_t arrow);

// Key-ups for both hands' Alt, Shift and Ctrl and for H, so that the hotkey's own keys,
// still held by the user, do not turn the chords that follow into other combinations;
// led by the press and release of a key no program acts on, so that the Alt key-up
// never opens the application's menu bar.
KeysSent ReleaseHotkeyKeys(HKL layout);
