// Simulated user-interface and shell services used by the resident shell: window
// classes and message-only windows, the message queue, named mutexes, hotkeys, the
// notification-area icon, popup menus and message boxes.
#pragma once

#include "platform/sim/sim_types.h"
