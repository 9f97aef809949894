// The conversion cycle's waits, and how long a cycle takes beside the default simulated
// editor, whose copy lands and whose paste reads 10 ms after the key. With the clipboard
// owner running (as in the whole program), a copy's wait ends once the change has been
// heard and has stayed quiet, and the wait after Ctrl+V once the application has read
// the text offered; without it every wait runs out.
#pragma once

#include <cstdint>

#include "cycle_timings.h"

// The program's own waits (cycle_timings.h), by the names the tests give them.
inline constexpr std::uint64_t kKeyReleaseWaitMs = kAfterKeyReleaseMs;
inline constexpr std::uint64_t kCopyWaitMs = kAfterCopyMs;
// Only while the copies' waits are fixed, without the owner.
inline constexpr std::uint64_t kWordStepWaitMs = kAfterSelectStepMs;
inline constexpr std::uint64_t kBeforePasteWaitMs = kBeforePasteMs;
inline constexpr std::uint64_t kAfterPasteWaitMs = kAfterPasteMs;
// The default editor's copy and paste, after their keys, and its Shift+arrow.
inline constexpr std::uint64_t kEditorAnswersMs = 10;
inline constexpr std::uint64_t kEditorSelectsMs = 5;

// When Ctrl+V goes out, from the hotkey: the selection copied at once, or the previous
// word copied after the first copy found nothing and the word's step.
inline constexpr std::uint64_t PasteSentAfter(bool previous_word, bool owner) {
  // The word's copy lands once the editor has made the step's two selections
  // (Ctrl+Shift+Left, then Shift+Left), in order.
  const std::uint64_t step = previous_word ? 2 * kEditorSelectsMs : 0;
  const std::uint64_t copy = owner ? step + kEditorAnswersMs + kCopyQuietMs : kCopyWaitMs;
  const std::uint64_t first_copy = previous_word ? kCopyWaitMs + (owner ? 0 : kWordStepWaitMs) : 0;
  return kKeyReleaseWaitMs + first_copy + copy + kBeforePasteWaitMs;
}

// The whole cycle, to the restore at its end.
inline constexpr std::uint64_t CycleTakes(bool previous_word, bool owner) {
  return PasteSentAfter(previous_word, owner) + (owner ? kEditorAnswersMs : kAfterPasteWaitMs);
}

static_assert(CycleTakes(false, false) == 340 && CycleTakes(true, false) == 500,
              "without the owner, the fixed waits");
