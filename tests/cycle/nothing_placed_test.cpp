// The converted text could not be placed on the clipboard (the emptying fails, or the
// clipboard refuses the text's block): no paste goes out, since Ctrl+V would paste the
// application's own copy, and a selection the cycle made (the word before the caret) is
// collapsed, so that the text stays as the user left it; the clipboard comes back.
#include <string>

#include "cycle/conversion_cycle.h"
#include "support/cycle_paths.h"
#include "support/sim_fixture.h"

namespace {

using NothingPlaced = SimulatedPlatform;

TEST_F(NothingPlaced, NoPasteGoesOutAndTheCyclesSelectionIsCollapsed) {
  struct Row {
    const char* what;
    Path path;
    bool refused;  // the text's block refused; else the emptying fails
  };
  const Row rows[] = {
      {"word before the caret, emptying refused", Path::PreviousWord, false},
      {"word before the caret, text refused", Path::PreviousWord, true},
      {"selection, emptying refused", Path::Selection, false},
      {"selection, text refused", Path::Selection, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sim::Reset();
    sim::OtherProgramSetsClipboardText(u"before");
    // "I said akuo": the word's copy is " akuo", its selection "akuo".
    ArrangeEditor(row.path, {.word_keys = sim::WordKeys::StopAtSpaces});
    const std::size_t anchor = sim::EditorSelectionStart();
    const std::size_t caret = sim::EditorCaret();
    if (row.refused) {
      sim::FailCall(sim::Call::SetClipboardData, 1);
    } else {
      sim::EmptyClipboardFails(1);
    }
    ConvertSelection();
    sim::AdvanceTo(sim::Now() + 3000);
    EXPECT_EQ(sim::EditorPasteCount(), 0) << "a paste went out with nothing placed";
    EXPECT_EQ(sim::EditorText(), kUnconverted);
    if (row.path == Path::PreviousWord) {
      EXPECT_EQ(sim::EditorSelectionStart(), sim::EditorSelectionEnd())
          << "the cycle's own selection was left behind";
      EXPECT_EQ(sim::EditorCaret(), caret) << "the caret is back behind the word";
    } else {
      EXPECT_EQ(sim::EditorSelectionStart(), anchor) << "the user's selection stays";
      EXPECT_EQ(sim::EditorCaret(), caret);
    }
    EXPECT_EQ(sim::ClipboardText(), u"before");
  }
}

}  // namespace
