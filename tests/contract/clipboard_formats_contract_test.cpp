// What the program relies on of the clipboard's other formats when it keeps the user's
// whole clipboard across a conversion: a rich edit control's copy put back without OLE's
// markers still pastes with its formatting; a bitmap is offered as a DIB, and a DIB put
// back brings the bitmap again; a registered format's block comes back byte for byte;
// a copy of the clipboard's enhanced metafile can be placed back. Each goes through the
// program's own snapshot and restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard_snapshot.h"
#include "clipboard/clipboard_text.h"
#include "contract/contract_support.h"
#include "platform/windows_api.h"
#include "standins/standins.h"
#include "support/clipboard_writes.h"
#ifdef _WIN32
#include <richedit.h>
#else
#include "platform/sim/sim_control.h"
#endif

namespace {

std::string Name(UINT format) {
  WCHAR name[128] = {};
  const int length = GetClipboardFormatNameW(format, name, 128);
  if (length <= 0) return std::to_string(format);
  std::string narrow;
  for (int i = 0; i < length; ++i) narrow += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  return narrow;
}

std::vector<UINT> SnapshotFormats(const ClipboardSnapshot& snapshot) {
  std::vector<UINT> formats;
  for (std::size_t i = 0; i < snapshot.count; ++i) formats.push_back(snapshot.entries[i].format);
  return formats;
}

bool Holds(const std::vector<UINT>& formats, UINT format) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// The snapshot as the program takes it, from a thread that owns no clipboard content.
// Its reader asks the clipboard's owner to render, and here the owner may be this thread
// (the rich edit control's OLE copy renders its formats on request through a window of
// this thread): the snapshot is taken on a thread of its own while this one handles its
// messages, as the control's program would.
bool TakeSnapshotBesideThisThread(ClipboardSnapshot& snapshot) {
#ifdef _WIN32
  struct Job {
    ClipboardSnapshot* snapshot;
    bool taken;
  } job{&snapshot, false};
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto* taking = static_cast<Job*>(parameter);
        taking->taken = TakeClipboardSnapshot(*taking->snapshot);
        return 0;
      },
      &job, 0, nullptr);
  if (thread == nullptr) return false;
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  CloseHandle(thread);
  return job.taken;
#else
  return TakeClipboardSnapshot(snapshot);
#endif
}

// The program's round trip: the snapshot, a conversion's text in between, the restore.
// False (with the reason) when the snapshot could not be taken.
bool SnapshotAndRestore(std::vector<UINT>& kept, std::string& why) {
  ClipboardSnapshot snapshot;
  if (!TakeSnapshotBesideThisThread(snapshot)) {
    why = "the program's snapshot could not be taken; " + contract::ClipboardHolder();
    return false;
  }
  kept = SnapshotFormats(snapshot);
  SetClipboardTextValue(u"the conversion's text");
  RestoreClipboardSnapshot(snapshot, kClipboardRestorePatienceMs);
  FreeClipboardSnapshot(snapshot);
  return true;
}

HGLOBAL NewBlock(const void* bytes, SIZE_T size) {
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return nullptr;
  if (void* locked = GlobalLock(block)) {
    std::memcpy(locked, bytes, size);
    GlobalUnlock(block);
  }
  return block;
}

std::vector<BYTE> BlockBytes(UINT format) {
  std::vector<BYTE> bytes;
  const HANDLE block = GetClipboardData(format);
  if (block == nullptr) return bytes;
  if (const void* locked = GlobalLock(block)) {
    const auto* begin = static_cast<const BYTE*>(locked);
    bytes.assign(begin, begin + GlobalSize(block));
    GlobalUnlock(block);
  }
  return bytes;
}

TEST(ClipboardFormatsContract, RegisteredFormatsBlockComesBackByteForByte) {
  const UINT format = RegisterClipboardFormatW(NUVREL_TEXT("Nuvrel Contract Bytes"));
  ASSERT_GE(format, 0xC000u) << "RegisterClipboardFormatW: " << contract::LastErrorText();
  std::vector<BYTE> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 % 251);
  {
    NUVREL_OPEN_CLIPBOARD("placing the registered format");
    EmptyClipboard();
    EXPECT_NE(SetClipboardData(format, NewBlock(bytes.data(), bytes.size())), nullptr)
        << contract::LastErrorText();
    CloseClipboard();
  }
  std::vector<UINT> kept;
  std::string why;
  ASSERT_TRUE(SnapshotAndRestore(kept, why)) << why;
  EXPECT_TRUE(Holds(kept, format)) << "the snapshot left the format out";
  NUVREL_OPEN_CLIPBOARD("reading the format back");
  std::vector<BYTE> back = BlockBytes(format);
  CloseClipboard();
  ASSERT_GE(back.size(), bytes.size())
      << "the block back is smaller; " << contract::LastErrorText();
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(GetClipboardTextCopy(), nullptr) << "the conversion's text is still there";
}

// The bitmap is a handle, which the snapshot leaves out: what comes back is the DIB and
// the DIBV5 that the system offers beside it, and the system offers a bitmap again.
TEST(ClipboardFormatsContract, BitmapIsOfferedAsDibAndComesBackThroughIt) {
  const std::vector<BYTE> picture = standins::PackedDib(64, 48);
  const HBITMAP bitmap = CreateBitmap(64, 48, 1, 32, picture.data() + standins::kDibHeaderBytes);
  ASSERT_NE(bitmap, nullptr) << "CreateBitmap: " << contract::LastErrorText();
  {
    NUVREL_OPEN_CLIPBOARD("placing a bitmap");
    EmptyClipboard();
    if (SetClipboardData(CF_BITMAP, bitmap) == nullptr) {
      ADD_FAILURE() << "SetClipboardData(CF_BITMAP): " << contract::LastErrorText();
      DeleteObject(bitmap);
    }
    CloseClipboard();
  }
  std::vector<UINT> offered;
  {
    NUVREL_OPEN_CLIPBOARD("enumerating the formats");
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
      offered.push_back(format);
    CloseClipboard();
  }
  EXPECT_TRUE(Holds(offered, CF_DIB)) << "a bitmap is not offered as CF_DIB";
  std::vector<UINT> kept;
  std::string why;
  ASSERT_TRUE(SnapshotAndRestore(kept, why)) << why;
  EXPECT_FALSE(Holds(kept, CF_BITMAP)) << "the snapshot kept the bitmap's handle";
  EXPECT_TRUE(Holds(kept, CF_DIB)) << "the snapshot did not keep the DIB";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP)) << "the DIB put back brings no bitmap";
  NUVREL_OPEN_CLIPBOARD("reading the bitmap back");
  const auto back = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  BITMAP described{};
  EXPECT_NE(back, nullptr) << "GetClipboardData(CF_BITMAP): " << contract::LastErrorText();
  if (back != nullptr) {
    EXPECT_EQ(GetObjectW(back, sizeof described, &described), static_cast<int>(sizeof described));
    EXPECT_EQ(described.bmWidth, 64);
    EXPECT_EQ(described.bmHeight, 48);
  }
  const std::vector<BYTE> dib = BlockBytes(CF_DIB);
  CloseClipboard();
  ASSERT_GE(dib.size(), picture.size()) << "the DIB back is too small";
  LONG width = 0;
  std::memcpy(&width, dib.data() + 4, sizeof width);
  EXPECT_EQ(width, 64) << "the DIB's width";
}

// The smallest enhanced metafile: its header record (88 bytes, with the signature " EMF")
// and its end record (20 bytes).
std::vector<BYTE> SmallestMetafile() {
  std::vector<BYTE> bytes(108, 0);
  auto put = [&bytes](std::size_t offset, DWORD value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  };
  put(0, 1);            // EMR_HEADER
  put(4, 88);           // its size
  put(16, 10);          // bounds, in device units: 0,0 to 10,10
  put(20, 10);          //
  put(32, 100);         // frame, in 0.01 mm: 0,0 to 100,100
  put(36, 100);         //
  put(40, 0x464D4520);  // " EMF"
  put(44, 0x10000);     // version
  put(48, 108);         // the metafile's size
  put(52, 2);           // records
  bytes[56] = 1;        // handles (the first is reserved)
  put(72, 1024);        // device, in pixels
  put(76, 768);         //
  put(80, 320);         // device, in millimetres
  put(84, 240);         //
  put(88, 14);          // EMR_EOF
  put(92, 20);          // its size
  put(100, 16);         // where a palette would begin
  put(104, 20);         // its size again, last
  return bytes;
}

TEST(ClipboardFormatsContract, CopyOfTheClipboardsMetafileCanBePlacedBack) {
  const std::vector<BYTE> records = SmallestMetafile();
  const HENHMETAFILE metafile =
      SetEnhMetaFileBits(static_cast<UINT>(records.size()), records.data());
  ASSERT_NE(metafile, nullptr) << "SetEnhMetaFileBits: " << contract::LastErrorText();
  {
    NUVREL_OPEN_CLIPBOARD("placing a metafile");
    EmptyClipboard();
    if (SetClipboardData(CF_ENHMETAFILE, metafile) == nullptr) {
      ADD_FAILURE() << "SetClipboardData(CF_ENHMETAFILE): " << contract::LastErrorText();
      DeleteEnhMetaFile(metafile);
    }
    CloseClipboard();
  }
  std::vector<UINT> kept;
  std::string why;
  ASSERT_TRUE(SnapshotAndRestore(kept, why)) << why;
  EXPECT_TRUE(Holds(kept, CF_ENHMETAFILE)) << "the snapshot left the metafile out";
  NUVREL_OPEN_CLIPBOARD("reading the metafile back");
  const auto back = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
  std::vector<BYTE> bytes;
  if (back == nullptr) {
    ADD_FAILURE() << "no metafile back: " << contract::LastErrorText();
  } else {
    bytes.resize(GetEnhMetaFileBits(back, 0, nullptr));
    GetEnhMetaFileBits(back, static_cast<UINT>(bytes.size()), bytes.data());
  }
  CloseClipboard();
  EXPECT_EQ(bytes, records) << "the metafile's records";
}

// A rich edit control's copy: on Windows a real one's, through OLE (msftedit.dll, as
// WordPad and many programs use it); on the host, what such a copy places.
class RichEditCopy {
 public:
  static constexpr const char kRtf[] = "{\\rtf1\\ansi plain {\\b bold} end}";

  RichEditCopy() {
#ifdef _WIN32
    ole_ = SUCCEEDED(OleInitialize(nullptr));
    if (LoadLibraryW(L"msftedit.dll") == nullptr) {
      problem_ = "msftedit.dll cannot be loaded, " + contract::LastErrorText();
      return;
    }
    source_ = NewControl();
    target_ = NewControl();
    if (source_ == nullptr || target_ == nullptr) {
      problem_ = "no rich edit control (RICHEDIT50W) could be made, " + contract::LastErrorText();
      return;
    }
    SETTEXTEX text = {ST_DEFAULT, CP_ACP};
    SendMessageW(source_, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&text),
                 reinterpret_cast<LPARAM>(kRtf));
    SendMessageW(source_, EM_SETSEL, 0, -1);
    SendMessageW(source_, WM_COPY, 0, 0);
#else
    sim::OtherProgramSetsClipboard(
        {sim::TextItem(u"plain bold end"),
         sim::RegisteredItem(u"Rich Text Format", std::vector<BYTE>(kRtf, kRtf + sizeof kRtf)),
         sim::RegisteredItem(u"Ole Private Data", {1, 2, 3, 4}),
         sim::RegisteredItem(u"DataObject", {5, 6, 7, 8})});
#endif
  }

  ~RichEditCopy() {
#ifdef _WIN32
    if (source_ != nullptr) DestroyWindow(source_);
    if (target_ != nullptr) DestroyWindow(target_);
    if (ole_) OleUninitialize();
#endif
  }

  const std::string& problem() const { return problem_; }

  // Pastes into another rich edit control: whether "bold" came bold and "plain" not.
  bool PastesWithItsFormatting(std::string& seen) {
#ifdef _WIN32
    SendMessageW(target_, WM_PASTE, 0, 0);
    WCHAR text[64] = {};
    GetWindowTextW(target_, text, 64);
    seen = "pasted \"";
    for (const WCHAR* unit = text; *unit != 0 && *unit != L'\r'; ++unit)
      seen += *unit < 0x80 ? static_cast<char>(*unit) : '?';
    // "plain bold end": the word at 6 to 10 bold, the one at 0 to 5 not.
    const bool bold = IsBold(target_, 6, 10);
    const bool plain = !IsBold(target_, 0, 5);
    seen += std::string("\", \"bold\" ") + (bold ? "bold" : "not bold") + ", \"plain\" " +
            (plain ? "plain" : "bold");
    return std::wstring(text).rfind(L"plain bold end", 0) == 0 && bold && plain;
#else
    const std::optional<std::vector<BYTE> > rtf =
        sim::ClipboardBytes(sim::RegisteredClipboardFormat(u"Rich Text Format"));
    seen = rtf ? "the rich text is back" : "no rich text on the clipboard";
    return rtf == std::vector<BYTE>(kRtf, kRtf + sizeof kRtf);
#endif
  }

 private:
#ifdef _WIN32
  static bool IsBold(HWND control, WPARAM from, LPARAM to) {
    SendMessageW(control, EM_SETSEL, from, to);
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    SendMessageW(control, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return (format.dwMask & CFM_BOLD) != 0 && (format.dwEffects & CFE_BOLD) != 0;
  }
  // A control whose own text is not bold (Wine's default font, System, is).
  static HWND NewControl() {
    const HWND control = CreateWindowExW(0, L"RICHEDIT50W", L"", WS_POPUP | ES_MULTILINE, 0, 0, 300,
                                         100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (control != nullptr) {
      CHARFORMAT2W format{};
      format.cbSize = sizeof format;
      format.dwMask = CFM_BOLD | CFM_WEIGHT;
      format.wWeight = FW_NORMAL;
      SendMessageW(control, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    }
    return control;
  }
  bool ole_ = false;
  HWND source_ = nullptr;
  HWND target_ = nullptr;
#endif
  std::string problem_;
};

TEST(ClipboardFormatsContract, RichEditCopyPutBackWithoutOlesMarkersPastesWithItsFormatting) {
  RichEditCopy copy;
  ASSERT_TRUE(copy.problem().empty()) << copy.problem();
  const UINT rtf = RegisterClipboardFormatW(NUVREL_TEXT("Rich Text Format"));
  ASSERT_TRUE(IsClipboardFormatAvailable(rtf))
      << "the rich edit control's copy placed no rich text; " << contract::LastErrorText();
  std::vector<UINT> kept;
  std::string why;
  ASSERT_TRUE(SnapshotAndRestore(kept, why)) << why;
  EXPECT_TRUE(Holds(kept, rtf)) << "the snapshot left the rich text out";
  for (const WCHAR* marker : {NUVREL_TEXT("DataObject"), NUVREL_TEXT("Ole Private Data"),
                              NUVREL_TEXT("Wine Marshalled DataObject")}) {
    const UINT format = RegisterClipboardFormatW(marker);
    EXPECT_FALSE(IsClipboardFormatAvailable(format)) << Name(format) << " was put back";
  }
  std::string seen;
  EXPECT_TRUE(copy.PastesWithItsFormatting(seen)) << seen;
}

}  // namespace
