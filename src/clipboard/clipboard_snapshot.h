// The user's whole clipboard, kept across a conversion: every format whose data is a
// memory block (pictures, formatted text, lists of files, the text itself) and the
// enhanced metafile, in the clipboard's own order, and put back afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clipboard/clipboard_owner.h"
#include "platform/windows_api.h"

// What a snapshot keeps at most, the Unicode text aside (it is always kept): a format
// that would take the kept bytes past this bound is left out.
inline constexpr std::size_t kClipboardSnapshotByteBound = std::size_t{256} << 20;
// The snapshot's bound on reading formats (cycle_timings.h) is checked before each
// format after the text, from the snapshot's start; the snapshot as a whole, the text
// included, is bounded by the reader's.

struct ClipboardSnapshotEntry {
  UINT format;
  // A movable global block of ours (for CF_ENHMETAFILE, an enhanced metafile: a GDI
  // object, which is freed unwiped, its memory being the system's); null once the
  // clipboard has taken it.
  HANDLE data;
};

struct ClipboardSnapshot {
  ClipboardSnapshotEntry* entries = nullptr;  // malloc'd, in the clipboard's order
  std::size_t count = 0;
};

// Takes a copy of the clipboard's content, read on a reader of its own within the
// reader's bound: the text first, pictures last. False when the clipboard cannot be read
// (its owner does not answer, another program holds it past the bound, a text listed
// cannot be had while its owner runs, the bound passed, or there is no memory); the
// snapshot then holds nothing. An empty clipboard gives a snapshot of nothing.
bool TakeClipboardSnapshot(ClipboardSnapshot& snapshot);

// Empties the clipboard and places every format of the snapshot in its order, then the
// privacy marks (none on a clipboard that was empty). What the clipboard accepted is no
// longer the snapshot's. With a `placement`, only while the clipboard still holds it, so
// that a copy the user made since stays. An emptying that fails is tried again within
// the patience; the clipboard is left as it is when the patience runs out first or it
// cannot be opened in time.
// With `keep`, the clipboard takes copies, and the snapshot stays whole.
void RestoreClipboardSnapshot(ClipboardSnapshot& snapshot, std::uint64_t patience_ms,
                              const ClipboardPlacement* placement = nullptr, bool keep = false);

// Wipes and frees what the snapshot still holds (it may hold a password).
void FreeClipboardSnapshot(ClipboardSnapshot& snapshot);

// Hands the snapshot to the owner's thread for a restore later (KeepRestoreForLater, for
// `kind`, `sequence` and `input_mark`); the snapshot given holds nothing afterwards.
void KeepSnapshotForLater(ClipboardSnapshot& snapshot, LaterKind kind, DWORD sequence,
                          DWORD input_mark);
