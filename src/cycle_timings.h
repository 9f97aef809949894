// Every wait and bound of a conversion, with its reason, in one place: the cycle's waits
// for the application, the clipboard's patience, and the key guard's bounds. All are
// milliseconds of the tick count; Win32Ms converts one for a DWORD or UINT argument.
// Nothing else in the program waits for a time of its own.
#pragma once

#include <cstdint>

#include "platform/windows_api.h"

using Milliseconds = std::uint64_t;

// For Win32's DWORD and UINT time-outs (Sleep, WaitForSingleObject, SetTimer,
// SendMessageTimeoutW): every entry here is far below 2^32.
constexpr DWORD Win32Ms(Milliseconds ms) { return static_cast<DWORD>(ms); }

// ---- The cycle: the application's answers ----------------------------------------------
// A copy and a paste that are seen done end their waits early; the others are waited out.
// The application takes in the release of the hotkey's keys.
inline constexpr Milliseconds kAfterKeyReleaseMs = 40;
// A copy's wait, unless it is seen done earlier.
inline constexpr Milliseconds kAfterCopyMs = 120;
// A copy is complete once no further change has come for this long: an application may
// copy in two openings of the clipboard (the text, then a format beside it).
inline constexpr Milliseconds kCopyQuietMs = 10;
// Clipboard viewers and histories read the converted text when they hear of it: this
// lets them do so before the mark of reads taken before Ctrl+V.
inline constexpr Milliseconds kBeforePasteMs = 60;
// The wait after Ctrl+V, unless the application's read of the text is seen earlier.
inline constexpr Milliseconds kAfterPasteMs = 120;
// How long after Ctrl+V the restore waits, at most, for the application to read the
// converted text: one that answers its messages at once may read it later, from another
// thread or another process.
inline constexpr Milliseconds kPasteReadPatienceMs = 2000;
// The wait after the keys of a word rule's round, before its copy, while the copies'
// waits are fixed. One whose end is seen needs none: the application takes its input in
// order, so its copy sees the step done.
inline constexpr Milliseconds kAfterSelectStepMs = 40;
// A busy application has this long to be back in its message loop.
inline constexpr Milliseconds kApplicationPatienceMs = 2000;

// ---- The clipboard -------------------------------------------------------------------
// A clipboard step waits this long for another program to let go of the clipboard.
inline constexpr Milliseconds kClipboardStepPatienceMs = 1000;
// The restore waits longer: the program holding the clipboard then is nearly always the
// application, still pasting a long text.
inline constexpr Milliseconds kClipboardRestorePatienceMs = 5000;
// How often opening is tried again meanwhile.
inline constexpr Milliseconds kClipboardRetryIntervalMs = 10;
// A read of the clipboard as a whole, from its start, on the reader's thread.
inline constexpr Milliseconds kClipboardReadBoundMs = 1000;
// The clipboard's owner has this long to answer before the clipboard is opened.
inline constexpr Milliseconds kClipboardOwnerAnswerMs = 200;
// The snapshot goes on reading formats after the text for this long (an application
// that renders each on request, as Office does, may be slow).
inline constexpr Milliseconds kClipboardSnapshotTimeBoundMs = 500;
// The clipboard owner's thread: its window made, its end, and its answer to listen.
inline constexpr Milliseconds kOwnerStartPatienceMs = 1000;
inline constexpr Milliseconds kOwnerEndPatienceMs = 5000;
// The owner's thread does nothing that takes long; one that has not answered by then
// leaves the conversion to its fixed waits.
inline constexpr Milliseconds kListenStartPatienceMs = 100;
// After a cycle whose Ctrl+C went unanswered, the owner watches this long for the
// application's late answer, to put the user's clipboard back over it.
inline constexpr Milliseconds kLateAnswerWatchMs = 2000;

// ---- The key guard ---------------------------------------------------------------------
// How long a key held back may wait, from the first one held.
inline constexpr Milliseconds kHeldKeyBoundMs = 2000;
// How long after the hotkey the guard waits, at most, for the chord's keys to come up.
inline constexpr Milliseconds kChordBoundMs = 10000;
// How long the hook may take to see the replay go by; Windows removes a hook that
// answers slower than its time-out, without telling it.
inline constexpr Milliseconds kReplayPatienceMs = 1000;
// The guard's thread: its hook in place, and its end (or the keys typed at the stop).
inline constexpr Milliseconds kHookStartPatienceMs = 1000;
inline constexpr Milliseconds kHookEndPatienceMs = 5000;

// ---- How they relate ---------------------------------------------------------------------
static_assert(kClipboardSnapshotTimeBoundMs < kClipboardReadBoundMs,
              "the snapshot's formats end within the reader's bound, the text read before");
static_assert(kClipboardOwnerAnswerMs < kClipboardReadBoundMs,
              "the owner's answer is awaited within the read's bound");
static_assert(kClipboardRetryIntervalMs < kClipboardStepPatienceMs &&
                  kClipboardStepPatienceMs < kClipboardRestorePatienceMs,
              "opening is tried again within a step, and the restore waits longer");
static_assert(kCopyQuietMs < kAfterCopyMs, "a copy seen done ends before its wait");
static_assert(kAfterPasteMs < kPasteReadPatienceMs,
              "the application's read is awaited past the wait after Ctrl+V");
static_assert(kListenStartPatienceMs < kOwnerStartPatienceMs,
              "the owner answers a request to listen sooner than it starts");
static_assert(kHeldKeyBoundMs < kChordBoundMs,
              "a held key is typed before the guard stops waiting for the chord");
static_assert(kHookStartPatienceMs < kHookEndPatienceMs,
              "a thread installs its hook sooner than a cycle's keys are typed");
