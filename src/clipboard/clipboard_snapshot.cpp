#include "clipboard/clipboard_snapshot.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_reader.h"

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
  // What only the live source can give: OLE's embedded object and its links, and
  // LibreOffice's. Excel saves a whole workbook the first time "Embed Source" is asked
  // for after each copy, which leaves any reader behind; and put back, they would name a
  // source that no longer serves them.
  UINT live_source[9];
  UINT descriptors[2];
  UINT file_contents;
};

KnownFormats RegisterKnownFormats() {
  return {{RegisterClipboardFormatW(NUVREL_TEXT("DataObject")),
           RegisterClipboardFormatW(NUVREL_TEXT("Ole Private Data")),
           RegisterClipboardFormatW(NUVREL_TEXT("Wine Marshalled DataObject"))},
          {RegisterClipboardFormatW(NUVREL_TEXT("Embed Source")),
           RegisterClipboardFormatW(NUVREL_TEXT("Link Source")),
           RegisterClipboardFormatW(NUVREL_TEXT("Link Source Descriptor")),
           RegisterClipboardFormatW(NUVREL_TEXT("Object Descriptor")),
           RegisterClipboardFormatW(NUVREL_TEXT("ObjectLink")),
           RegisterClipboardFormatW(NUVREL_TEXT("OwnerLink")),
           RegisterClipboardFormatW(NUVREL_TEXT("Native")),
           RegisterClipboardFormatW(NUVREL_TEXT("Star Embed Source (XML)")),
           RegisterClipboardFormatW(NUVREL_TEXT("Star Object Descriptor (XML)"))},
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

void FreeEntryData(ClipboardSnapshotEntry& entry) {
  if (entry.data == nullptr) return;
  if (entry.format == CF_ENHMETAFILE) {
    // A GDI object: its records live in the system's memory, not to be wiped from here.
    DeleteEnhMetaFile(static_cast<HENHMETAFILE>(entry.data));
  } else {
    WipeGlobalBlock(entry.data);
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

// Pictures are the largest formats and the slowest to render: they are read last, so
// that a soft cut leaves them out rather than the formats beside the text.
bool IsPicture(UINT format, UINT png) {
  return format == CF_DIB || format == CF_DIBV5 || format == CF_ENHMETAFILE || format == CF_TIFF ||
         (png != 0 && format == png);
}

// A text the clipboard lists but cannot give while its owner still runs: the clipboard
// counts as unreadable, since the restore would erase that text. An owner that has gone
// took the text with it, for everyone.
bool ListedTextUnreadable() {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return false;
  const HWND owner = GetClipboardOwner();
  return owner != nullptr && IsWindow(owner);
}

// Puts the entries kept back into the clipboard's order.
void OrderAsListed(ClipboardSnapshot& snapshot) {
  std::size_t placed = 0;
  for (UINT format = EnumClipboardFormats(0); format != 0 && placed < snapshot.count;
       format = EnumClipboardFormats(format)) {
    for (std::size_t i = placed; i < snapshot.count; ++i) {
      if (snapshot.entries[i].format != format) continue;
      const ClipboardSnapshotEntry entry = snapshot.entries[i];
      for (std::size_t j = i; j > placed; --j) snapshot.entries[j] = snapshot.entries[j - 1];
      snapshot.entries[placed++] = entry;
      break;
    }
  }
}

// Reads the formats of the open clipboard into `snapshot`, whose entries have room for
// every format. False when memory ran out, the listed text could not be had, or the
// reader was left behind.
bool ReadFormats(ClipboardSnapshot& snapshot, std::size_t room, const KnownFormats& known,
                 const std::atomic<bool>& left_behind) {
  const std::uint64_t start = GetTickCount64();
  // The text first: some sources list it after their rich formats.
  HANDLE text = nullptr;
  std::size_t size = 0;
  const Kept text_kept = CopyBlock(CF_UNICODETEXT, SIZE_MAX, text, size);
  if (text_kept == Kept::NoMemory || (text == nullptr && ListedTextUnreadable())) return false;
  if (text != nullptr) snapshot.entries[snapshot.count++] = {CF_UNICODETEXT, text};
  const UINT png = RegisterClipboardFormatW(NUVREL_TEXT("PNG"));
  std::size_t kept = 0;
  for (const bool pictures : {false, true}) {
    for (UINT format = EnumClipboardFormats(0); format != 0 && snapshot.count < room;
         format = EnumClipboardFormats(format)) {
      if (left_behind) return false;
      if (format == CF_UNICODETEXT || IsPicture(format, png) != pictures || HeldAsHandle(format) ||
          IsOneOf(format, known.ole_markers, 3) || IsOneOf(format, known.live_source, 9))
        continue;
      if (GetTickCount64() - start >= kClipboardSnapshotTimeBoundMs) break;
      HANDLE copy = nullptr;
      const std::size_t left = kClipboardSnapshotByteBound - kept;
      const Kept outcome = format == CF_ENHMETAFILE ? CopyEnhancedMetafile(left, copy, size)
                                                    : CopyBlock(format, left, copy, size);
      if (outcome == Kept::NoMemory) return false;
      if (outcome == Kept::LeftOut) continue;
      snapshot.entries[snapshot.count++] = {format, copy};
      kept += size;
    }
  }
  OrderAsListed(snapshot);
  return true;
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

namespace {

// The reader's part: the open clipboard into the snapshot that `result` is.
bool ReadSnapshot(ClipboardSnapshot& snapshot, const std::atomic<bool>& left_behind) {
  snapshot = {};
  // Room for the text beside every format listed, since the text may be left unlisted.
  const std::size_t room = CountFormats() + 1;
  snapshot.entries =
      static_cast<ClipboardSnapshotEntry*>(std::malloc(room * sizeof(ClipboardSnapshotEntry)));
  if (snapshot.entries != nullptr &&
      ReadFormats(snapshot, room, RegisterKnownFormats(), left_behind))
    return true;
  FreeClipboardSnapshot(snapshot);
  return false;
}

void DiscardSnapshot(ClipboardSnapshot& snapshot) { FreeClipboardSnapshot(snapshot); }

// The reader's part: whether the open clipboard's text is the one placed; `result` holds
// the placement on the way in and the answer on the way out.
// What the check's reader needs, by value: a reader left behind runs on after the cycle
// has returned, so it must hold no pointer into the cycle's frame.
struct PlacedTextCheck {
  std::size_t text_bytes;
  std::uint64_t text_hash;
  bool same;
};

bool TextIsPlacedOne(PlacedTextCheck& check, const std::atomic<bool>&) {
  bool same = false;
  const HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (check.text_bytes >= sizeof(char16_t) && block != nullptr &&
      GlobalSize(block) >= check.text_bytes) {
    if (const void* locked = GlobalLock(block)) {
      const auto* units = static_cast<const char16_t*>(locked);
      same = units[check.text_bytes / sizeof(char16_t) - 1] == 0 &&
             HashBytes(locked, check.text_bytes) == check.text_hash;
      GlobalUnlock(block);
    }
  }
  check.same = same;
  return true;
}

void DiscardNothing(PlacedTextCheck&) {}

// Whether the clipboard, taken by another program since the placement, holds the text
// placed all the same; read within the reader's bound, as every read of the clipboard.
bool ClipboardTextIsPlacedOne(const ClipboardPlacement& placement) {
  if (placement.text_bytes < sizeof(char16_t)) return false;
  PlacedTextCheck check{placement.text_bytes, placement.text_hash, false};
  return ReadClipboardBounded<PlacedTextCheck, TextIsPlacedOne, DiscardNothing>(
             check, GetTickCount64()) == ClipboardRead::Done &&
         check.same;
}

}  // namespace

bool TakeClipboardSnapshot(ClipboardSnapshot& snapshot) {
  snapshot = {};
  const std::uint64_t start = GetTickCount64();
  ClipboardSnapshot read;
  if (ReadClipboardBounded<ClipboardSnapshot, ReadSnapshot, DiscardSnapshot>(read, start) !=
      ClipboardRead::Done)
    return false;
  snapshot = read;
  DropUndeliverableDescriptors(snapshot, RegisterKnownFormats());
  return true;
}

namespace {

// A copy of an entry's data for the clipboard to take, the entry keeping its own; null
// without memory.
HANDLE DuplicateEntryData(const ClipboardSnapshotEntry& entry) {
  if (entry.format == CF_ENHMETAFILE)
    return CopyEnhMetaFileW(static_cast<HENHMETAFILE>(entry.data), nullptr);
  const std::size_t size = GlobalSize(entry.data);
  const HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (copy == nullptr) return nullptr;
  const void* from = GlobalLock(entry.data);
  void* to = GlobalLock(copy);
  if (from != nullptr && to != nullptr) std::memcpy(to, from, size);
  if (from != nullptr) GlobalUnlock(entry.data);
  if (to != nullptr) GlobalUnlock(copy);
  if (from == nullptr || to == nullptr) {
    if (to != nullptr) WipeGlobalBlock(copy);
    GlobalFree(copy);
    return nullptr;
  }
  return copy;
}

// Places the entry's data, or a copy of it when the snapshot keeps its own; true once the
// clipboard took it.
bool PlaceEntry(ClipboardSnapshotEntry& entry, bool keep) {
  if (entry.data == nullptr) return false;
  if (!keep) {
    if (SetClipboardData(entry.format, entry.data) == nullptr) return false;
    entry.data = nullptr;  // the system's now
    return true;
  }
  ClipboardSnapshotEntry copy{entry.format, DuplicateEntryData(entry)};
  if (copy.data == nullptr) return false;
  if (SetClipboardData(copy.format, copy.data) != nullptr) return true;
  FreeEntryData(copy);
  return false;
}

}  // namespace

void RestoreClipboardSnapshot(ClipboardSnapshot& snapshot, std::uint64_t patience_ms,
                              const ClipboardPlacement* placement, bool keep) {
  const std::uint64_t start = GetTickCount64();
  const HWND owner = ClipboardOwnerWindow();
  // An emptying that failed would leave the user's formats merged into what is there,
  // under its owner: the clipboard is closed, and the emptying tried again.
  for (;;) {
    const std::uint64_t spent = GetTickCount64() - start;
    if (spent >= patience_ms || !OpenClipboardToWrite(owner, patience_ms - spent)) return;
    if (placement != nullptr && !ClipboardStillHoldsPlacement(*placement)) {
      CloseClipboard();
      // Another program took the clipboard: the user's copy stays, unless it put back
      // the very text placed (Wine's bridge to the X selection does, while a long paste
      // keeps the restore waiting).
      if (!ClipboardTextIsPlacedOne(*placement)) return;
      placement = nullptr;
      continue;
    }
    if (EmptyClipboard()) break;
    CloseClipboard();
    if (GetTickCount64() - start + kClipboardRetryIntervalMs > patience_ms) return;
    Sleep(Win32Ms(kClipboardRetryIntervalMs));
  }
  bool placed = false;
  for (std::size_t i = 0; i < snapshot.count; ++i)
    placed = PlaceEntry(snapshot.entries[i], keep) || placed;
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

namespace {

void PutSnapshotBack(void* snapshot, DWORD sequence) {
  const ClipboardPlacement unchanged{nullptr, 0, sequence, 0, 0};
  // Kept whole: the watch may put it back again.
  RestoreClipboardSnapshot(*static_cast<ClipboardSnapshot*>(snapshot), kClipboardStepPatienceMs,
                           &unchanged, true);
}

void DiscardKeptSnapshot(void* snapshot) {
  FreeClipboardSnapshot(*static_cast<ClipboardSnapshot*>(snapshot));
  std::free(snapshot);
}

}  // namespace

void KeepSnapshotForLater(ClipboardSnapshot& snapshot, LaterKind kind, DWORD sequence,
                          DWORD input_mark) {
  auto* kept = static_cast<ClipboardSnapshot*>(std::malloc(sizeof(ClipboardSnapshot)));
  auto* later = static_cast<LaterRestore*>(std::malloc(sizeof(LaterRestore)));
  if (kept == nullptr || later == nullptr) {
    std::free(kept);
    std::free(later);
    FreeClipboardSnapshot(snapshot);
    return;
  }
  *kept = snapshot;
  snapshot = {};
  *later = {kind, kept, PutSnapshotBack, DiscardKeptSnapshot, sequence, input_mark};
  KeepRestoreForLater(later);
}
