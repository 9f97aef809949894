// Keeps the user's own keys out of a conversion. Keys typed while a conversion runs
// would land between its keystrokes (a letter typed over the selection before the
// copy, a key pressed inside Ctrl+V turning into Ctrl+<key>), and a hotkey held down
// repeats its H into the application once the conversion has released it. While the
// guard runs, a low-level keyboard hook on a thread of its own holds back every key
// event that Nuvrel did not send, and types them afterwards, in order.
#pragma once

// Installs the hook and starts holding keys back; false (and no guard) when the hook
// cannot be installed.
bool StartKeyGuard();

// Waits, up to a second, until the user has let go of the hotkey's H, Alt and Shift,
// so that the conversion releases no key the user still holds. Only with the guard in
// place: it drops the held H's repeats meanwhile.
void WaitForHotkeyRelease();

// The conversion's paste has gone out, its last keystroke: the keys held back are typed
// two seconds from now at the latest, even while the restore of the clipboard still
// waits.
void KeyGuardPasteSent();

// Types the keys held back, in the order they came, removes the hook and ends its
// thread. Does nothing when no guard runs.
void StopKeyGuard();
