// Whether Nuvrel's keys can reach a window at all. Windows refuses synthetic input aimed
// at a window whose process runs at a higher integrity level than the sender (a program
// run as administrator, while Nuvrel is not): SendInput inserts nothing, and the user's
// own keys go there past Nuvrel's keyboard hook, unseen.
#pragma once

#include "platform/windows_api.h"

// False when the window's process runs at a higher integrity level than Nuvrel, or when
// it or its token cannot even be opened for a query (ERROR_ACCESS_DENIED: a process of
// the system's or of another user's). True when there is no window, or when its level
// cannot be read for any other reason: the cycle's own checks then stop it if need be.
bool KeysReachWindow(HWND window);
