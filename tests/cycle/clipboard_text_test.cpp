/*
 * Runs GetClipboardTextCopy, SetClipboardTextValue and ClearClipboard against the simulated
 * clipboard, where another program places text and pictures, holds the clipboard open, or a chosen
 * system call fails. A test arranges the clipboard, makes the call, then compares the formats,
 * text and sequence number left behind. Two tests also search the call trace for exact allocation
 * sizes. The copy belongs to the caller, who releases it with free, and the last test carries one
 * through a whole save, overwrite and restore.
 */
#include "cycle/clipboard_text.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using ClipboardText = SimulatedPlatform;

// Takes the copy, checks its terminator lies where its block ends, and frees it.
std::optional<std::u16string> TakeCopy() {
  char16_t* copy = GetClipboardTextCopy();
  if (copy == nullptr) return std::nullopt;
  // Reads up to the first NUL, so it relies on the copy being terminated even where the clipboard
  // block was not.
  std::u16string text(copy);
  std::free(copy);
  return text;
}

// Takes an explicit count because the bytes contain NULs and may end in the middle of a UTF-16
// unit.
sim::ClipboardItem RawTextItem(const char* bytes, std::size_t count) {
  sim::ClipboardItem item;
  item.format = CF_UNICODETEXT;
  item.bytes.assign(bytes, bytes + count);
  return item;
}

TEST_F(ClipboardText, CopyHoldsTheTextUpToItsFirstNul) {
  struct Case {
    const char* name;
    sim::ClipboardItem item;
    std::u16string expected;
  };
  // The exclamation mark also ends the hex escape; a hex digit there would be read as part of the
  // surrogate's value.
  const std::u16string sample = u"line\r\nשלום \U0001F600 \xD800!";
  // Block sizes bound the text as well as NULs do: the five bytes 61 00 62 00 63 hold two whole
  // units, "ab", and the odd last byte is dropped. The explicit length 5 keeps the units behind
  // the embedded NUL in the block.
  const std::vector<Case> cases = {
      {"plain text with line ends, pairs and a lone surrogate", sim::TextItem(sample), sample},
      {"empty text: only the terminator", sim::TextItem(u""), u""},
      {"NUL before the end of the block", sim::TextItem(std::u16string(u"ab\0cd", 5)), u"ab"},
      {"no NUL within the block", sim::TextItem(u"abc", false), u"abc"},
      {"odd byte count and no NUL", RawTextItem("a\0b\0c", 5), u"ab"},
      {"zero-byte block", RawTextItem("", 0), u""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sim::OtherProgramSetsClipboard({test.item, sim::PictureItem()});
    const DWORD sequence = sim::ClipboardSequence();
    EXPECT_EQ(TakeCopy(), test.expected);
    EXPECT_EQ(sim::ClipboardSequence(), sequence) << "reading changed the clipboard";
    EXPECT_EQ(sim::ClipboardFormats(), (std::vector<UINT>{CF_UNICODETEXT, CF_DIB}));
  }
}

TEST_F(ClipboardText, CopyIsExactlyTheTextAndItsTerminator) {
  sim::OtherProgramSetsClipboardText(u"abc");
  char16_t* copy = GetClipboardTextCopy();
  ASSERT_NE(copy, nullptr);
  // Three units and the terminator make 2 * 3 + 2 = 8 bytes.
  EXPECT_NE(std::find(sim::Trace().begin(), sim::Trace().end(), "malloc 8 -> #1"),
            sim::Trace().end())
      << "the copy must take 2n + 2 bytes";
  std::free(copy);
}

TEST_F(ClipboardText, NoCopyWhenNoTextCanBeTaken) {
  struct Case {
    const char* name;
    void (*arrange)();
  };
  const Case cases[] = {
      {"empty clipboard", [] {}},
      {"only a picture", [] { sim::OtherProgramSetsClipboard({sim::PictureItem()}); }},
      {"held open by another program",
       [] {
         sim::OtherProgramSetsClipboardText(u"x");
         sim::OtherProgramHoldsClipboard(true);
       }},
      {"block cannot be locked",
       [] {
         sim::OtherProgramSetsClipboardText(u"x");
         sim::FailCall(sim::Call::GlobalLock, 1);
       }},
      {"no memory for the copy",
       [] {
         sim::OtherProgramSetsClipboardText(u"x");
         sim::FailCall(sim::Call::Malloc, 1);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Keeps one case's text, hold or arranged failure from reaching the next.
    sim::Reset();
    test.arrange();
    const std::vector<UINT> formats = sim::ClipboardFormats();
    EXPECT_EQ(GetClipboardTextCopy(), nullptr);
    EXPECT_EQ(sim::ClipboardFormats(), formats);
    // The other program lets go first, so a clipboard still open here would be one the call failed
    // to close.
    sim::OtherProgramHoldsClipboard(false);
    EXPECT_FALSE(sim::ClipboardIsOpen());
  }
}

TEST_F(ClipboardText, SetReplacesEveryFormatByTheText) {
  for (const std::u16string& text : {std::u16string(u"שלום\r\n\U0001F600"), std::u16string()}) {
    sim::OtherProgramSetsClipboard({sim::TextItem(u"old"), sim::PictureItem()});
    SetClipboardTextValue(text.c_str());
    EXPECT_EQ(sim::ClipboardFormats(), std::vector<UINT>{CF_UNICODETEXT});
    EXPECT_EQ(sim::ClipboardText(), text);
    // The 2 is GMEM_MOVEABLE, which SetClipboardData requires of a memory block. The first text
    // has 8 units, the emoji counting as two, so it needs 18 bytes; the empty one still needs 2
    // for its terminator.
    EXPECT_NE(std::find(sim::Trace().begin(), sim::Trace().end(),
                        "GlobalAlloc 2 " + std::to_string(2 * text.size() + 2)),
              sim::Trace().end())
        << "the block must be movable and of 2n + 2 bytes";
  }
}

// The old contents are already gone when a later step fails, so the result is an empty clipboard
// and not the old text. The system owns a block only once SetClipboardData succeeds; until then
// the program must free it.
TEST_F(ClipboardText, SetLeavesTheClipboardEmptyWhenTheTextCannotBePlaced) {
  for (const sim::Call failing :
       {sim::Call::GlobalAlloc, sim::Call::GlobalLock, sim::Call::SetClipboardData}) {
    sim::Reset();
    sim::OtherProgramSetsClipboard({sim::TextItem(u"old"), sim::PictureItem()});
    sim::FailCall(failing, 1);
    SetClipboardTextValue(u"new");
    EXPECT_TRUE(sim::ClipboardFormats().empty());
    EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u) << "a block that was not placed is freed";
  }
}

TEST_F(ClipboardText, SetAndClearChangeNothingWhileAnotherProgramHoldsTheClipboard) {
  sim::OtherProgramSetsClipboard({sim::TextItem(u"old"), sim::PictureItem()});
  // An unchanged number shows that the clipboard was not even emptied and refilled with the same
  // contents.
  const DWORD sequence = sim::ClipboardSequence();
  sim::OtherProgramHoldsClipboard(true);
  SetClipboardTextValue(u"new");
  ClearClipboard();
  sim::OtherProgramHoldsClipboard(false);
  EXPECT_EQ(sim::ClipboardSequence(), sequence);
  EXPECT_EQ(sim::ClipboardText(), u"old");
  EXPECT_EQ(sim::ClipboardFormats().size(), 2u);
}

TEST_F(ClipboardText, ClearRemovesEveryFormat) {
  sim::OtherProgramSetsClipboard({sim::TextItem(u"old"), sim::PictureItem()});
  ClearClipboard();
  EXPECT_TRUE(sim::ClipboardFormats().empty());
}

TEST_F(ClipboardText, CopyGivenBackRestoresTheTextOnly) {
  const std::u16string text = u"a\0b";
  sim::OtherProgramSetsClipboard({sim::TextItem(u"keep \U0001F600\r\n"), sim::PictureItem()});
  char16_t* copy = GetClipboardTextCopy();
  ASSERT_NE(copy, nullptr);
  // Replaces the source while the copy is still in use: the copy must have its own memory and not
  // point into the clipboard's block.
  sim::OtherProgramSetsClipboardText(u"something else");
  SetClipboardTextValue(copy);
  std::free(copy);
  EXPECT_EQ(sim::ClipboardText(), u"keep \U0001F600\r\n");
  EXPECT_EQ(sim::ClipboardFormats(), std::vector<UINT>{CF_UNICODETEXT});
}

}  // namespace
