// Terminal windows, where Ctrl+C with nothing selected interrupts the running command
// instead of copying, and where Ctrl+Shift+Left selects nothing: the conversion sends
// them no keystroke at all.
#pragma once

// Whether the foreground window is a terminal's: by its window class, or else by the
// file name of the executable of its process. A window, or a process, that cannot be
// read counts as an ordinary program's.
bool ForegroundIsTerminal();
