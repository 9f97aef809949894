// The platform seam. Everything above it is written against the Windows API and is the
// same text in both builds: the Windows build gets the real API, the host build our
// simulated subset of it.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// shellapi.h builds on the types windows.h declares, so it must come second.
#include <shellapi.h>
// A literal in the platform's 16-bit wide characters.
#define NUVREL_TEXT(literal) L##literal
#else
#include "platform/sim/sim_windows.h"
#define NUVREL_TEXT(literal) u##literal
#endif

// The platform's wide character is 16 bits wide in both builds; texts are char16_t
// everywhere else, so the two must be the same size and can be copied byte for byte.
static_assert(sizeof(WCHAR) == sizeof(char16_t), "the platform's WCHAR must be 16 bits wide");
