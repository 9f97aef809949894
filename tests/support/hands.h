// The user's hands on the simulated keyboard, for the key guard's tests: steps of keys
// pressed and released at set times, their description for a failing row, and a fixture
// that fails when the guard's hook or thread outlives the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_control.h"
#include "support/sim_fixture.h"

constexpr WORD kKeyH = 0x48;

// One step of the hands: keys pressed, then keys released, in the order given.
struct Hand {
  std::uint64_t at;
  std::vector<WORD> down;
  std::vector<WORD> up;
};

inline std::string KeyName(WORD key) {
  switch (key) {
    case VK_SHIFT:
      return "Shift";
    case VK_LSHIFT:
      return "LShift";
    case VK_RSHIFT:
      return "RShift";
    case VK_MENU:
      return "Alt";
    case VK_CONTROL:
      return "Ctrl";
    default:
      return key >= 'A' && key <= 'Z' ? std::string(1, static_cast<char>(key))
                                      : std::to_string(key);
  }
}

inline std::string Describe(const std::vector<Hand>& hands) {
  std::string text;
  for (const Hand& hand : hands) {
    text.append(" at ").append(std::to_string(hand.at)).append(":");
    for (WORD key : hand.down) text.append(" ").append(KeyName(key)).append(" down");
    for (WORD key : hand.up) text.append(" ").append(KeyName(key)).append(" up");
  }
  return text;
}

// Schedules the hands' steps on the simulated clock.
inline void Play(const std::vector<Hand>& hands) {
  for (const Hand& hand : hands) {
    sim::At(hand.at, [hand] {
      if (!hand.down.empty()) sim::UserHoldsKeys(hand.down);
      if (!hand.up.empty()) sim::UserReleasesKeys(hand.up);
    });
  }
}

// The cycles run: each sounds the default beep.
inline int HotkeyBeeps() {
  int beeps = 0;
  for (const sim::Beep& beep : sim::Beeps()) beeps += beep.type == MB_OK ? 1 : 0;
  return beeps;
}

class HandsOnThePlatform : public SimulatedPlatform {
 protected:
  void TearDown() override {
    EXPECT_EQ(sim::KeyboardHookCount(), 0u) << "a keyboard hook was left installed";
    EXPECT_EQ(sim::ThreadsRunning(), 0u) << "the guard's thread was left running";
    SimulatedPlatform::TearDown();
  }
};
