// Keeps the user's own keys out of a conversion. Keys typed while a conversion runs
// would land between its keystrokes (a letter typed over the selection before the
// copy, a key pressed inside Ctrl+V turning into Ctrl+<key>), and a hotkey held down
// repeats its H into the application once the conversion has released it. While the
// guard runs, a low-level keyboard hook on a thread of its own holds back every key
// event that Nuvrel did not send, and types them afterwards, in order.
//
// No key waits long: once the first key held back has waited two seconds, or the room
// for them is full, the guard types what it holds and lets keys through. Until the
// paste has gone out it drops the held presses instead (with a beep), and the cycle
// sends no further key: the user's keys would mix with its own, and a letter would
// replace the word the cycle may have selected. A held press is typed only into the
// window that was in front when it came.
#pragma once

// Installs the hook and starts holding keys back; false (and no guard) when the hook
// cannot be installed. A guard that still waits for the last chord's key-ups is taken
// over. Called before the hotkey's keys are released: the keys down now are the ones
// whose repeats the guard drops until their key-ups.
bool StartKeyGuard();

// Whether the cycle may still send keys: false once the guard's bound has passed before
// the paste went out. True without a guard.
bool KeyGuardLetsCycleType();

// The paste goes out now: from here the bound types the held keys. False, and no paste
// may go out, when the bound has passed already.
bool KeyGuardPasteGoesOut();

// Types the keys held back, in the order they came. The hook stays until the user has
// let go of the keys that were down at the hotkey, two seconds from the hotkey at most,
// dropping their repeats, so that a held hotkey types no "h"; every other key passes.
void StopKeyGuard();
