// A test fixture over the simulated platform: a fresh platform for every test, and at
// the end the checks that hold after any operation of the program: no misuse of the
// platform, the clipboard closed, no global block or heap block left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_control.h"
#include "platform/sim/sim_shell_control.h"

class SimulatedPlatform : public testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    heap_before_ = sim::LiveHeapBlocks();
    sim::ResetPeakHeapBlocks();
  }

  void TearDown() override {
    for (const std::string& violation : sim::Violations()) ADD_FAILURE() << violation;
    EXPECT_FALSE(sim::ClipboardIsOpen());
    EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u) << "a global block was neither placed nor freed";
    EXPECT_EQ(sim::LiveHeapBlocks(), heap_before_) << "heap blocks leaked";
    EXPECT_EQ(sim::OpenProcessHandles(), 0u) << "a process handle was left open";
    EXPECT_EQ(sim::OpenTokenHandles(), 0u) << "a token was left open";
    // No simulated thread (a key guard still waiting for keys held) outlives the test.
    sim::Reset();
  }

  std::size_t heap_before_ = 0;
};
