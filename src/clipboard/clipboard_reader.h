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
#include <cstring>
#include <type_traits>

#include "cycle_timings.h"
#include "platform/windows_api.h"

// What a bounded read can hand back at most.
inline constexpr std::size_t kClipboardReadResultRoom = 32;

enum class ClipboardRead { Done, Unreadable, LeftBehind };

namespace clipboard_reader_detail {
using Step = bool (*)(void* result, const std::atomic<bool>& left_behind);
using Discard = void (*)(void* result);
ClipboardRead ReadBounded(Step step, Discard discard, void* result, std::size_t result_size,
                          std::uint64_t start, Milliseconds bound_ms);
}  // namespace clipboard_reader_detail

// Asks the clipboard's owner whether it answers, then runs `step` on a reader of its
// own, with the clipboard open there, on a copy of `result`, which it fills, and waits for
// it until `bound_ms` from `start` (a tick count); the step asks for no further format
// once `left_behind` is set, and returns false when it could not read. Done: the step's
// result is in `result`, and the caller owns what it holds. Unreadable: the owner does
// not answer, the clipboard could not be opened, the step failed, or a reader is still
// left behind. LeftBehind: the bound passed while the reader was in a call; nothing was
// handed back, and `discard` wipes and frees what the step put into its copy once it
// returns true. The result travels by bytes between the threads: it must fit the
// reader's room and be trivially copyable.
template <typename Result, bool (*step)(Result& result, const std::atomic<bool>& left_behind),
          void (*discard)(Result& result)>
ClipboardRead ReadClipboardBounded(Result& result, std::uint64_t start,
                                   Milliseconds bound_ms = kClipboardReadBoundMs) {
  static_assert(sizeof(Result) <= kClipboardReadResultRoom,
                "the result must fit the reader's room");
  static_assert(alignof(Result) <= alignof(std::max_align_t), "the result's alignment is too wide");
  static_assert(std::is_trivially_copyable_v<Result>, "the result must be trivially copyable");
  const clipboard_reader_detail::Step typed_step = [](void* bytes,
                                                      const std::atomic<bool>& left_behind) {
    Result copy;
    std::memcpy(&copy, bytes, sizeof copy);
    const bool read = step(copy, left_behind);
    std::memcpy(bytes, &copy, sizeof copy);
    return read;
  };
  const clipboard_reader_detail::Discard typed_discard = [](void* bytes) {
    Result copy;
    std::memcpy(&copy, bytes, sizeof copy);
    discard(copy);
  };
  return clipboard_reader_detail::ReadBounded(typed_step, typed_discard, &result, sizeof result,
                                              start, bound_ms);
}

// Whether a reader left behind by an earlier read is still running.
bool ClipboardReaderLeftBehind();

// Tells from a block's bytes (`size` of them, all readable) whether it carries a mark;
// reads only as far as the block's own sizes allow.
using ClipboardBlockTest = bool (*)(const unsigned char* bytes, std::size_t size);

// Whether the clipboard's block in the registered format `format_name` passes `test`,
// read on the bounded reader (the block may be rendered on request by its owner). A
// block over `max_block` bytes is not looked at. False when the format cannot be
// registered, is not there, or its block cannot be read.
bool ClipboardBlockMarked(const WCHAR* format_name, ClipboardBlockTest test, std::size_t max_block);
