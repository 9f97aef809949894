// Each wait of the cycle ends once its step is seen done, with the clipboard owner
// window running as in the whole program: a copy once the news of the clipboard's change
// has come and the clipboard has stayed quiet, the wait after Ctrl+V once the
// application has read the text offered. Without that news every wait runs to its bound
// as before, and what a late application sees is the same.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard_owner.h"
#include "clipboard/clipboard_reader.h"
#include "cycle/conversion_cycle.h"
#include "support/cycle_paths.h"
#include "support/privacy_marks.h"
#include "support/sim_fixture.h"

namespace {

using WaitsSeenDone = SimulatedPlatform;

constexpr WORD kKeyC = 0x43;
constexpr WORD kKeyV = 0x56;

void FreshPlatform(bool owner) {
  sim::Reset();
  sim::OtherProgramSetsClipboardText(u"before");
  if (owner) {
    ASSERT_TRUE(StartClipboardOwner()) << "the owner window could not be made";
  }
}

// When the batch that presses Ctrl+`key` went out (the first such, or the `nth`).
std::optional<std::uint64_t> ChordSentAt(WORD key, int nth = 1) {
  for (const sim::InputBatch& batch : sim::InputBatches()) {
    if (batch.events.size() == 4 && batch.events[0].ki.wVk == VK_CONTROL &&
        batch.events[1].ki.wVk == key && --nth == 0)
      return batch.time;
  }
  return std::nullopt;
}

// The time the step's batch (Ctrl+Shift+arrow, then Shift+arrow) went out, if it did.
std::optional<std::uint64_t> WordStepSentAt() {
  for (const sim::InputBatch& batch : sim::InputBatches())
    if (batch.events.size() == 8 && batch.events[1].ki.wVk == VK_SHIFT) return batch.time;
  return std::nullopt;
}

int OpensBetweenCopyAndItsLanding() {
  // The trace from the first Ctrl+C's SendInput to the wait for the application after it.
  const std::vector<std::string>& trace = sim::Trace();
  int opens = 0;
  bool after_copy = false;
  for (const std::string& call : trace) {
    if (!after_copy && call == "SendInput 4") after_copy = true;
    if (after_copy && call.rfind("SendMessageTimeoutW", 0) == 0) break;
    if (after_copy && call == "OpenClipboard") ++opens;
  }
  return opens;
}

// A quick application: the copy's wait ends `kCopyQuietMs` after its copy lands, Ctrl+V
// goes out after the fixed wait before it, and the restore follows the paste's read at
// once. Nothing opens the clipboard while the application copies.
TEST_F(WaitsSeenDone, QuickApplicationEndsTheCycleRightAfterItsLastStep) {
  struct Row {
    std::uint64_t copy_ms;
    std::uint64_t paste_ms;
  };
  const Row rows[] = {{0, 0}, {10, 10}, {30, 50}, {100, 100}};
  for (const Row& row : rows) {
    for (const Path path : {Path::Selection, Path::PreviousWord}) {
      SCOPED_TRACE(std::string(PathName(path)) + ", copy after " + std::to_string(row.copy_ms) +
                   " ms, paste after " + std::to_string(row.paste_ms) + " ms");
      FreshPlatform(true);
      ArrangeEditor(path, {.copy_delay_ms = row.copy_ms, .paste_delay_ms = row.paste_ms});
      const std::uint64_t took = TimedCycle();

      // The word's copy lands once the editor has made the step's two selections.
      const std::uint64_t first_copy = path == Path::PreviousWord ? kCopyWaitMs : 0;
      const std::uint64_t step = path == Path::PreviousWord ? 2 * kEditorSelectsMs : 0;
      const std::uint64_t copy_sent = kKeyReleaseWaitMs + first_copy;
      const std::uint64_t paste_sent =
          copy_sent + step + row.copy_ms + kCopyQuietMs + kBeforePasteWaitMs;
      EXPECT_EQ(ChordSentAt(kKeyC, path == Path::PreviousWord ? 2 : 1), copy_sent);
      if (path == Path::PreviousWord) {
        EXPECT_EQ(WordStepSentAt(), copy_sent) << "the word's copy right after its step";
      }
      EXPECT_EQ(ChordSentAt(kKeyV), paste_sent);
      EXPECT_EQ(took, paste_sent + row.paste_ms) << "the cycle ends at the paste's read";
      ASSERT_FALSE(sim::ClipboardChanges().empty());
      EXPECT_EQ(sim::ClipboardChanges().back().time, took) << "the restore, at the end";
      EXPECT_EQ(sim::EditorText(), kConverted);
      EXPECT_EQ(sim::ClipboardText(), u"before");
      EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks());
      EXPECT_EQ(OpensBetweenCopyAndItsLanding(), 0)
          << "the clipboard was opened while the application may have been copying";
      StopClipboardOwner();
    }
  }
}

// A copy that lands late is waited for exactly as without the news: one within the bound
// ends its wait at the bound at the latest, and an application busy past the bound with
// its copy is waited for until it is back in its message loop, its copy counting then.
TEST_F(WaitsSeenDone, LateCopyIsWaitedForAsWithoutTheNews) {
  // Landed at 115 ms, quiet would last past the bound, which ends the wait.
  for (const std::uint64_t copy_ms : {std::uint64_t{115}, std::uint64_t{150}, std::uint64_t{300}}) {
    SCOPED_TRACE("the copy " + std::to_string(copy_ms) + " ms after Ctrl+C");
    const std::uint64_t paste_at =
        kKeyReleaseWaitMs + std::max(kCopyWaitMs, copy_ms) + kBeforePasteWaitMs;
    std::uint64_t took_without = 0;
    for (const bool owner : {false, true}) {
      SCOPED_TRACE(owner ? "owner window" : "no owner window");
      FreshPlatform(owner);
      ArrangeEditor(Path::Selection, {.copy_delay_ms = copy_ms});
      const std::uint64_t took = TimedCycle();
      EXPECT_EQ(WordStepSentAt(), std::nullopt) << "the late copy was not waited for";
      EXPECT_EQ(ChordSentAt(kKeyV), paste_at);
      EXPECT_EQ(sim::EditorText(), kConverted);
      EXPECT_EQ(sim::ClipboardText(), u"before");
      // Only the wait after Ctrl+V, once the read is seen, is shorter with the owner.
      if (!owner) took_without = took;
      if (owner) {
        EXPECT_EQ(took_without - took, kAfterPasteWaitMs - kEditorAnswersMs);
      }
      StopClipboardOwner();
    }
  }
}

// An editor that copies its line in two openings, the text first and its line-copy marks
// a little later, its thread back in its message loop between them: the copy is taken
// only once the clipboard has been quiet, so the marks are seen and the word before the
// caret is converted, never the line.
TEST_F(WaitsSeenDone, CopyInTwoOpeningsIsTakenOnceTheClipboardIsQuiet) {
  for (const std::uint64_t marks_later : {std::uint64_t{0}, std::uint64_t{5}, kCopyQuietMs - 1}) {
    SCOPED_TRACE("the marks " + std::to_string(marks_later) + " ms after the text");
    FreshPlatform(true);
    ArrangeEditor(Path::PreviousWord,
                  {.copy = sim::CopyBehaviour::MarkedLine, .marks_later_ms = marks_later});
    ConvertSelection();
    EXPECT_EQ(sim::EditorText(), kConverted) << "the line was taken for the selection";
    EXPECT_EQ(sim::ClipboardText(), u"before");
    EXPECT_TRUE(WordStepSentAt().has_value()) << "no word step after the marked line copy";
    StopClipboardOwner();
  }
}

// Clipboard viewers read every change. One that reads the converted text 30 ms after it
// was placed (it started after the application's copy, the first change it reads being
// the placement) does so before the mark of reads taken before Ctrl+V: its read is not
// taken for the application's (which reads 20 ms after it takes up Ctrl+V, its window
// answering meanwhile), the wait after Ctrl+V
// runs out, and the application pastes the converted text, the user's text coming back
// only after it. One that holds the clipboard after the application's copy delays the
// reading of it, and so Ctrl+V, nothing else.
TEST_F(WaitsSeenDone, ViewersReadingTheChangesAreNotTakenForTheApplication) {
  struct Row {
    const char* name;
    std::uint64_t hold_ms;
    std::uint64_t read_after_ms;
    std::uint64_t paste_later_ms;  // Ctrl+V's time beyond that of no viewer
    bool after_the_copy;           // the viewer starts once the application has copied
  };
  const Row rows[] = {
      {"a viewer reading the placement 30 ms after it", 0, 30, 0, true},
      // The copy is read once it lets go (the reader tries every 10 ms, from the end of
      // the copy's wait); its hold of the converted text ends before Ctrl+V is due.
      {"a viewer holding the clipboard 50 ms after each change", 50, 1, 50, false},
  };
  for (const Row& row : rows) {
    for (const Path path : {Path::Selection, Path::PreviousWord}) {
      SCOPED_TRACE(std::string(row.name) + ", " + PathName(path));
      FreshPlatform(true);
      const std::uint64_t copied_at = PasteSentAt(path, true) - kBeforePasteWaitMs - kCopyQuietMs;
      sim::At(row.after_the_copy ? copied_at + 1 : 0,
              [row] { sim::ClipboardViewerHolds(row.hold_ms, row.read_after_ms); });
      ArrangeEditor(path, {.paste_read_after_ms = 20});
      const std::uint64_t took = TimedCycle();
      const std::uint64_t paste_sent = PasteSentAt(path, true) + row.paste_later_ms;
      EXPECT_EQ(ChordSentAt(kKeyV), paste_sent);
      EXPECT_EQ(took, paste_sent + kAfterPasteWaitMs) << "the wait after Ctrl+V ran out";
      EXPECT_EQ(sim::EditorText(), kConverted) << "the application pasted something else";
      EXPECT_EQ(sim::EditorPasteCount(), 1);
      EXPECT_EQ(sim::ClipboardText(), u"before");
      EXPECT_GE(sim::ClipboardViewerReads(), row.after_the_copy ? 1 : 2)
          << "the viewer read the placement (and the copy)";
      sim::AdvanceTo(sim::Now() + 1000);
      StopClipboardOwner();
    }
  }
}

// The owner window listens only while a cycle runs: a change made afterwards reaches it
// no more.
TEST_F(WaitsSeenDone, OwnerWindowListensOnlyWhileACycleRuns) {
  FreshPlatform(true);
  ArrangeEditor(Path::Selection);
  ConvertSelection();
  const HWND owner = ClipboardOwnerWindow();
  auto updates_to_owner = [owner] {
    int count = 0;
    for (const sim::DeliveredMessage& delivered : sim::DeliveredMessages())
      if (delivered.window == owner && delivered.message == WM_CLIPBOARDUPDATE) ++count;
    return count;
  };
  const int during = updates_to_owner();
  EXPECT_GE(during, 1) << "the owner window heard nothing of the application's copy";
  sim::AdvanceTo(sim::Now() + 100);
  sim::OtherProgramSetsClipboardText(u"later");
  sim::AdvanceTo(sim::Now() + 100);
  EXPECT_EQ(updates_to_owner(), during) << "the owner window still listens after the cycle";
  EXPECT_FALSE(ClipboardListening());
  StopClipboardOwner();
}

// The error beeps the cycle sounded.
int ErrorBeeps() {
  return static_cast<int>(
      std::count_if(sim::Beeps().begin(), sim::Beeps().end(),
                    [](const sim::Beep& beep) { return beep.type == MB_ICONHAND; }));
}

// The clock run on well past every watch and bound, then the owner stopped.
void SettleAndStopOwner() {
  sim::AdvanceTo(sim::Now() + 5000);
  StopClipboardOwner();
}

// A browser page copies in its renderer while its window answers at once: the copy lands
// 130 or 250 ms after the editor takes up Ctrl+C, past the copy's wait, and each of the
// cycle's Ctrl+C is answered so. No late copy is pasted, none is left on the clipboard:
// the user's clipboard is back once the last of them has landed (the watch after the
// restore puts it back over each).
TEST_F(WaitsSeenDone, LateCopiesNeverStayOnTheClipboard) {
  for (const std::uint64_t late_ms : {std::uint64_t{130}, std::uint64_t{250}}) {
    for (const Path path : {Path::Selection, Path::PreviousWord}) {
      SCOPED_TRACE(std::string(PathName(path)) + ", the copy landing " + std::to_string(late_ms) +
                   " ms after the editor takes up Ctrl+C");
      FreshPlatform(true);
      ArrangeEditor(path, {.copy_lands_after_ms = late_ms, .copies_with_window = true});
      ConvertSelection();
      sim::AdvanceTo(sim::Now() + 3000);
      EXPECT_EQ(sim::ClipboardText(), u"before") << "a late copy was left on the clipboard";
      // A late copy landing inside a later round's wait cannot be told from that round's
      // copy: the word may be converted, but nothing else is pasted.
      const std::u16string text = sim::EditorText();
      EXPECT_TRUE(text == kUnconverted || text == kConverted)
          << "a late copy was pasted: " << sim::EditorPasteCount() << " pastes";
      SettleAndStopOwner();
    }
  }
}

// A password manager empties the clipboard (another program's window, in another
// process) 5 ms after the cycle's Ctrl+C, the user's clipboard holding a password with
// its marks. That change is newer than the user's clipboard: it stays, the password stays
// gone, nothing is converted or pasted, and the error beep sounds.
TEST_F(WaitsSeenDone, AnotherProgramsChangeDuringTheCopyEndsTheCycle) {
  for (const Path path : {Path::Selection, Path::PreviousWord}) {
    SCOPED_TRACE(PathName(path));
    sim::Reset();
    sim::OtherProgramSetsClipboard(
        {sim::TextItem(u"hunter2"),
         sim::RegisteredItem(u"ExcludeClipboardContentFromMonitorProcessing", {0})});
    ASSERT_TRUE(StartClipboardOwner());
    ArrangeEditor(path);
    sim::At(kKeyReleaseWaitMs + 5, [] { sim::OtherProgramSetsClipboardAsOwner({}); });
    ConvertSelection();
    sim::AdvanceTo(sim::Now() + 3000);
    EXPECT_NE(sim::ClipboardText(), u"hunter2") << "the emptied password came back";
    // On the selection's path the editor's copy lands after the emptying, and stays.
    if (path == Path::PreviousWord) {
      EXPECT_TRUE(sim::ClipboardFormats().empty()) << "the manager's emptying was undone";
    }
    EXPECT_EQ(sim::EditorPasteCount(), 0) << "a paste went out after another program's change";
    EXPECT_EQ(sim::EditorText(), kUnconverted);
    EXPECT_EQ(sim::EditorSelectionStart(), path == Path::Selection ? 7u : 11u)
        << "the cycle's own selection was left";
    EXPECT_EQ(ErrorBeeps(), 1) << "no error beep for the cycle that gave up";
    SettleAndStopOwner();
  }
}

// The same emptying while the application has yet to read its paste (it reads 100 ms
// after it takes up Ctrl+V): the paste has gone out, and the emptying stays all the same.
TEST_F(WaitsSeenDone, AnotherProgramsChangeAfterThePasteStays) {
  FreshPlatform(true);
  ArrangeEditor(Path::Selection, {.paste_read_after_ms = 100});
  sim::At(PasteSentAt(Path::Selection, true) + 20,
          [] { sim::OtherProgramSetsClipboardAsOwner({}); });
  ConvertSelection();
  sim::AdvanceTo(sim::Now() + 3000);
  EXPECT_TRUE(sim::ClipboardFormats().empty()) << "the emptying after the paste was undone";
  EXPECT_EQ(ErrorBeeps(), 0) << "an error beep for a cycle that pasted";
  SettleAndStopOwner();
}

// A program that mirrors the clipboard (its own window, in another process) reads the
// converted text 70 ms after it was placed, before the application, whose paste reads
// 20 ms after it takes up Ctrl+V. That read is not the application's: the text stays on
// offer for it, and the restore follows the application's read at once.
TEST_F(WaitsSeenDone, AnotherProgramsReadDoesNotEndThePastesWait) {
  for (const Path path : {Path::Selection, Path::PreviousWord}) {
    SCOPED_TRACE(PathName(path));
    FreshPlatform(true);
    ArrangeEditor(path, {.paste_read_after_ms = 20});
    const std::uint64_t placed_at = PasteSentAt(path, true) - kBeforePasteWaitMs;
    std::optional<std::u16string> mirrored;
    sim::At(placed_at + 70, [&mirrored] {
      mirrored = sim::OtherProgramReadsClipboardText(sim::OtherProgramOwnerWindow());
    });
    const std::uint64_t took = TimedCycle();
    const std::uint64_t read_at = PasteSentAt(path, true) + kEditorAnswersMs + 20;
    EXPECT_EQ(took, read_at) << "the restore came before or long after the application's read";
    EXPECT_EQ(sim::EditorText(), kConverted);
    EXPECT_EQ(sim::ClipboardText(), u"before");
    EXPECT_NE(mirrored, std::optional<std::u16string>(u"שלום")) << "the mirror got the text";
    SettleAndStopOwner();
  }
}

// Another program's or the application's change in the 60 ms before Ctrl+V (a copy
// landing late) takes the placement: no paste goes out, and the user's clipboard comes
// back over what the application copied.
TEST_F(WaitsSeenDone, PlacementTakenBeforeCtrlVSendsNoPaste) {
  FreshPlatform(true);
  ArrangeEditor(Path::Selection);
  const std::uint64_t placed_at = PasteSentAt(Path::Selection, true) - kBeforePasteWaitMs;
  sim::At(placed_at + 30, [] { sim::OtherProgramSetsClipboardText(u"I said a late copy"); });
  ConvertSelection();
  sim::AdvanceTo(sim::Now() + 3000);
  EXPECT_EQ(sim::EditorPasteCount(), 0) << "Ctrl+V went out over what took the placement";
  EXPECT_EQ(sim::EditorText(), kUnconverted);
  EXPECT_EQ(sim::ClipboardText(), u"before");
  SettleAndStopOwner();
}

// Every copy the cycle asks for comes only after the cycle has ended (the editor's
// renderer is 700 ms late): each is a late answer, and the user's clipboard is put back
// over it, unless the user has given input since the cycle's last key (the mouse moved),
// which ends the watch and leaves the clipboard alone. The owner's thread may take up the
// watch only after the cycle has stopped listening (it was busy, as a loaded machine's
// thread is): the watch goes on hearing the changes all the same.
TEST_F(WaitsSeenDone, LateAnswerAfterTheRestoreIsReplacedUnlessTheUserMovedOn) {
  struct Row {
    const char* name;
    bool user_input;
    bool owner_takes_watch_late;
  };
  const Row rows[] = {
      {"no input since", false, false},
      {"the user moves the mouse after the cycle", true, false},
      {"no input since, the owner's thread busy as the watch is handed over", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshPlatform(true);
    ArrangeEditor(Path::Selection, {.copy_lands_after_ms = 700, .copies_with_window = true});
    // Nothing reaches the owner's thread from its start of listening to the restore: the
    // watch handed over is the next message it takes, after the stop of listening.
    if (row.owner_takes_watch_late)
      sim::At(kKeyReleaseWaitMs + 1, [] { sim::ThreadsAreBusyFor(50); });
    ConvertSelection();
    const std::uint64_t ended = sim::Now();
    ASSERT_LT(ended + 50, kKeyReleaseWaitMs + kEditorAnswersMs + 700)
        << "a copy landed in the cycle, or while the owner's thread was busy";
    if (row.user_input) sim::At(ended + 1, [] { sim::UserMovesMouse(); });
    sim::AdvanceTo(ended + 3000);
    if (row.user_input) {
      EXPECT_NE(sim::ClipboardText(), u"before") << "the watch went on past the user's input";
    } else {
      EXPECT_EQ(sim::ClipboardText(), u"before")
          << "a late answer stayed on the clipboard: the watch did not hear it";
    }
    EXPECT_EQ(sim::EditorPasteCount(), 0);
    SettleAndStopOwner();
  }
}

// The application renders its copy on request and takes 3 s to do so: the reader is left
// behind. Once it is back, nothing having changed the clipboard since the application's
// copy, the user's clipboard is put back.
TEST_F(WaitsSeenDone, ReaderLeftBehindOnTheApplicationsCopyPutsTheClipboardBack) {
  FreshPlatform(true);
  ArrangeEditor(Path::Selection);
  sim::At(kKeyReleaseWaitMs + kEditorAnswersMs + 1,
          [] { sim::OtherProgramRendersOnRequest(CF_UNICODETEXT, 3000); });
  ConvertSelection();
  EXPECT_EQ(sim::EditorPasteCount(), 0);
  sim::AdvanceTo(sim::Now() + 5000);
  EXPECT_FALSE(ClipboardReaderLeftBehind()) << "the reader never came back";
  EXPECT_EQ(sim::ClipboardText(), u"before") << "the application's copy was left for good";
  SettleAndStopOwner();
}

// The owner's thread takes up the start of listening only after the start has given up
// waiting for it and the stop has come: it listens no more all the same, so that a later
// cycle whose start also times out does not take the owner for listening.
TEST_F(WaitsSeenDone, LateStartOfListeningEndsAtTheStop) {
  FreshPlatform(true);
  sim::ThreadsAreBusyFor(300);
  EXPECT_FALSE(StartClipboardListening(0)) << "the busy owner's thread answered the start";
  StopClipboardListening();
  sim::AdvanceTo(sim::Now() + 1000);
  EXPECT_FALSE(ClipboardListening()) << "listening stayed set after the stop";
  StopClipboardOwner();
}

}  // namespace
