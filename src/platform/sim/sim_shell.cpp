// Simulated windows, messages, mutexes, hotkeys, tray icon, menus and message boxes.
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_windows.h"

namespace sim::internal {

void ResetShell() {}

}  // namespace sim::internal
