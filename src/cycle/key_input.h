// Synthetic keystrokes for the application that has the keyboard focus. Each operation
// hands all its events to the system as one unbroken batch, and neither waits.
#pragma once

#include <cstdint>

// The hotkey's key (H, with Alt and Shift): the shell registers it, and
// ReleaseHotkeyKeys lets it go.
constexpr std::uint16_t kHotkeyKey = 0x48;

// The extra information that marks every key event Nuvrel sends, so that its own
// keyboard hook tells them from the user's.
constexpr std::uintptr_t kNuvrelKeyMark = 0x4E757672;  // "Nuvr"

// Presses and releases a chord: `modifier`, then `second_modifier` (0 for none), then
// `key`; released in the reverse order.
void SendKeyCombo(std::uint16_t modifier, std::uint16_t second_modifier, std::uint16_t key);

// Key-ups for both hands' Alt, Shift and Ctrl and for H, so that the hotkey's own keys,
// still held by the user, do not turn the chords that follow into other combinations;
// led by the press and release of a key no program acts on, so that the Alt key-up
// never opens the application's menu bar.
void ReleaseHotkeyKeys();
