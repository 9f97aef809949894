#include "clipboard/clipboard_snapshot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clipboard/clipboard_text.h"

namespace {

// Formats whose data is a handle of another kind (a bitmap, a palette, a metafile
// picture, what the owner draws itself) or whose meaning is private to one program. A
// bitmap comes back all the same through the CF_DIB and CF_DIBV5 that Windows offers
// beside it, and a metafile picture through CF_ENHMETAFILE.
bool HeldAsHandle(UINT format) {
  return format == CF_BITMAP || format == CF_METAFILEPICT || format == CF_PALETTE ||
         format == CF_OWNERDISPLAY || format == CF_DSPBITMAP || format == CF_DSPMETAFILEPICT ||
         format == CF_DSPENHMETAFILE || (format >= CF_PRIVATEFIRST && format <= CF_GDIOBJLAST);
}

// Registered formats the snapshot must know by name: OLE's markers, which tell a paster
// that the source still serves the data (it let its data object go when the clipboard
// was emptied: a paster that followed a stale marker would get nothing); and the file
// descriptors, which announce FileContents streams.
struct KnownFormats {
  UINT ole_markers[3];
  UINT descriptors[2];
  UINT file_contents;
};

KnownFormats RegisterKnownFormats() {
  return {{RegisterClipboardFormatW(NUVREL_TEXT("DataObject")),
           RegisterClipboardFormatW(NUVREL_TEXT("Ole Private Data")),
           RegisterClipboardFormatW(NUVREL_TEXT("Wine Marshalled DataObject"))},
          {RegisterClipboardFormatW(NUVREL_TEXT("FileGroupDescriptorW")),
           RegisterClipboardFormatW(NUVREL_TEXT("FileGroupDescriptor"))},
          RegisterClipboardFormatW(NUVREL_TEXT("FileContents"))};
}

bool IsOneOf(UINT format, const UINT* formats, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (formats[i] != 0 && formats[i] == format) return true;
  }
  return false;
}

void WipeBlock(HGLOBAL block) {
  void* locked = GlobalLock(block);
  if (locked == nullptr) return;
  WipeBytes(locked, GlobalSize(block));
  GlobalUnlock(block);
}

void FreeEntryData(ClipboardSnapshotEntry& entry) {
  if (entry.data == nullptr) return;
  if (entry.format == CF_ENHMETAFILE) {
    DeleteEnhMetaFile(static_cast<HENHMETAFILE>(entry.data));
  } else {
    WipeBlock(entry.data);
    GlobalFree(entry.data);
  }
  entry.data = nullptr;
}

enum class Kept { Yes, LeftOut, NoMemory };

// A copy of the open clipboard's `format` in a movable block of ours, within what is
// left of the bound. Data that cannot be had, or an empty block (a discarded one), is
// left out.
Kept CopyBlock(UINT format, std::size_t room, HANDLE& copy, std::size_t& size) {
  const HANDLE source = GetClipboardData(format);
  if (source == nullptr) return Kept::LeftOut;
  size = GlobalSize(source);
  if (size == 0 || size > room) return Kept::LeftOut;
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return Kept::NoMemory;
  const void* from = GlobalLock(source);
  if (from == nullptr) {
    GlobalFree(block);
    return Kept::LeftOut;
  }
  void* to = GlobalLock(block);
  if (to != nullptr) std::memcpy(to, from, size);
  GlobalUnlock(source);
  if (to == nullptr) {
    GlobalFree(block);
    return Kept::NoMemory;
  }
  GlobalUnlock(block);
  copy = block;
  return Kept::Yes;
}

Kept CopyEnhancedMetafile(std::size_t room, HANDLE& copy, std::size_t& size) {
  const auto source = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
  if (source == nullptr) return Kept::LeftOut;
  size = GetEnhMetaFileBits(source, 0, nullptr);
  if (size == 0 || size > room) return Kept::LeftOut;
  copy = CopyEnhMetaFileW(source, nullptr);
  return copy != nullptr ? Kept::Yes : Kept::NoMemory;
}

std::size_t CountFormats() {
  std::size_t count = 0;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
    ++count;
  return count;
}

// Reads the formats of the open clipboard into `snapshot`, whose entries have room for
// every format. False when memory ran out.
bool ReadFormats(ClipboardSnapshot& snapshot, std::size_t room, const KnownFormats& known) {
  // The text first, outside the bounds: some sources list it after their rich formats.
  HANDLE text = nullptr;
  std::size_t size = 0;
  if (CopyBlock(CF_UNICODETEXT, SIZE_MAX, text, size) == Kept::NoMemory) return false;
  const std::uint64_t start = GetTickCount64();
  std::size_t kept = 0;
  bool in_time = true;
  bool out_of_memory = false;
  for (UINT format = EnumClipboardFormats(0); format != 0 && snapshot.count < room;
       format = EnumClipboardFormats(format)) {
    if (format == CF_UNICODETEXT) {
      if (text != nullptr) snapshot.entries[snapshot.count++] = {CF_UNICODETEXT, text};
      text = nullptr;
      continue;
    }
    if (!in_time || HeldAsHandle(format) || IsOneOf(format, known.ole_markers, 3)) continue;
    if (GetTickCount64() - start >= kClipboardSnapshotTimeBoundMs) {
      in_time = false;
      continue;
    }
    HANDLE copy = nullptr;
    const std::size_t left = kClipboardSnapshotByteBound - kept;
    const Kept outcome = format == CF_ENHMETAFILE ? CopyEnhancedMetafile(left, copy, size)
                                                  : CopyBlock(format, left, copy, size);
    if (outcome == Kept::NoMemory) {
      out_of_memory = true;
      break;
    }
    if (outcome == Kept::LeftOut) continue;
    snapshot.entries[snapshot.count++] = {format, copy};
    kept += size;
  }
  // A text that the enumeration did not list (it always does) is kept all the same.
  ClipboardSnapshotEntry unlisted = {CF_UNICODETEXT, text};
  if (text != nullptr && snapshot.count < room && !out_of_memory) {
    snapshot.entries[snapshot.count++] = unlisted;
  } else {
    FreeEntryData(unlisted);
  }
  return !out_of_memory;
}

// A file descriptor announces FileContents streams, one per file. Through the clipboard
// only the first can come as a block: a descriptor stays when it announces no stream,
// or one that came back; otherwise the clipboard would offer files nobody can deliver.
void DropUndeliverableDescriptors(ClipboardSnapshot& snapshot, const KnownFormats& known) {
  bool contents = false;
  for (std::size_t i = 0; i < snapshot.count; ++i)
    contents =
        contents || (known.file_contents != 0 && snapshot.entries[i].format == known.file_contents);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < snapshot.count; ++i) {
    ClipboardSnapshotEntry& entry = snapshot.entries[i];
    if (IsOneOf(entry.format, known.descriptors, 2)) {
      DWORD files = 2;  // too short to say: dropped
      if (GlobalSize(entry.data) >= sizeof files) {
        if (const void* locked = GlobalLock(entry.data)) {
          std::memcpy(&files, locked, sizeof files);
          GlobalUnlock(entry.data);
        }
      }
      if (files > 1 || (files == 1 && !contents)) {
        FreeEntryData(entry);
        continue;
      }
    }
    snapshot.entries[kept++] = entry;
  }
  snapshot.count = kept;
}

}  // namespace

bool TakeClipboardSnapshot(ClipboardSnapshot& snapshot) {
  snapshot = {};
  const KnownFormats known = RegisterKnownFormats();
  if (!OpenClipboardToRead(kClipboardStepPatienceMs)) return false;
  const std::size_t room = CountFormats();
  bool read = true;
  if (room != 0) {
    snapshot.entries =
        static_cast<ClipboardSnapshotEntry*>(std::malloc(room * sizeof(ClipboardSnapshotEntry)));
    read = snapshot.entries != nullptr && ReadFormats(snapshot, room, known);
  }
  CloseClipboard();
  if (!read) {
    FreeClipboardSnapshot(snapshot);
    return false;
  }
  DropUndeliverableDescriptors(snapshot, known);
  return true;
}

void RestoreClipboardSnapshot(ClipboardSnapshot& snapshot, std::uint64_t patience_ms) {
  if (!OpenClipboardToWrite(patience_ms)) return;
  EmptyOpenClipboard();
  bool placed = false;
  for (std::size_t i = 0; i < snapshot.count; ++i) {
    ClipboardSnapshotEntry& entry = snapshot.entries[i];
    if (SetClipboardData(entry.format, entry.data) != nullptr) {
      entry.data = nullptr;  // the system's now
      placed = true;
    }
  }
  // The user's own marks (a password manager's) came back with the rest; ours go on top.
  if (placed) PlacePrivacyMarks();
  // Closing completes the change: only now do listeners hear of it, marks and all.
  CloseClipboard();
}

void FreeClipboardSnapshot(ClipboardSnapshot& snapshot) {
  for (std::size_t i = 0; i < snapshot.count; ++i) FreeEntryData(snapshot.entries[i]);
  std::free(snapshot.entries);
  snapshot = {};
}
