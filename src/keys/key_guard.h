// Keeps the user's own keys out of a conversion. Keys typed while a conversion runs
// would land between its keystrokes (a letter typed over the selection before the
// copy, a key pressed inside Ctrl+V turning into Ctrl+<key>), and a hotkey held down
// repeats its H into the application once the conversion has released it. While the
// guard runs, a low-level keyboard hook on a thread of its own holds back every key
// event that Nuvrel did not send, and types them afterwards, each once, in order, with
// the modifiers it was typed with: before the first of them, and at the end, the
// application is brought to the modifiers the user holds (the cycle released the
// chord's), pressed or released again behind a key no program acts on.
//
// No key waits long: once the first key held back has waited two seconds, or the room
// for them is full, the guard types what it holds. After the paste it lets keys through
// from then on. Before the paste it drops the held presses instead (with a beep when the
// cycle ends) and types only their key-ups; the cycle then sends no further key but the
// one that collapses a selection of its own making, and the guard holds the user's keys
// until that key has gone by: they would mix with the cycle's own, and a letter would
// replace the word. A held press is typed only into the window that was in front when it
// came.
//
// The guard keeps its own record of the user's keys: Windows reads the hotkey's keys up
// once the cycle has released them, and so never reports another H with the chord held
// as a hotkey. The guard does: it swallows such an H and posts the hotkey again.
//
// The phases and their transitions are key_guard_states.h's; key_guard.cpp (what the
// cycle calls), key_guard_hook.cpp, key_guard_replay.cpp and key_guard_thread.cpp carry
// out their effects.
#pragma once

#include <cstdint>

#include "platform/windows_api.h"

// Where a fresh H with the chord held goes: WM_HOTKEY with `id`, posted to `window`.
// Without a window (null, the default) the H is a key as any other.
void KeyGuardPostsHotkeysTo(HWND window, WPARAM id);

// Installs the hook and starts holding keys back; false (and no guard) when the hook
// cannot be installed: the cycle then runs unguarded. A guard that still waits for the
// last chord's key-ups is taken over, unless its hook has missed keys. Called before the
// hotkey's keys are released: the keys down now are the chord's, whose repeats the guard
// drops until their key-ups.
bool StartKeyGuard();

// Whether the cycle may still send keys: false once the guard's bound has passed before
// the paste went out. True without a guard.
bool KeyGuardLetsCycleType();

// The paste goes out now: the held keys are typed once the hook has seen it go by.
// False, and no paste may go out, when the bound has passed already.
bool KeyGuardPasteGoesOut();

// The key that collapses the cycle's own selection (`arrow`) goes out now, after the
// bound too; the user's keys held since the bound are typed once the hook has seen it.
void KeyGuardCollapseGoesOut(std::uint16_t arrow);

// Whether the user may have pressed a key since the hotkey (a copy or a cut of their own,
// say): a key of the user's went down, the hook may have missed some (Windows refusing
// Nuvrel's keys counts so), or no guard runs.
bool KeyGuardSawUserPress();

// Types the keys held back, in the order they came, and brings the application to the
// modifiers the user holds. The hook stays until the user has let go of the chord's
// keys, ten seconds from the hotkey at most, dropping their repeats, so that a held
// hotkey types no "h", and taking a fresh H for the hotkey; every other key passes.
// Beeps for the presses the guard dropped.
void StopKeyGuard();
