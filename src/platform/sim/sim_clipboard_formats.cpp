// Simulated clipboard formats beyond a plain memory block, as Windows documents them:
// formats whose data is a GDI object (a bitmap, an enhanced metafile, a palette); the
// bitmap formats the system synthesizes from one another (CF_DIB and CF_DIBV5 beside a
// CF_BITMAP, CF_BITMAP and CF_DIBV5 beside a CF_DIB), rendered on the first request and
// kept until the clipboard is emptied; another program's formats rendered only when
// asked for, which takes time or fails; the enumeration of them all; and the bitmap
// and metafile calls that go with them.
#include <algorithm>
#include <cstring>

#include "platform/sim/sim_internal.h"

namespace sim {
namespace {

using internal::ClipboardState;
using internal::GlobalBlock;
using internal::HandleKind;
using internal::Record;
using internal::Violation;

constexpr std::size_t kInfoHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr std::size_t kV5HeaderBytes = 124;   // BITMAPV5HEADER
constexpr UINT kBitmapFamily[] = {CF_BITMAP, CF_DIB, CF_DIBV5};

DWORD Read32(const std::vector<BYTE>& bytes, std::size_t offset) {
  DWORD value = 0;
  if (offset + sizeof value <= bytes.size()) std::memcpy(&value, &bytes[offset], sizeof value);
  return value;
}

void Write32(BYTE* bytes, DWORD value) { std::memcpy(bytes, &value, sizeof value); }

bool InBitmapFamily(UINT format) {
  return std::find(std::begin(kBitmapFamily), std::end(kBitmapFamily), format) !=
         std::end(kBitmapFamily);
}

// A packed DIB (header, then pixels) with a header of `header_bytes`, from one with a
// header of any size: the first 40 bytes are common to every header. Empty when the
// source is no DIB.
std::vector<BYTE> RepackDib(const std::vector<BYTE>& source, std::size_t header_bytes) {
  const DWORD source_header = Read32(source, 0);
  if (source_header < kInfoHeaderBytes || source_header > source.size()) return {};
  BYTE header[kV5HeaderBytes] = {};
  std::memcpy(header, source.data(), kInfoHeaderBytes);
  Write32(header, static_cast<DWORD>(header_bytes));
  std::vector<BYTE> dib(header, header + header_bytes);
  dib.insert(dib.end(), source.begin() + source_header, source.end());
  return dib;
}

GlobalBlock* PlacedFormat(const ClipboardState& clipboard, UINT format) {
  for (const auto& item : clipboard.items) {
    if (item.first == format) return item.second;
  }
  return nullptr;
}

GlobalBlock* KeepSynthesized(ClipboardState& clipboard, UINT format, std::vector<BYTE> bytes) {
  GlobalBlock* block = internal::NewGlobalBlock(0, internal::KindOfFormat(format));
  block->bytes = std::move(bytes);
  block->system_owned = true;
  clipboard.synthesized.emplace_back(format, block);
  return block;
}

constexpr DWORD kHebrewLocale = 0x040D;

// A code unit in code page 1255 (Hebrew) or 1252 (Western), or '?' where it has none.
// Only the characters the tests use beyond ASCII: the Latin-1 range, the Hebrew letters
// and points, and the sheqel sign.
BYTE InCodePage(char16_t unit, bool hebrew) {
  if (unit < 0x80) return static_cast<BYTE>(unit);
  if (!hebrew) return unit >= 0xA0 && unit <= 0xFF ? static_cast<BYTE>(unit) : BYTE{'?'};
  if (unit >= 0x05D0 && unit <= 0x05EA) return static_cast<BYTE>(0xE0 + (unit - 0x05D0));
  if (unit >= 0x05B0 && unit <= 0x05B9) return static_cast<BYTE>(0xC0 + (unit - 0x05B0));
  if (unit == 0x20AA) return 0xA4;
  if (unit == 0xD7) return 0xAA;
  if (unit == 0xF7) return 0xBA;
  if (unit >= 0xA0 && unit <= 0xBF && unit != 0xA4 && unit != 0xAA && unit != 0xBA)
    return static_cast<BYTE>(unit);
  return '?';
}

// The system renders CF_TEXT from the Unicode text in the code page of the clipboard's
// CF_LOCALE, and gives CF_LOCALE itself, when none was placed, as the placing thread's
// input language: US English here, the only one simulated.
GlobalBlock* SynthesizeFromText(ClipboardState& clipboard, UINT format) {
  const GlobalBlock* text = PlacedFormat(clipboard, CF_UNICODETEXT);
  if (text == nullptr) return nullptr;
  const GlobalBlock* placed_locale = PlacedFormat(clipboard, CF_LOCALE);
  const DWORD locale = placed_locale != nullptr ? Read32(placed_locale->bytes, 0) : 0x0409;
  std::vector<BYTE> bytes;
  if (format == CF_LOCALE) {
    bytes.resize(sizeof locale);
    Write32(bytes.data(), locale);
  } else {
    for (std::size_t i = 0; i + 1 < text->bytes.size(); i += 2) {
      const auto unit = static_cast<char16_t>(text->bytes[i] | text->bytes[i + 1] << 8);
      if (unit == 0) break;
      bytes.push_back(InCodePage(unit, locale == kHebrewLocale));
    }
    bytes.push_back(0);
  }
  return KeepSynthesized(clipboard, format, std::move(bytes));
}

// The system renders a bitmap format from the first one of the family placed.
GlobalBlock* Synthesize(ClipboardState& clipboard, UINT format) {
  for (const auto& [synthesized, block] : clipboard.synthesized) {
    if (synthesized == format) return block;
  }
  if (format == CF_TEXT || format == CF_LOCALE) return SynthesizeFromText(clipboard, format);
  const GlobalBlock* source = nullptr;
  for (const auto& item : clipboard.items) {
    if (source == nullptr && InBitmapFamily(item.first)) source = item.second;
  }
  if (source == nullptr) return nullptr;
  std::vector<BYTE> dib =
      RepackDib(source->bytes, format == CF_DIBV5 ? kV5HeaderBytes : kInfoHeaderBytes);
  if (dib.empty()) return nullptr;
  return KeepSynthesized(clipboard, format, std::move(dib));
}

GlobalBlock* FindOfKind(HANDLE handle, HandleKind kind) {
  GlobalBlock* block = internal::FindGlobalBlock(handle);
  return block != nullptr && block->kind == kind ? block : nullptr;
}

// Deletes a GDI object of the program's; one the clipboard holds is the system's.
BOOL DeleteProgramsObject(HANDLE handle, HandleKind kind, const char* call) {
  GlobalBlock* block = FindOfKind(handle, kind);
  if (block == nullptr || block->system_owned) {
    Violation(std::string(call) + " of an object that is not the program's");
    return FALSE;
  }
  internal::DeleteGlobalBlock(block);
  return TRUE;
}

}  // namespace

namespace internal {

HandleKind KindOfFormat(UINT format) {
  if (format == CF_BITMAP || format == CF_DSPBITMAP) return HandleKind::Bitmap;
  if (format == CF_ENHMETAFILE || format == CF_DSPENHMETAFILE) return HandleKind::EnhMetafile;
  if (format == CF_PALETTE || (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST))
    return HandleKind::GdiObject;
  return HandleKind::Memory;
}

std::vector<UINT> OfferedFormats() {
  std::vector<UINT> formats;
  bool bitmap = false;
  for (const auto& item : Clipboard().items) {
    formats.push_back(item.first);
    bitmap = bitmap || InBitmapFamily(item.first);
  }
  if (bitmap) {
    for (const UINT format : kBitmapFamily) {
      if (std::find(formats.begin(), formats.end(), format) == formats.end())
        formats.push_back(format);
    }
  }
  return formats;
}

GlobalBlock* ClipboardDataOf(UINT format) {
  ClipboardState& clipboard = Clipboard();
  if (PlacedFormat(clipboard, format) == nullptr) {
    const bool from_text = format == CF_TEXT || format == CF_LOCALE;
    return InBitmapFamily(format) || from_text ? Synthesize(clipboard, format) : nullptr;
  }
  const auto rendering = clipboard.renderings.find(format);
  if (rendering != clipboard.renderings.end()) {
    if (rendering->second.fails || OtherOwnerGone()) return nullptr;
    const std::uint64_t render_ms = rendering->second.render_ms;
    clipboard.renderings.erase(rendering);
    // The reader waits for the owner; one that never answers keeps it until Reset.
    WaitOnThisThread(render_ms);
    if (render_ms == kNever) return nullptr;
  }
  return PlacedFormat(clipboard, format);
}

void ForgetRenderings(ClipboardState& clipboard) {
  for (auto& item : clipboard.synthesized) DeleteGlobalBlock(item.second);
  clipboard.synthesized.clear();
  clipboard.renderings.clear();
}

}  // namespace internal

ClipboardItem DibItem(int width, int height, std::size_t pixel_bytes) {
  if (pixel_bytes == 0) pixel_bytes = static_cast<std::size_t>(width * height) * 4;
  BYTE header[kInfoHeaderBytes] = {};
  Write32(header, kInfoHeaderBytes);
  Write32(header + 4, static_cast<DWORD>(width));
  Write32(header + 8, static_cast<DWORD>(height));
  header[12] = 1;   // planes
  header[14] = 32;  // bits per pixel
  Write32(header + 20, static_cast<DWORD>(pixel_bytes));
  // Pixels that differ from one another, so that a byte out of place shows.
  std::vector<BYTE> bytes(header, header + kInfoHeaderBytes);
  bytes.reserve(kInfoHeaderBytes + pixel_bytes);
  for (std::size_t i = 0; i < pixel_bytes; ++i) bytes.push_back(static_cast<BYTE>(i * 7 % 251));
  return {CF_DIB, std::move(bytes)};
}

ClipboardItem BitmapItem(int width, int height) {
  return {CF_BITMAP, DibItem(width, height).bytes};
}

ClipboardItem RegisteredItem(const std::u16string& name, std::vector<BYTE> bytes) {
  return {internal::RegisterFormatName(name), std::move(bytes)};
}

std::optional<std::vector<BYTE>> ClipboardBytes(UINT format) {
  const GlobalBlock* block = PlacedFormat(internal::Clipboard(), format);
  if (block == nullptr) return std::nullopt;
  return block->bytes;
}

std::vector<UINT> ClipboardOffers() { return internal::OfferedFormats(); }

void OtherProgramRendersOnRequest(UINT format, std::uint64_t render_ms) {
  internal::Clipboard().renderings[format] = {render_ms, false};
}

void OtherProgramCannotRender(UINT format) { internal::Clipboard().renderings[format] = {0, true}; }

}  // namespace sim

using sim::internal::GlobalBlock;
using sim::internal::HandleKind;
using sim::internal::Record;
using sim::internal::Violation;

UINT EnumClipboardFormats(UINT format) {
  Record("EnumClipboardFormats " + std::to_string(format));
  if (!sim::internal::ClipboardOpenByProgram()) {
    Violation("EnumClipboardFormats without having the clipboard open");
    return 0;
  }
  const std::vector<UINT> formats = sim::internal::OfferedFormats();
  if (format == 0) return formats.empty() ? 0 : formats.front();
  const auto at = std::find(formats.begin(), formats.end(), format);
  return at == formats.end() || at + 1 == formats.end() ? 0 : *(at + 1);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  Record("CreateBitmap");
  if (width <= 0 || height <= 0 || planes != 1 || bits_per_pixel != 32) return nullptr;
  // 32 bits a pixel: the rows are aligned as a DIB's already.
  sim::ClipboardItem dib = sim::DibItem(width, height);
  if (bits != nullptr) std::memcpy(dib.bytes.data() + 40, bits, dib.bytes.size() - 40);
  GlobalBlock* block = sim::internal::NewGlobalBlock(0, HandleKind::Bitmap);
  block->bytes = std::move(dib.bytes);
  return reinterpret_cast<HBITMAP>(block);
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  const GlobalBlock* block = sim::FindOfKind(object, HandleKind::Bitmap);
  if (block == nullptr) return 0;
  if (buffer == nullptr) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bitmap{};
  bitmap.bmWidth = static_cast<LONG>(sim::Read32(block->bytes, 4));
  bitmap.bmHeight = static_cast<LONG>(sim::Read32(block->bytes, 8));
  bitmap.bmBitsPixel = 32;
  bitmap.bmPlanes = 1;
  bitmap.bmWidthBytes = bitmap.bmWidth * 4;
  std::memcpy(buffer, &bitmap, sizeof bitmap);
  return sizeof(BITMAP);
}

BOOL DeleteObject(HGDIOBJ object) {
  Record("DeleteObject");
  const GlobalBlock* block = sim::internal::FindGlobalBlock(object);
  const HandleKind kind = block != nullptr ? block->kind : HandleKind::Bitmap;
  if (kind == HandleKind::Memory || kind == HandleKind::EnhMetafile) {
    Violation("DeleteObject of a handle that is no GDI object");
    return FALSE;
  }
  return sim::DeleteProgramsObject(object, kind, "DeleteObject");
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* bytes) {
  Record("SetEnhMetaFileBits " + std::to_string(size));
  // An enhanced metafile starts with its header record (type 1) carrying the signature
  // " EMF" at byte 40.
  std::vector<BYTE> records(bytes, bytes + size);
  if (size < 88 || sim::Read32(records, 0) != 1 || sim::Read32(records, 40) != 0x464D4520)
    return nullptr;
  GlobalBlock* block = sim::internal::NewGlobalBlock(0, HandleKind::EnhMetafile);
  block->bytes = std::move(records);
  return reinterpret_cast<HENHMETAFILE>(block);
}

HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE metafile, LPCWSTR file) {
  Record("CopyEnhMetaFileW");
  if (file != nullptr) Violation("CopyEnhMetaFileW to a file");
  const GlobalBlock* source = sim::FindOfKind(metafile, HandleKind::EnhMetafile);
  if (source == nullptr || file != nullptr) return nullptr;
  GlobalBlock* copy = sim::internal::NewGlobalBlock(0, HandleKind::EnhMetafile);
  copy->bytes = source->bytes;
  return reinterpret_cast<HENHMETAFILE>(copy);
}

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE buffer) {
  const GlobalBlock* block = sim::FindOfKind(metafile, HandleKind::EnhMetafile);
  if (block == nullptr) return 0;
  if (buffer == nullptr) return static_cast<UINT>(block->bytes.size());
  const UINT count = std::min(size, static_cast<UINT>(block->bytes.size()));
  std::memcpy(buffer, block->bytes.data(), count);
  return count;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) {
  Record("DeleteEnhMetaFile");
  return sim::DeleteProgramsObject(metafile, HandleKind::EnhMetafile, "DeleteEnhMetaFile");
}
