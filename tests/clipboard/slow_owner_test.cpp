// The clipboard's owner when it is slow, hung, renders nothing or has gone, and the
// clipboard as the cycle leaves it: a slow owner never costs the user a key, nothing of
// the user's is lost or overwritten, and no copy of a text is freed unwiped.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "clipboard/clipboard_owner.h"
#include "clipboard/clipboard_text.h"
#include "cycle/conversion_cycle.h"
#include "layout/layout_map.h"
#include "support/cycle_paths.h"
#include "support/sim_fixture.h"

namespace {

using SlowOwner = SimulatedPlatform;

constexpr char16_t kOwnersText[] = u"the owner's text";
constexpr char16_t kTyped[] = u"this is akuo";

std::u16string Converted(const std::u16string& text) {
  std::u16string out(text.size() + 1, u'\0');
  ConvertLayoutText(text.c_str(), text.size(), out.data());
  out.resize(text.size());
  return out;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t unit : text) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      out += "\\u" + std::to_string(unit);
    }
  }
  return out;
}

// Another program owns the clipboard with its text offered for rendering on request;
// the editor holds "this is akuo" with the caret behind it.
void ArrangeOwner(sim::OtherOwner state, std::uint64_t render_ms) {
  sim::Reset();
  sim::OtherProgramSetsClipboardText(kOwnersText);
  sim::OtherProgramRendersOnRequest(CF_UNICODETEXT, render_ms);
  sim::OtherProgramOwnsClipboard(state);
  sim::SetEditor(kTyped, 12, 12);
}

bool TextListed() {
  const std::vector<UINT> formats = sim::ClipboardFormats();
  return std::find(formats.begin(), formats.end(), CF_UNICODETEXT) != formats.end();
}

int ChordsSent() { return static_cast<int>(sim::InputBatches().size()); }

// The user presses the hotkey behind "this is akuo" and types "x" 0.3 s later. With an
// owner that is slow (8 s), answers far too late or is hung, no conversion starts: the
// cycle ends at the snapshot's bound (1 s) or sooner, the "x" reaches the editor at
// once, and the owner's text is still on the clipboard once the owner has answered.
TEST_F(SlowOwner, NoKeyIsLostAndTheOwnersTextStays) {
  struct Row {
    const char* name;
    sim::OtherOwner state;
    std::uint64_t render_ms;
    std::uint64_t cycle_at_most;
  };
  const Row rows[] = {
      {"slow owner, 8 s", sim::OtherOwner::Answers, 8000, 1100},
      {"owner that answers after a minute", sim::OtherOwner::Answers, 60000, 1100},
      {"hung owner", sim::OtherOwner::Hung, 10, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ArrangeOwner(row.state, row.render_ms);
    ASSERT_TRUE(StartClipboardOwner());
    sim::UserTypes(u"x", 300, 0, 30);
    EXPECT_LE(TimedCycle(), row.cycle_at_most) << "the cycle's duration";
    sim::AdvanceTo(3000);
    EXPECT_EQ(Utf8(sim::EditorText()), "this is akuox") << "the key typed 0.3 s after the hotkey";
    sim::AdvanceTo(row.render_ms + 1000);
    EXPECT_FALSE(sim::ClipboardIsOpen()) << "the reader left behind closed the clipboard";
    if (row.state == sim::OtherOwner::Answers) {
      EXPECT_EQ(sim::ClipboardText(), kOwnersText) << "the owner's text, rendered, as data";
    } else {
      EXPECT_TRUE(TextListed()) << "the hung owner's text stays";
    }
    EXPECT_EQ(sim::UnwipedGlobalFrees(), 0) << "what the reader read was wiped";

    // The owner answers again: a conversion works, its text comes back.
    sim::OtherClipboardOwnerBecomes(sim::OtherOwner::Answers);
    const std::size_t before = sim::InputBatches().size();
    ConvertSelection();
    sim::AdvanceTo(sim::Now() + 3000);
    EXPECT_GT(sim::InputBatches().size(), before);
    EXPECT_EQ(Utf8(sim::EditorText()), Utf8(u"this is " + Converted(u"akuox")))
        << "the conversion once the owner answers";
    if (row.state == sim::OtherOwner::Answers) {
      EXPECT_EQ(sim::ClipboardText(), kOwnersText);
    }
    StopClipboardOwner();
    for (const std::string& violation : sim::Violations()) ADD_FAILURE() << violation;
    EXPECT_EQ(sim::LiveHeapBlocks(), heap_before_) << "heap blocks leaked";
  }
}

// A text the clipboard lists but its owner cannot give: while the owner runs, the
// clipboard counts as unreadable and nothing is sent; once it has gone, the text is lost
// for everyone, and the conversion goes on.
TEST_F(SlowOwner, TextListedButUnreadableStartsNoConversionWhileItsOwnerRuns) {
  struct Row {
    const char* name;
    sim::OtherOwner state;
    bool converts;
  };
  const Row rows[] = {{"owner runs", sim::OtherOwner::Answers, false},
                      {"owner gone", sim::OtherOwner::Gone, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Reset();
    sim::OtherProgramSetsClipboardText(kOwnersText);
    sim::OtherProgramCannotRender(CF_UNICODETEXT);
    sim::OtherProgramOwnsClipboard(row.state);
    sim::SetEditor(kTyped, 12, 12);
    ConvertSelection();
    sim::AdvanceTo(sim::Now() + 1000);
    if (!row.converts) {
      EXPECT_EQ(Utf8(sim::EditorText()), Utf8(kTyped)) << "no conversion while the owner runs";
      EXPECT_EQ(ChordsSent(), 1) << "only the hotkey's key-ups went out";
      EXPECT_TRUE(TextListed()) << "the owner's text stays";
    } else {
      EXPECT_EQ(Utf8(sim::EditorText()), Utf8(u"this is " + Converted(u"akuo")));
    }
  }
}

// EmptyClipboard fails at the restore: it is tried again within the restore's patience,
// and when it keeps failing the clipboard is left as it is (the converted text), never
// the user's formats merged into it under the old owner.
TEST_F(SlowOwner, FailedEmptyingIsRetriedOrTheClipboardIsLeftAsItIs) {
  struct Row {
    const char* name;
    int failures;
    bool restored;
  };
  const Row rows[] = {{"fails once", 1, true}, {"fails throughout", 100000, false}};
  for (const bool owner : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (owner ? ", owner window" : ", no owner window"));
      sim::Reset();
      sim::OtherProgramSetsClipboard({sim::TextItem(u"before"), sim::PictureItem()});
      if (owner) {
        ASSERT_TRUE(StartClipboardOwner());
      }
      ArrangeEditor(Path::Selection);
      // After the paste went out: the restore's emptying fails.
      sim::At(PasteSentAt(Path::Selection, owner) + 5,
              [failures = row.failures] { sim::EmptyClipboardFails(failures); });
      ConvertSelection();
      EXPECT_EQ(sim::EditorText(), kConverted);
      const std::vector<UINT> formats = sim::ClipboardFormats();
      const bool has_picture = std::find(formats.begin(), formats.end(), CF_DIB) != formats.end();
      if (row.restored) {
        EXPECT_EQ(sim::ClipboardText(), u"before");
        EXPECT_TRUE(has_picture);
      } else {
        EXPECT_FALSE(has_picture) << "the user's picture merged into the converted text";
        EXPECT_NE(sim::ClipboardText(), std::optional<std::u16string>(u"before"))
            << "the user's text merged into the converted text";
      }
      sim::EmptyClipboardFails(0);
      StopClipboardOwner();
      for (const std::string& violation : sim::Violations()) ADD_FAILURE() << violation;
      EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u) << "the snapshot's blocks were freed";
    }
  }
}

// The user copies after the paste, before the restore (the key guard's bound let the
// keys through, or a slow paste kept the restore waiting): the restore leaves that copy.
TEST_F(SlowOwner, RestoreLeavesTheUsersOwnCopyMadeAfterThePaste) {
  struct Row {
    const char* name;
    bool owner;
    std::uint64_t read_after_ms;
    std::uint64_t copy_at;
  };
  const Row rows[] = {
      {"no owner window, copy in the wait after Ctrl+V", false, 0, 300},
      {"no owner window, copy of the converted text itself", false, 0, 300},
      {"owner window, copy of the converted text itself", true, 0, 300},
      {"owner window, copy before the application's late read", true, 1500, 800},
      {"owner window, copy after the application's read", true, 0, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Reset();
    sim::OtherProgramSetsClipboardText(u"before");
    if (row.owner) {
      ASSERT_TRUE(StartClipboardOwner());
    }
    ArrangeEditor(Path::Selection, {.paste_read_after_ms = row.read_after_ms});
    // The same text put back by another program (Wine's bridge to the X selection does)
    // replaces nothing of the user's: the restore goes on.
    const bool same = std::string(row.name).find("itself") != std::string::npos;
    const std::u16string copied = same ? u"שלום" : u"cut by the user";
    // With the owner, the restore follows the application's read once it answers: one
    // busy for 400 ms after its paste leaves the user's copy between the two.
    if (row.owner && row.read_after_ms == 0)
      sim::At(PasteSentAt(Path::Selection, true) + 5, [] { sim::EditorBusyFor(400); });
    // The user's Ctrl+X (the guard sees the keys go down), and what it cut on the clipboard.
    sim::UserHoldsKeysFor({VK_CONTROL, 'X'}, row.copy_at - 20, 10);
    sim::At(row.copy_at, [copied] { sim::OtherProgramSetsClipboardText(copied); });
    ConvertSelection();
    sim::AdvanceTo(sim::Now() + 3000);
    EXPECT_EQ(Utf8(sim::ClipboardText().value_or(u"(no text)")),
              Utf8(same ? u"before" : u"cut by the user"))
        << (same ? "the restore left the converted text" : "the restore overwrote the user's copy");
    StopClipboardOwner();
  }
}

// No copy of a text is freed with the text still in it: the copy of the selection
// (typed on the wrong layout, it may be a password), the converted text, and a block
// that SetClipboardData refused.
TEST_F(SlowOwner, EveryCopyOfTheTextIsWipedBeforeItIsFreed) {
  for (const bool owner : {false, true}) {
    for (const Path path : {Path::Selection, Path::PreviousWord}) {
      SCOPED_TRACE(std::string(PathName(path)) + (owner ? ", owner window" : ", no owner"));
      sim::Reset();
      sim::OtherProgramSetsClipboardText(u"before");
      if (owner) {
        ASSERT_TRUE(StartClipboardOwner());
      }
      ArrangeEditor(path);
      sim::WatchFreedHeapFor(u"akuo");
      sim::WatchFreedHeapFor(u"שלום");
      ConvertSelection();
      StopClipboardOwner();
      EXPECT_EQ(sim::EditorText(), kConverted);
      EXPECT_EQ(sim::FreedHeapBlocksHoldingWatched(), 0) << "a heap copy freed unwiped";
    }
  }
  sim::Reset();
  ArrangeEditor(Path::Selection);
  sim::OtherProgramSetsClipboardText(u"before");
  // The converted text's block is refused.
  sim::FailCall(sim::Call::SetClipboardData, 1);
  ConvertSelection();
  EXPECT_EQ(sim::UnwipedGlobalFrees(), 0) << "the refused block was freed unwiped";
}

// The owner's thread does not end within the shutdown's patience (it is busy for 8 s
// when told to end): its text and handles are left to it, and once it ends it renders the
// text it still offers, so that the clipboard keeps it, and frees it itself.
TEST_F(SlowOwner, OwnerThatEndsLateKeepsItsTextUntilItEnds) {
  ASSERT_TRUE(StartClipboardOwner());
  ClipboardPlacement placement{};
  ASSERT_TRUE(OfferClipboardText(u"offered", placement));
  ASSERT_TRUE(sim::ClipboardFormatOffered(CF_UNICODETEXT)) << "the text is offered";
  const std::size_t heap_with_text = sim::LiveHeapBlocks();
  sim::ThreadsAreBusyFor(8000);
  const std::uint64_t start = sim::Now();
  StopClipboardOwner();
  EXPECT_EQ(sim::Now() - start, 5000u) << "the shutdown's patience";
  EXPECT_EQ(sim::LiveHeapBlocks(), heap_with_text) << "the text freed under the owner's thread";
  sim::AdvanceTo(sim::Now() + 4000);
  EXPECT_EQ(sim::ThreadsRunning(), 0u) << "the owner's thread ended";
  EXPECT_EQ(sim::ClipboardText(), u"offered") << "the owner rendered its text as it went";
  EXPECT_EQ(sim::LiveHeapBlocks(), heap_before_) << "the owner's thread freed its text";
  StopClipboardOwner();  // now it has ended: its handles are closed
}

}  // namespace
