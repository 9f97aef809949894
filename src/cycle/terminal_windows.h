// Terminal windows, where Ctrl+C with nothing selected interrupts the running command
// instead of copying, and where Ctrl+Shift+Left selects nothing: the conversion sends
// them no keystroke at all.
#pragma once

#include "platform/windows_api.h"

// Whether the window is a terminal's: by its window class, or else by the file name of
// the executable of its process. A window (null included), or a process, that cannot be
// read counts as an ordinary program's.
bool WindowIsTerminal(HWND window);
