// What a cycle left behind in the simulated editor's "I said akuo", with "before" on the
// clipboard, for a window that is a terminal's or not: the terminal gets no key and its
// clipboard is not touched; any other window gets the word converted, with the usual
// waits, and the clipboard's text back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/sim/sim_control.h"
#include "platform/sim/sim_shell_control.h"

inline void ExpectTerminalOutcome(bool terminal, bool caret_only, std::uint64_t elapsed,
                                  DWORD sequence_before) {
  if (terminal) {
    EXPECT_EQ(elapsed, 0u) << "the cycle waited";
    EXPECT_TRUE(sim::InputBatches().empty()) << "a keystroke went to the terminal";
    EXPECT_EQ(std::count(sim::Trace().begin(), sim::Trace().end(), "OpenClipboard"), 0);
    EXPECT_EQ(sim::ClipboardSequence(), sequence_before);
    EXPECT_EQ(sim::EditorText(), u"I said akuo");
  } else {
    // The word's path: Ctrl+Shift+Left with Shift+Left, then Shift+Right off the space.
    EXPECT_EQ(sim::InputBatches().size(), caret_only ? 6u : 3u);
    EXPECT_EQ(elapsed, caret_only ? 500u : 340u) << "the same waits";
    EXPECT_EQ(sim::EditorText(), u"I said שלום");
    EXPECT_EQ(sim::ClipboardText(), u"before");
  }
}
