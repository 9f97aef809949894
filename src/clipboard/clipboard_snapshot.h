// The user's whole clipboard, kept across a conversion: every format whose data is a
// memory block (pictures, formatted text, lists of files, the text itself) and the
// enhanced metafile, in the clipboard's own order, and put back afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows_api.h"

// What a snapshot keeps at most, the Unicode text aside (it is always kept): a format
// that would take the kept bytes past this bound is left out.
inline constexpr std::size_t kClipboardSnapshotByteBound = std::size_t{256} << 20;
// How long the snapshot goes on reading formats (an application that renders each on
// request, as Office does, may be slow): checked before each format, after the text.
inline constexpr std::uint64_t kClipboardSnapshotTimeBoundMs = 500;

struct ClipboardSnapshotEntry {
  UINT format;
  // A movable global block of ours (for CF_ENHMETAFILE, an enhanced metafile); null once
  // the clipboard has taken it.
  HANDLE data;
};

struct ClipboardSnapshot {
  ClipboardSnapshotEntry* entries = nullptr;  // malloc'd, in the clipboard's order
  std::size_t count = 0;
};

// Takes a copy of the clipboard's content. False when the clipboard cannot be read
// (another program holds it past a step's patience, or there is no memory); the snapshot
// then holds nothing. An empty clipboard gives a snapshot of nothing.
bool TakeClipboardSnapshot(ClipboardSnapshot& snapshot);

// Empties the clipboard and places every format of the snapshot in its order, then the
// privacy marks (none on a clipboard that was empty). What the clipboard accepted is no
// longer the snapshot's. Does nothing when the clipboard cannot be opened in time.
void RestoreClipboardSnapshot(ClipboardSnapshot& snapshot, std::uint64_t patience_ms);

// Wipes and frees what the snapshot still holds (it may hold a password).
void FreeClipboardSnapshot(ClipboardSnapshot& snapshot);
