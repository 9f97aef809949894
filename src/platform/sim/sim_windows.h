// The simulated Windows platform of the host build: the types, constants and calls
// that the program uses, behaving as the real ones do for what the program relies on.
// Tests steer and observe it through sim_control.h (and sim_shell_control.h).
#pragma once

#include "platform/sim/sim_api.h"
#include "platform/sim/sim_shell_api.h"
#include "platform/sim/sim_types.h"
