// The four registered formats that the program places beside every text it puts on the
// clipboard, in its order, so that clipboard histories, the cloud clipboard and viewers
// leave the text out. Named here as Windows' documentation names them, not taken from
// the program, so that a misspelt or missing mark fails the tests.
#pragma once

#include <vector>

#include "platform/sim/sim_control.h"

inline constexpr const char16_t* kPrivacyMarkNames[] = {
    u"ExcludeClipboardContentFromMonitorProcessing",
    u"CanIncludeInClipboardHistory",
    u"CanUploadToCloudClipboard",
    u"Clipboard Viewer Ignore",
};

// The formats a text placed by the program leaves on the simulated clipboard: the text,
// then its four marks.
inline std::vector<UINT> TextAndMarks() {
  std::vector<UINT> formats = {CF_UNICODETEXT};
  for (const char16_t* name : kPrivacyMarkNames)
    formats.push_back(sim::RegisteredClipboardFormat(name));
  return formats;
}

// The formats of the converted text as the program places it: the text, its locale
// (CF_LOCALE, 16, so that a reader of CF_TEXT gets the right code page), then the marks.
inline std::vector<UINT> PlacedTextAndMarks() {
  std::vector<UINT> formats = {CF_UNICODETEXT, 16};
  for (const char16_t* name : kPrivacyMarkNames)
    formats.push_back(sim::RegisteredClipboardFormat(name));
  return formats;
}
