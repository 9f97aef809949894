// Nuvrel run whole as a simulated process, for the tests that drive it with the user's
// hands: the hotkey, the tray menu and the keys after the cycle.
#pragma once

#include <cstdint>

#include "platform/sim/sim_control.h"
#include "platform/sim/sim_shell_control.h"
#include "shell/message_window.h"

inline int RunNuvrel() {
  static WCHAR command_line[] = u"";
  return sim::RunProcess(
      [](HINSTANCE instance) { return wWinMain(instance, nullptr, command_line, SW_SHOWNORMAL); });
}

// The user right-clicks the tray icon at `time` and chooses Exit 200 ms later.
inline void ChooseExitAt(std::uint64_t time) {
  sim::At(time, [] {
    sim::NextMenuChooses(0, 200);
    sim::TrayIconEvent(WM_RBUTTONUP);
  });
}
