// The application a conversion works in: the window in front at the hotkey. The cycle
// waits for it after each copy and paste, and sends it each keystroke only while it is
// still in front, so that nothing lands in a window that came to the front meanwhile (a
// chat, a notification, a mail).
#pragma once

#include <cstdint>

#include "platform/windows_api.h"

// How long the cycle waits for a busy application to be back in its message loop.
inline constexpr UINT kApplicationPatienceMs = 2000;

struct ApplicationWindow {
  HWND window;
  // Another window (or none) has come to the front since the hotkey: no key goes out.
  bool lost_front;
};

// The window in front now; one that cannot be told (null) is never in front.
ApplicationWindow ApplicationInFront();

// Sends the chord (as SendKeyCombo) while the application is still the window in
// front; false, with nothing sent, once another window has been in front.
bool SendKeyComboTo(ApplicationWindow& application, std::uint16_t modifier,
                    std::uint16_t second_modifier, std::uint16_t key);

// Returns once the application's thread is back in its message loop, so that it has
// finished with the keystrokes it took up (a copy or a paste that saves or checks the
// spelling first), after the patience at most, or at once for an application that the
// system takes for hung.
void WaitForApplication(const ApplicationWindow& application);
