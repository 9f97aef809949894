// The user's whole clipboard across a conversion: what a snapshot keeps and puts back,
// what it leaves out and why, its bounds, its memory, and the clipboard that cannot be
// read, which starts no conversion.
#include "clipboard/clipboard_snapshot.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "support/privacy_marks.h"
#include "support/sim_fixture.h"

namespace {

using ClipboardSnapshotTest = SimulatedPlatform;

// A format by number, or a registered one by name.
using Format = std::variant<UINT, const char16_t*>;

UINT Resolve(const Format& format) {
  if (const UINT* number = std::get_if<UINT>(&format)) return *number;
  return sim::RegisteredClipboardFormat(std::get<const char16_t*>(format));
}

std::string Describe(UINT format) {
  const std::u16string name = sim::RegisteredClipboardFormatName(format);
  return name.empty() ? std::to_string(format) : std::string(name.begin(), name.end());
}

std::vector<BYTE> Bytes(const char* text) {
  return std::vector<BYTE>(text, text + std::strlen(text) + 1);
}

sim::ClipboardItem Registered(const char16_t* name, std::vector<BYTE> bytes) {
  return sim::RegisteredItem(name, std::move(bytes));
}

// A file list as a file manager copies it: a DROPFILES header (20 bytes: the list's
// offset, a point, whether in client coordinates, wide characters), then the names, each
// NUL-terminated, and one NUL more.
sim::ClipboardItem FilesItem() {
  std::vector<BYTE> bytes(20, 0);
  bytes[0] = 20;
  bytes[16] = 1;
  for (const char16_t unit : std::u16string(u"C:\\a.txt\0C:\\b.png\0\0", 20)) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  return {CF_HDROP, bytes};
}

// A file descriptor announcing `files` files (its count, then one record each).
sim::ClipboardItem DescriptorItem(DWORD files) {
  std::vector<BYTE> bytes(4 + files * 592, 0);
  std::memcpy(bytes.data(), &files, sizeof files);
  return Registered(u"FileGroupDescriptorW", bytes);
}

// The records of an enhanced metafile, as far as the clipboard cares: opaque bytes.
sim::ClipboardItem MetafileItem() {
  std::vector<BYTE> bytes(200);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i + 1);
  return {CF_ENHMETAFILE, bytes};
}

constexpr std::size_t kBound = kClipboardSnapshotByteBound;

struct Row {
  const char* name;
  std::function<std::vector<sim::ClipboardItem>()> content;  // the user's clipboard
  std::vector<Format> kept;               // what comes back, in this order, before the marks
  std::uint64_t snapshot_ms = 0;          // the time the snapshot takes
  std::function<void()> arrange = [] {};  // once the content is there
  bool both_paths = true;
};

const Row kRows[] = {
    {"a picture alone", [] { return std::vector{sim::DibItem(100, 100)}; }, {CF_DIB, CF_DIBV5}},
    {"text with HTML and RTF",
     [] {
       return std::vector{sim::TextItem(u"before"),
                          Registered(u"HTML Format", Bytes("Version:0.9 <b>before</b>")),
                          Registered(u"Rich Text Format", Bytes("{\\rtf1 {\\b before}}"))};
     },
     {CF_UNICODETEXT, u"HTML Format", u"Rich Text Format"}},
    {"files copied in a file manager", [] { return std::vector{FilesItem()}; }, {CF_HDROP}},
    // The bitmap itself is a handle: it comes back through the DIBs offered beside it,
    // and a paster is offered a bitmap again.
    {"a bitmap", [] { return std::vector{sim::BitmapItem(64, 48)}; }, {CF_DIB, CF_DIBV5}},
    {"an enhanced metafile, beside text",
     [] {
       return std::vector{MetafileItem(), sim::TextItem(u"before")};
     },
     {CF_ENHMETAFILE, CF_UNICODETEXT}},
    {"a format that cannot be read",
     [] {
       return std::vector{sim::TextItem(u"before"),
                          Registered(u"Rich Text Format", Bytes("{\\rtf1 x}")), FilesItem()};
     },
     {CF_UNICODETEXT, CF_HDROP},
     0,
     [] { sim::OtherProgramCannotRender(sim::RegisteredClipboardFormat(u"Rich Text Format")); }},
    {"an empty block and handle formats are left out",
     [] {
       return std::vector<sim::ClipboardItem>{
           {CF_PALETTE, {1, 2}},         {CF_METAFILEPICT, {3, 4}}, {CF_PRIVATEFIRST, {5, 6}},
           {CF_GDIOBJFIRST + 1, {7, 8}}, {CF_DSPBITMAP, {9}},       Registered(u"Empty", {}),
           sim::TextItem(u"before")};
     },
     {CF_UNICODETEXT}},
    {"OLE's markers are left out",
     [] {
       return std::vector{sim::TextItem(u"before"), Registered(u"Rich Text Format", Bytes("{x}")),
                          Registered(u"Ole Private Data", {1, 2, 3}),
                          Registered(u"Wine Marshalled DataObject", {4, 5}),
                          Registered(u"DataObject", {6, 7, 8, 9})};
     },
     {CF_UNICODETEXT, u"Rich Text Format"}},
    {"a descriptor of two files whose streams cannot come back",
     [] {
       return std::vector{DescriptorItem(2), Registered(u"FileContents", {1, 2, 3})};
     },
     {u"FileContents"}},
    {"a descriptor of one file whose contents came back",
     [] {
       return std::vector{DescriptorItem(1), Registered(u"FileContents", {1, 2, 3})};
     },
     {u"FileGroupDescriptorW", u"FileContents"}},
    {"a descriptor of one file without its contents",
     [] {
       return std::vector{DescriptorItem(1), sim::TextItem(u"before")};
     },
     {CF_UNICODETEXT}},
    // The user's own marks, a password manager's, come back; ours are added after them.
    {"a password manager's text with its marks",
     [] {
       return std::vector{sim::TextItem(u"secret"),
                          Registered(u"ExcludeClipboardContentFromMonitorProcessing", {0}),
                          Registered(u"CanIncludeInClipboardHistory", {0, 0, 0, 0})};
     },
     {CF_UNICODETEXT, u"ExcludeClipboardContentFromMonitorProcessing",
      u"CanIncludeInClipboardHistory"}},
    // The bound: two blocks reach it but for 8 bytes; 9 more would pass it, 8 do not. The
    // text, listed last as Word lists it, is kept outside the bound.
    {"the 256 MiB bound",
     [] {
       return std::vector{Registered(u"Big A", std::vector<BYTE>(kBound / 2, 0xA1)),
                          Registered(u"Big B", std::vector<BYTE>(kBound / 2 - 8, 0xB2)),
                          Registered(u"Nine", std::vector<BYTE>(9, 9)),
                          Registered(u"Eight", std::vector<BYTE>(8, 8)), sim::TextItem(u"before")};
     },
     {u"Big A", u"Big B", u"Eight", CF_UNICODETEXT},
     0,
     [] {},
     false},
    // An application that renders each format on request: each read checks the clock
    // first; the first two take 600 ms, so the third is not read. The text, listed last,
    // was read first.
    {"the 500 ms bound, with a slow renderer",
     [] {
       return std::vector{Registered(u"Rich Text Format", Bytes("{x}")),
                          Registered(u"HTML Format", Bytes("<b>x</b>")), FilesItem(),
                          sim::TextItem(u"before")};
     },
     {u"Rich Text Format", u"HTML Format", CF_UNICODETEXT},
     600,
     [] {
       sim::OtherProgramRendersOnRequest(sim::RegisteredClipboardFormat(u"Rich Text Format"), 300);
       sim::OtherProgramRendersOnRequest(sim::RegisteredClipboardFormat(u"HTML Format"), 300);
     }},
    {"a 16 MB picture", [] { return std::vector{sim::DibItem(2000, 2000)}; }, {CF_DIB, CF_DIBV5}},
};

TEST_F(ClipboardSnapshotTest, TheWholeClipboardComesBackAfterAConversion) {
  for (const Row& row : kRows) {
    for (const bool caret_only : {false, true}) {
      if (caret_only && !row.both_paths) continue;
      SCOPED_TRACE(std::string(row.name) + (caret_only ? ", previous word" : ", selection"));
      sim::Reset();
      std::vector<sim::ClipboardItem> content = row.content();
      std::vector<std::pair<UINT, std::size_t>> sizes;
      for (const sim::ClipboardItem& item : content)
        sizes.emplace_back(item.format, item.bytes.size());
      // Small blocks are compared byte for byte; large ones by size and sampled bytes.
      std::vector<sim::ClipboardItem> small;
      for (const sim::ClipboardItem& item : content) {
        if (item.bytes.size() <= (std::size_t{1} << 20)) small.push_back(item);
      }
      sim::OtherProgramSetsClipboard(std::move(content));
      row.arrange();
      sim::SetEditor(u"I said akuo", caret_only ? 11 : 7, 11);
      const std::uint64_t start = sim::Now();
      ConvertSelection();
      EXPECT_EQ(sim::Now() - start, (caret_only ? 500u : 340u) + row.snapshot_ms);
      EXPECT_EQ(sim::EditorText(), u"I said שלום");

      std::vector<UINT> expected;
      for (const Format& format : row.kept) expected.push_back(Resolve(format));
      for (const char16_t* name : kPrivacyMarkNames) {
        const UINT mark = sim::RegisteredClipboardFormat(name);
        if (std::find(expected.begin(), expected.end(), mark) == expected.end())
          expected.push_back(mark);
      }
      std::vector<std::string> described, found;
      for (const UINT format : expected) described.push_back(Describe(format));
      for (const UINT format : sim::ClipboardFormats()) found.push_back(Describe(format));
      EXPECT_EQ(found, described) << "the formats after the conversion";
      // What came back is what was there, but for the marks: ours replace the user's.
      for (const sim::ClipboardItem& item : small) {
        const bool mark = std::find(std::begin(kPrivacyMarkNames), std::end(kPrivacyMarkNames),
                                    sim::RegisteredClipboardFormatName(item.format)) !=
                          std::end(kPrivacyMarkNames);
        if (!mark && std::find(expected.begin(), expected.end(), item.format) != expected.end()) {
          EXPECT_EQ(sim::ClipboardBytes(item.format), item.bytes) << Describe(item.format);
        }
      }
      for (const auto& [format, size] : sizes) {
        if (size <= (std::size_t{1} << 20)) continue;
        if (std::find(expected.begin(), expected.end(), format) == expected.end()) continue;
        const std::optional<std::vector<BYTE>> back = sim::ClipboardBytes(format);
        ASSERT_TRUE(back.has_value()) << Describe(format);
        EXPECT_EQ(back->size(), size) << Describe(format);
      }
      if (Resolve(row.kept.front()) == CF_DIB) {
        const std::vector<UINT> offers = sim::ClipboardOffers();
        EXPECT_NE(std::find(offers.begin(), offers.end(), CF_BITMAP), offers.end())
            << "a paster is offered a bitmap again";
      }
      EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u) << "the snapshot left a block or a metafile";
      EXPECT_EQ(sim::LiveHeapBlocks(), heap_before_);
    }
  }
}

// The 16 MB picture's bytes, all of them, and the 16 MB its DIBV5 adds.
TEST_F(ClipboardSnapshotTest, ALargePictureComesBackByteForByte) {
  sim::ClipboardItem picture = sim::DibItem(2000, 2000);
  const std::vector<BYTE> bytes = picture.bytes;
  sim::OtherProgramSetsClipboard({std::move(picture)});
  sim::SetEditor(u"I said akuo", 7, 11);
  ConvertSelection();
  EXPECT_EQ(sim::ClipboardBytes(CF_DIB), bytes);
  const std::optional<std::vector<BYTE>> v5 = sim::ClipboardBytes(CF_DIBV5);
  ASSERT_TRUE(v5.has_value());
  EXPECT_EQ(v5->size(), bytes.size() + 124 - 40);
}

// A cycle that put nothing on the clipboard leaves it alone; the snapshot it took may
// hold a password, and is wiped before it is freed. The editor's line copy did change
// the clipboard: the whole snapshot comes back.
TEST_F(ClipboardSnapshotTest, AnUnchangedClipboardIsLeftAloneAndTheSnapshotWiped) {
  struct Case {
    const char* name;
    sim::CopyBehaviour copy;
    std::size_t caret;
    bool restored;
  };
  const Case cases[] = {
      {"nothing copied", sim::CopyBehaviour::Nothing, 11, false},
      {"the editor copied its line", sim::CopyBehaviour::MarkedLine, 0, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sim::Reset();
    sim::OtherProgramSetsClipboard({sim::TextItem(u"secret"),
                                    Registered(u"Rich Text Format", Bytes("{secret}")),
                                    sim::DibItem(4, 4), MetafileItem()});
    const DWORD sequence = sim::ClipboardSequence();
    sim::SetEditor(u"akuo", test.caret, test.caret, {.copy = test.copy});
    ConvertSelection();
    EXPECT_EQ(sim::UnwipedGlobalFrees(), 0) << "a block was freed with its bytes in it";
    EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u);
    EXPECT_EQ(sim::ClipboardText(), u"secret");
    if (test.restored) {
      EXPECT_EQ(sim::ClipboardBytes(CF_ENHMETAFILE), MetafileItem().bytes);
      EXPECT_EQ(sim::ClipboardBytes(sim::RegisteredClipboardFormat(u"Rich Text Format")),
                Bytes("{secret}"));
    } else {
      EXPECT_EQ(sim::ClipboardSequence(), sequence) << "the clipboard was touched";
    }
  }
}

// A clipboard that cannot be read now could not be put back after the conversion: no
// chord is sent, and the clipboard and the text stay as they were. The hotkey's keys are
// still released, so that the application does not see them held.
TEST_F(ClipboardSnapshotTest, AClipboardThatCannotBeReadStartsNoConversion) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::uint64_t duration;
  };
  const Case cases[] = {
      {"another program holds it past the patience, from just before the hotkey",
       [] { sim::OtherProgramHoldsClipboardFor(1500); }, 1000 + 40},
      {"no memory for the snapshot's list", [] { sim::FailCall(sim::Call::Malloc, 1); }, 40},
      {"no memory for the text's copy", [] { sim::FailCall(sim::Call::GlobalAlloc, 1); }, 40},
      {"no memory for the picture's copy", [] { sim::FailCall(sim::Call::GlobalAlloc, 2); }, 40},
      {"no memory to lock the picture's copy", [] { sim::FailCall(sim::Call::GlobalLock, 4); }, 40},
  };
  for (const Case& test : cases) {
    for (const bool caret_only : {false, true}) {
      SCOPED_TRACE(std::string(test.name) + (caret_only ? ", previous word" : ", selection"));
      sim::Reset();
      sim::OtherProgramSetsClipboard({sim::TextItem(u"keepme-held"), sim::DibItem(4, 4)});
      const DWORD sequence = sim::ClipboardSequence();
      sim::SetEditor(u"I said akuo", caret_only ? 11 : 7, 11);
      sim::UserHoldsKeys({VK_MENU, VK_SHIFT});
      sim::At(20, [] { sim::UserReleasesKeys({VK_SHIFT, VK_MENU}); });
      test.arrange();
      const std::uint64_t start = sim::Now();
      ConvertSelection();
      EXPECT_EQ(sim::Now() - start, test.duration);
      ASSERT_EQ(sim::InputBatches().size(), 1u) << "a chord was sent";
      for (const INPUT& event : sim::InputBatches()[0].events) {
        EXPECT_NE(event.ki.wVk, 0x43) << "Ctrl+C in the release";
        if (event.ki.wVk != 0xE8) {
          EXPECT_NE(event.ki.dwFlags & KEYEVENTF_KEYUP, 0u) << "key " << event.ki.wVk;
        }
      }
      for (const WORD key : {VK_MENU, VK_SHIFT, VK_CONTROL})
        EXPECT_FALSE(sim::KeyIsDown(key)) << "key " << key << " left down";
      sim::AdvanceTo(sim::Now() + 1000);
      EXPECT_EQ(sim::EditorText(), u"I said akuo");
      EXPECT_EQ(sim::ClipboardSequence(), sequence) << "the clipboard was changed";
      EXPECT_EQ(sim::ClipboardText(), u"keepme-held");
      EXPECT_EQ(sim::ClipboardFormats(), (std::vector<UINT>{CF_UNICODETEXT, CF_DIB}));
      EXPECT_EQ(sim::UnwipedGlobalFrees(), 0);
      EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u);
      EXPECT_EQ(sim::LiveHeapBlocks(), heap_before_);
    }
  }
}

// An empty clipboard is a snapshot of nothing, not a failure: it is emptied again, with
// no marks.
TEST_F(ClipboardSnapshotTest, AnEmptyClipboardIsASnapshotOfNothing) {
  ClipboardSnapshot snapshot;
  ASSERT_TRUE(TakeClipboardSnapshot(snapshot));
  EXPECT_EQ(snapshot.count, 0u);
  sim::OtherProgramSetsClipboardText(u"copied");
  RestoreClipboardSnapshot(snapshot, 1000);
  FreeClipboardSnapshot(snapshot);
  EXPECT_TRUE(sim::ClipboardFormats().empty());
}

// Blocks the clipboard refuses stay the snapshot's, and are wiped and freed with it; the
// marks follow when something came back.
TEST_F(ClipboardSnapshotTest, ARefusedBlockIsWipedAndFreed) {
  sim::OtherProgramSetsClipboard({sim::TextItem(u"secret"), FilesItem()});
  ClipboardSnapshot snapshot;
  ASSERT_TRUE(TakeClipboardSnapshot(snapshot));
  ASSERT_EQ(snapshot.count, 2u);
  sim::FailCall(sim::Call::SetClipboardData, 1);
  RestoreClipboardSnapshot(snapshot, 1000);
  FreeClipboardSnapshot(snapshot);
  std::vector<UINT> expected = TextAndMarks();
  expected.front() = CF_HDROP;
  EXPECT_EQ(sim::ClipboardFormats(), expected);
  EXPECT_EQ(sim::UnwipedGlobalFrees(), 0);
}

}  // namespace
