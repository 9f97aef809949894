// Reads of the clipboard that never hold the cycle up for long. A read of a format that
// its owner renders on request (Office, a remote desktop's or a virtual machine's
// clipboard) waits for that owner, for as long as it takes or hangs. So the owner is
// asked first whether it answers at all, and the read runs on a thread of its own, the
// clipboard open there, while the cycle waits for it within a bound. A reader still in a
// call when the bound passes is left behind: it asks for nothing more and, once its call
// returns, closes the clipboard and wipes and frees what it read. One reader at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cycle_timings.h"
#include "platform/windows_api.h"

// Runs on the reader's thread with the clipboard open, on a copy of the caller's
// `result`, which it fills; asks for no further format once `left_behind` is set. False
// when it could not read.
using ClipboardReadStep = bool (*)(void* result, const std::atomic<bool>& left_behind);
// Wipes and frees what a step that returned true put into `result`.
using ClipboardReadDiscard = void (*)(void* result);

// What a bounded read can hand back at most.
inline constexpr std::size_t kClipboardReadResultRoom = 32;

enum class ClipboardRead { Done, Unreadable, LeftBehind };

// Asks the clipboard's owner whether it answers, then runs `step` on a reader of its
// own and waits for it until `bound_ms` from `start` (a tick count). Done: the step's
// `result_size` bytes are in `result`, and the caller owns what they hold. Unreadable:
// the owner does not answer, the clipboard could not be opened, the step failed, or a
// reader is still left behind. LeftBehind: the bound passed while the reader was in a
// call; nothing was handed back.
ClipboardRead ReadClipboardBounded(ClipboardReadStep step, ClipboardReadDiscard discard,
                                   void* result, std::size_t result_size, std::uint64_t start,
                                   Milliseconds bound_ms = kClipboardReadBoundMs);

// Whether a reader left behind by an earlier read is still running.
bool ClipboardReaderLeftBehind();
