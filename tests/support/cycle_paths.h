// The two paths of a conversion as the cycle tests arrange them: "I said akuo" with
// "akuo" selected, or with the caret right behind it; and one cycle timed on the
// simulated clock.
#pragma once

#include <cstdint>

#include "cycle/conversion_cycle.h"
#include "platform/sim/sim_control.h"
#include "support/cycle_waits.h"

inline constexpr char16_t kConverted[] = u"I said שלום";
inline constexpr char16_t kUnconverted[] = u"I said akuo";

enum class Path { Selection, PreviousWord };

inline const char* PathName(Path path) {
  return path == Path::Selection ? "selection" : "previous word";
}

inline void ArrangeEditor(Path path, sim::EditorConfig config = {}) {
  sim::SetEditor(kUnconverted, path == Path::Selection ? 7 : 11, 11, config);
}

// When Ctrl+V goes out on the path, and how long the cycle takes, beside the default
// editor (cycle_waits.h).
inline std::uint64_t PasteSentAt(Path path, bool owner) {
  return PasteSentAfter(path == Path::PreviousWord, owner);
}
inline std::uint64_t CycleTakes(Path path, bool owner) {
  return CycleTakes(path == Path::PreviousWord, owner);
}

// Runs one cycle from now; its duration.
inline std::uint64_t TimedCycle() {
  const std::uint64_t start = sim::Now();
  ConvertSelection();
  return sim::Now() - start;
}
