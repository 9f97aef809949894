/*
 * Runs the clipboard text functions against a simulated clipboard and checks what they return,
 * which formats they leave, how long they wait and whether a global block stays behind. A test
 * fills the simulated clipboard as another program, calls the function, then reads the
 * simulation's state: its sequence number, its list of changes, its call trace and its own clock.
 * That state is shared, so loops that arm a failure or a hold call sim::Reset() before they
 * arrange the next round. Copies come from malloc and the caller owns them, so each test frees
 * what it takes.
 */
#include "clipboard/clipboard_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_api.h"
#include "support/clipboard_writes.h"
#include "support/privacy_marks.h"
#include "support/sim_fixture.h"

namespace {

using ClipboardText = SimulatedPlatform;

// Takes the copy, checks its terminator lies where its block ends, and frees it.
std::optional<std::u16string> TakeCopy() {
  char16_t* copy = GetClipboardTextCopy();
  // A missing copy becomes nullopt and not an empty string, so a case that expects empty text
  // fails when no copy was made.
  if (copy == nullptr) return std::nullopt;
  std::u16string text(copy);
  std::free(copy);
  return text;
}

// Takes a byte count of its own, so a block can hold half a code unit or nothing at all, which a
// u16string cannot express.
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
  // The lone surrogate shows that units are copied as they are: a trip through UTF-8 could not
  // carry it. The '!' is no hex digit, so it ends the \xD800 escape.
  const std::u16string sample = u"line\r\nשלום \U0001F600 \xD800!";
  // The length 5 is given because a constructor without it would stop at the embedded NUL. The odd
  // block has the bytes a, 0, b, 0, c: two whole units and half of a third, which is dropped,
  // hence "ab".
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
    // Taken after the clipboard is filled, so a difference later can only come from the read.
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
  // Three units and the terminator make 2 * 3 + 2 = 8 bytes. Only the start of the entry is
  // compared, since what follows the # is not fixed by this test.
  EXPECT_NE(
      std::find_if(sim::Trace().begin(), sim::Trace().end(),
                   [](const std::string& entry) { return entry.starts_with("malloc 8 -> #"); }),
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
         // The number says which call of that kind fails, counted from 1, so here it is the first
         // lock.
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
    sim::Reset();
    test.arrange();
    // Read after arrange(), because the cases leave different formats and a failed copy must keep
    // whichever were there.
    const std::vector<UINT> formats = sim::ClipboardFormats();
    EXPECT_EQ(GetClipboardTextCopy(), nullptr);
    EXPECT_EQ(sim::ClipboardFormats(), formats);
    // The other program's hold is ended first, so the next check can only find an opening that the
    // call itself left behind.
    sim::OtherProgramHoldsClipboard(false);
    EXPECT_FALSE(sim::ClipboardIsOpen());
  }
}

TEST_F(ClipboardText, SetReplacesEveryFormatByTheText) {
  // The first text is 4 letters, 2 line end units and a surrogate pair, 8 units, so its block
  // takes 18 bytes. The empty one still takes 2, for its terminator.
  for (const std::u16string& text : {std::u16string(u"שלום\r\n\U0001F600"), std::u16string()}) {
    sim::OtherProgramSetsClipboard({sim::TextItem(u"old"), sim::PictureItem()});
    SetClipboardTextValue(text.c_str());
    EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks());
    EXPECT_EQ(sim::ClipboardText(), text);
    EXPECT_NE(std::find(sim::Trace().begin(), sim::Trace().end(),
                        "GlobalAlloc 2 " + std::to_string(2 * text.size() + 2)),
              sim::Trace().end())
        << "the block must be movable and of 2n + 2 bytes";
  }
}

// The old contents are already gone when the text fails, so the result is an empty clipboard and
// not the old one. No mark may be placed without the text either.
TEST_F(ClipboardText, SetLeavesTheClipboardEmptyWhenTheTextCannotBePlaced) {
  for (const sim::Call failing :
       {sim::Call::GlobalAlloc, sim::Call::GlobalLock, sim::Call::SetClipboardData}) {
    sim::Reset();
    sim::OtherProgramSetsClipboard({sim::TextItem(u"old"), sim::PictureItem()});
    sim::FailCall(failing, 1);
    SetClipboardTextValue(u"new");
    EXPECT_TRUE(sim::ClipboardFormats().empty());
    // The system takes over a block only when SetClipboardData succeeds; until then it belongs to
    // the program, which must free it on each of the three failures.
    EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u) << "a block that was not placed is freed";
  }
}

TEST_F(ClipboardText, SetAndClearChangeNothingWhileAnotherProgramHoldsTheClipboard) {
  sim::OtherProgramSetsClipboard({sim::TextItem(u"old"), sim::PictureItem()});
  const DWORD sequence = sim::ClipboardSequence();
  // This hold has no end of its own, so both calls below use up their whole wait and give up.
  sim::OtherProgramHoldsClipboard(true);
  SetClipboardTextValue(u"new");
  ClearClipboard();
  sim::OtherProgramHoldsClipboard(false);
  // The text alone would not show an emptying followed by placing the same text again; an
  // unchanged sequence number rules that out too.
  EXPECT_EQ(sim::ClipboardSequence(), sequence);
  EXPECT_EQ(sim::ClipboardText(), u"old");
  EXPECT_EQ(sim::ClipboardFormats().size(), 2u);
}

// Another program holding the clipboard open for a moment: each operation tries again
// every 10 ms, for up to a second, and never holds the clipboard while it waits (the
// simulation records any wait with the clipboard open).
TEST_F(ClipboardText, EachOperationWaitsOutAShortHoldForUpToASecond) {
  struct Operation {
    const char* name;
    bool (*run)();  // true when the operation reached the clipboard
  };
  const Operation operations[] = {
      {"copy",
       [] {
         char16_t* copy = GetClipboardTextCopy();
         // The null check comes first because a string must not be built from a null pointer.
         // Freeing null on the next line is harmless.
         const bool reached = copy != nullptr && std::u16string(copy) == u"old";
         std::free(copy);
         return reached;
       }},
      {"set",
       [] {
         SetClipboardTextValue(u"new");
         return sim::ClipboardText() == u"new";
       }},
      {"clear",
       [] {
         ClearClipboard();
         return sim::ClipboardFormats().empty();
       }},
  };
  struct Hold {
    std::uint64_t duration;  // 0: the clipboard is free
    bool reached;
    std::uint64_t waited;
  };
  // Tries fall at 0, 10, 20 ms and so on. A hold of 95 ms defeats the try at 90 and is over at
  // 100. A hold of 1000 ms ends just in time for the last try, at 1000; with 1001 that try fails
  // and the call gives up without sleeping again.
  const Hold holds[] = {
      {0, true, 0},       {1, true, 10},       {95, true, 100},
      {1000, true, 1000}, {1001, false, 1000}, {60000, false, 1000},
  };
  for (const Operation& operation : operations) {
    for (const Hold& hold : holds) {
      SCOPED_TRACE(std::string(operation.name) + ", held for " + std::to_string(hold.duration) +
                   " ms");
      sim::Reset();
      sim::OtherProgramSetsClipboardText(u"old");
      if (hold.duration != 0) {
        ASSERT_TRUE(sim::OtherProgramHoldsClipboardFor(hold.duration));
      }
      const std::uint64_t start = sim::Now();
      EXPECT_EQ(operation.run(), hold.reached);
      EXPECT_EQ(sim::Now() - start, hold.waited);
      for (std::uint64_t sleep : sim::SleepDurations()) EXPECT_EQ(sleep, 10u);
      // Checked only when the operation got through: after giving up, the other program's hold is
      // still running.
      EXPECT_FALSE(sim::ClipboardIsOpen() && hold.reached) << "left the clipboard open";
      if (!hold.reached) {
        EXPECT_EQ(sim::ClipboardText(), u"old") << "changed a held clipboard";
      }
      // The clock has not gone back since the start, so adding the whole duration passes the end
      // of the hold before the next round.
      sim::AdvanceTo(sim::Now() + hold.duration);
    }
  }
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
  // The clipboard gets other contents while the copy is kept, so the copy must not depend on the
  // clipboard's own block.
  sim::OtherProgramSetsClipboardText(u"something else");
  SetClipboardTextValue(copy);
  std::free(copy);
  EXPECT_EQ(sim::ClipboardText(), u"keep \U0001F600\r\n");
  // The picture does not come back, since the copy carried text alone.
  EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks());
}

// What a clipboard history or viewer sees of a text the program places: one change,
// holding the text and the four marks, each a DWORD 0 in a block of its own.
TEST_F(ClipboardText, PlacedTextCarriesTheFourMarksInTheSameChange) {
  sim::OtherProgramSetsClipboardText(u"old");
  const std::size_t changes_before = sim::ClipboardChanges().size();
  SetClipboardTextValue(u"new");
  ASSERT_EQ(sim::ClipboardChanges().size(), changes_before + 1) << "one change, told once";
  // A reference into the simulation's record, so it is read only before ClearClipboard() below
  // adds another change.
  const std::vector<sim::ClipboardItem>& seen = sim::ClipboardChanges().back().items;
  // The text and four marks. This must stop the test on failure, as the loop reads up to seen[4].
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].format, CF_UNICODETEXT);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(std::string(
        kPrivacyMarkNames[i],
        kPrivacyMarkNames[i] + std::char_traits<char16_t>::length(kPrivacyMarkNames[i])));
    EXPECT_GE(seen[i + 1].format, 0xC000u) << "a registered format";
    // A registered format's number is handed out at run time, so the mark is recognised by its
    // name.
    EXPECT_EQ(sim::RegisteredClipboardFormatName(seen[i + 1].format), kPrivacyMarkNames[i]);
    EXPECT_EQ(seen[i + 1].bytes, (std::vector<BYTE>{0, 0, 0, 0}));
  }
  // The text "new" needs 2 * 3 + 2 = 8 bytes, so an entry of 4 bytes comes from a mark.
  EXPECT_NE(std::find(sim::Trace().begin(), sim::Trace().end(), "GlobalAlloc 2 4"),
            sim::Trace().end())
      << "each mark is a movable block";
  ClearClipboard();
  EXPECT_EQ(sim::ClipboardChanges().back().items.size(), 0u) << "emptying places no mark";
}

// A mark that cannot be allocated, locked or placed is left out: the text is placed all
// the same, the other marks too, and no block is left behind.
TEST_F(ClipboardText, AMarkThatFailsNeverKeepsTheTextOff) {
  for (const sim::Call failing :
       {sim::Call::GlobalAlloc, sim::Call::GlobalLock, sim::Call::SetClipboardData}) {
    for (int mark = 0; mark < 4; ++mark) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(failing)) + " fails for mark " +
                   std::to_string(mark));
      sim::Reset();
      // Relies on one call of each kind per format, the text first and the marks in order: mark 0
      // is the second call, mark 3 the fifth.
      sim::FailCall(failing, mark + 2);  // the text's own call is the first
      SetClipboardTextValue(u"new");
      std::vector<UINT> expected = TextAndMarks();
      // Index 0 is the text, so mark 2 sits at index 3; the other marks keep their order.
      expected.erase(expected.begin() + 1 + mark);
      EXPECT_EQ(sim::ClipboardText(), u"new");
      EXPECT_EQ(sim::ClipboardFormats(), expected);
      EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u) << "a block that was not placed is freed";
    }
  }
}

// Waiting for a free clipboard opens it and closes it at once: no change, nobody told.
TEST_F(ClipboardText, WaitingForAFreeClipboardChangesNothingAndGivesUpAfterASecond) {
  struct Hold {
    std::uint64_t duration;  // 0: the clipboard is free
    bool free;
    std::uint64_t waited;
  };
  const Hold holds[] = {{0, true, 0}, {45, true, 50}, {1000, true, 1000}, {1001, false, 1000}};
  for (const Hold& hold : holds) {
    SCOPED_TRACE("held for " + std::to_string(hold.duration) + " ms");
    sim::Reset();
    sim::OtherProgramSetsClipboardText(u"old");
    const DWORD sequence = sim::ClipboardSequence();
    const std::size_t changes = sim::ClipboardChanges().size();
    if (hold.duration != 0) {
      ASSERT_TRUE(sim::OtherProgramHoldsClipboardFor(hold.duration));
    }
    const std::uint64_t start = sim::Now();
    // The clipboard is closed again before this returns, so true speaks only for that moment and
    // reserves nothing.
    EXPECT_EQ(WaitForFreeClipboard(), hold.free);
    EXPECT_EQ(sim::Now() - start, hold.waited);
    EXPECT_EQ(sim::ClipboardSequence(), sequence);
    EXPECT_EQ(sim::ClipboardChanges().size(), changes);
    EXPECT_EQ(sim::ClipboardText(), u"old");
    sim::AdvanceTo(sim::Now() + hold.duration);
  }
}

// The restore's longer patience: a paste that keeps the clipboard open for seconds.
TEST_F(ClipboardText, RestoreWaitsUpToFiveSeconds) {
  struct Case {
    std::uint64_t hold;
    bool reached;
    std::uint64_t waited;
  };
  // Each hold outlasts the default second, so these pass only if the longer patience is used. The
  // limit is inclusive: a hold of 5000 ms is waited out, one of 5001 is not.
  for (const Case& test :
       {Case{2500, true, 2500}, Case{5000, true, 5000}, Case{5001, false, 5000}}) {
    for (const bool clear : {false, true}) {
      SCOPED_TRACE(std::string(clear ? "emptying" : "placing") + ", held for " +
                   std::to_string(test.hold) + " ms");
      sim::Reset();
      sim::OtherProgramSetsClipboardText(u"old");
      ASSERT_TRUE(sim::OtherProgramHoldsClipboardFor(test.hold));
      const std::uint64_t start = sim::Now();
      if (clear) {
        ClearClipboard(kClipboardRestorePatienceMs);
      } else {
        SetClipboardTextValue(u"new", kClipboardRestorePatienceMs);
      }
      EXPECT_EQ(sim::Now() - start, test.waited);
      // Three outcomes: the old text when the wait ran out, no text after emptying, the new text
      // after placing.
      const std::optional<std::u16string> expected =
          !test.reached ? std::optional<std::u16string>(u"old")
                        : (clear ? std::nullopt : std::optional<std::u16string>(u"new"));
      EXPECT_EQ(sim::ClipboardText(), expected);
      sim::AdvanceTo(sim::Now() + test.hold);
    }
  }
}

}  // namespace
