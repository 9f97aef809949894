// The application a conversion works in: the window in front at the hotkey. The cycle
// waits for it after each copy and paste, and sends it each keystroke only while it is
// still in front, so that nothing lands in a window that came to the front meanwhile (a
// chat, a notification, a mail).
#pragma once

#include <cstdint>

#include "cycle_timings.h"
#include "platform/windows_api.h"

struct ApplicationWindow {
  HWND window;
  // The keyboard layout of the window's thread, which the keys' scan codes come from.
  HKL layout;
  // Another window (or none) has come to the front since the hotkey: no key goes out.
  bool lost_front;
  // Windows inserted only part of a chord (a locked workstation, a secure desktop, a
  // program of higher integrity): the application counts as gone, and no key goes out.
  bool refused_keys;
  // The application did not answer within the patience at a wait for it (or the system
  // takes it for hung): it is asked to do no more than the cycle's usual steps.
  bool not_answering;
  // The process of the window with the keyboard focus (0: none could be told): its
  // clipboard changes and reads are the application's.
  DWORD process;
  // Another program changed the clipboard, or the application answered a copy late: the
  // cycle gives up, and sends no further key but the one that collapses its selection.
  bool gave_up;
  // A copy showed a spreadsheet's cells: the window is a grid, whose arrows move the cell
  // cursor and whose paste overwrites cells. No key goes out to it any more.
  bool copied_cells;
};

// The window in front now; one that cannot be told (null) is never in front.
ApplicationWindow ApplicationInFront();

// Releases the hotkey's keys (as ReleaseHotkeyKeys) for the application.
void ReleaseHotkeyKeysFor(ApplicationWindow& application);

// Sends the chord (as SendKeyCombo) while the application is still the window in
// front and takes keys, and while the key guard lets the cycle type; false, with
// nothing sent, once any of those has failed. True also when Windows took only part of
// the chord (which may still act): `refused_keys` then tells.
bool SendKeyComboTo(ApplicationWindow& application, std::uint16_t modifier,
                    std::uint16_t second_modifier, std::uint16_t key);

// Ctrl+Shift+arrow and Shift+arrow in one batch (as SendWordAndCharacterStep), under the
// same rules as SendKeyComboTo.
bool SendWordAndCharacterStepTo(ApplicationWindow& application, std::uint16_t arrow);

// Presses and releases the arrow alone, which collapses a selection that the cycle made
// back to the caret, while the application is still in front and takes keys, even once
// the key guard's bound has passed (the guard holds the user's keys until it is out).
bool SendCollapseKeyTo(ApplicationWindow& application, std::uint16_t arrow);

// Returns once the application's thread is back in its message loop, so that it has
// finished with the keystrokes it took up (a copy or a paste that saves or checks the
// spelling first), after the patience at most, or at once for an application that the
// system takes for hung; `not_answering` then tells.
void WaitForApplication(ApplicationWindow& application);
