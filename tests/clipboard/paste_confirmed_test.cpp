// The paste confirmed: with the clipboard owner window running, the converted text is
// rendered only when a program reads it, and the user's clipboard text comes back only
// once the application has read it (up to two seconds after Ctrl+V), even when it reads
// later from another thread or another process while its window answers at once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/clipboard_owner.h"
#include "cycle/conversion_cycle.h"
#include "support/cycle_paths.h"
#include "support/privacy_marks.h"
#include "support/sim_fixture.h"

namespace {

using PasteConfirmed = SimulatedPlatform;

// When the cycle sends Ctrl+V on each path, the owner running.
std::uint64_t PasteSentAt(Path path) { return PasteSentAt(path, true); }

// A fresh platform with the user's clipboard text and the owner's thread running.
void FreshPlatformWithOwner() {
  sim::Reset();
  sim::OtherProgramSetsClipboardText(u"before");
  ASSERT_TRUE(StartClipboardOwner()) << "the owner window could not be made";
}

int DeliveredOfKind(UINT message) {
  int count = 0;
  for (const sim::DeliveredMessage& delivered : sim::DeliveredMessages())
    if (delivered.message == message) ++count;
  return count;
}

// The editor's paste reads the clipboard `read_ms` after it takes up Ctrl+V (10 ms after
// the key), on another thread, its window answering at once. The restore waits for that
// read, up to 2 s after Ctrl+V: within the bound the conversion is pasted and the cycle
// ends at the read, at once or late; beyond it the cycle ends at the bound and the late
// read gets the user's text back, as before.
TEST_F(PasteConfirmed, RestoreComesRightAfterTheApplicationsReadOnBothPaths) {
  struct Row {
    std::uint64_t read_ms;
    bool in_time;
  };
  const Row rows[] = {{0, true}, {300, true}, {1200, true}, {2500, false}};
  for (const Row& row : rows) {
    for (const Path path : {Path::Selection, Path::PreviousWord}) {
      SCOPED_TRACE(std::string(PathName(path)) + ", read " + std::to_string(row.read_ms) +
                   " ms after Ctrl+V");
      FreshPlatformWithOwner();
      ArrangeEditor(path, {.paste_read_after_ms = row.read_ms});
      const std::uint64_t read_at = PasteSentAt(path) + 10 + row.read_ms;
      const std::uint64_t expected = row.in_time ? read_at : PasteSentAt(path) + 2000;
      EXPECT_EQ(TimedCycle(), expected) << "the cycle's duration, the restore at its end";
      EXPECT_EQ(sim::ClipboardText(), u"before");
      EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks());
      EXPECT_EQ(GetClipboardOwner(), ClipboardOwnerWindow())
          << "the restore opened the clipboard with the owner window";
      sim::AdvanceTo(sim::Now() + 3000);
      EXPECT_EQ(sim::EditorText(), row.in_time ? kConverted : u"I said before");
      EXPECT_EQ(DeliveredOfKind(WM_RENDERFORMAT), row.in_time ? 1 : 0);
      StopClipboardOwner();
      EXPECT_EQ(DeliveredOfKind(WM_RENDERALLFORMATS), 0) << "nothing was left to render";
    }
  }
}

// What the cycle does beside a reader it cannot wait for, or without the owner.
TEST_F(PasteConfirmed, WithoutAReadSinceCtrlVTheCycleGoesOnAsItsRowSays) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::uint64_t duration;
    std::u16string editor_after;
  };
  const Row rows[] = {
      // The viewer reads the converted text as soon as it is placed: that read is no
      // paste, and a later one cannot be seen, so the wait after Ctrl+V runs out.
      {"a viewer that reads every change, the application reading at once",
       [] {
         sim::ClipboardViewerHolds(0);
         ArrangeEditor(Path::Selection);
       },
       PasteSentAt(Path::Selection) + kAfterPasteWaitMs, kConverted},
      {"a viewer that reads every change, the application reading 300 ms late",
       [] {
         sim::ClipboardViewerHolds(0);
         ArrangeEditor(Path::Selection, {.paste_read_after_ms = 300});
       },
       PasteSentAt(Path::Selection) + kAfterPasteWaitMs, u"I said before"},
      // Ctrl+V does nothing: the whole 2 s bound, and the field is left as it was.
      {"a field that never reads",
       [] { ArrangeEditor(Path::Selection, {.paste_delay_ms = sim::kNever}); },
       PasteSentAt(Path::Selection) + 2000, kUnconverted},
      {"a field that never reads, previous word",
       [] { ArrangeEditor(Path::PreviousWord, {.paste_delay_ms = sim::kNever}); },
       PasteSentAt(Path::PreviousWord) + 2000, kUnconverted},
      // No owner window: the text is placed as data and the restore follows the clock.
      {"the owner not made",
       [] {
         StopClipboardOwner();
         sim::FailShellCall(sim::ShellCall::CreateWindowExW, true);
         EXPECT_FALSE(StartClipboardOwner());
         sim::FailShellCall(sim::ShellCall::CreateWindowExW, false);
         ArrangeEditor(Path::Selection, {.paste_read_after_ms = 300});
       },
       340, u"I said before"},
      {"the owner not made, the application reading at once",
       [] {
         StopClipboardOwner();
         sim::FailShellCall(sim::ShellCall::CreateWindowExW, true);
         EXPECT_FALSE(StartClipboardOwner());
         sim::FailShellCall(sim::ShellCall::CreateWindowExW, false);
         ArrangeEditor(Path::PreviousWord);
       },
       500, kConverted},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshPlatformWithOwner();
    row.arrange();
    EXPECT_EQ(TimedCycle(), row.duration);
    EXPECT_EQ(sim::ClipboardText(), u"before");
    EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks());
    sim::AdvanceTo(sim::Now() + 3000);
    EXPECT_EQ(sim::EditorText(), row.editor_after);
    StopClipboardOwner();
  }
}

// A restore that cannot open the clipboard (another program holds it beyond the
// restore's five seconds) leaves the converted text offered: a program that reads it
// later is served, and the text is wiped only when the owner hears that the clipboard
// is no longer its own.
TEST_F(PasteConfirmed, AfterAFailedRestoreTheTextIsServedUntilTheClipboardIsTakenFromIt) {
  FreshPlatformWithOwner();
  const std::size_t heap_before = sim::LiveHeapBlocks();
  ArrangeEditor(Path::Selection, {.paste_delay_ms = sim::kNever});
  const std::uint64_t bound = PasteSentAt(Path::Selection) + 2000;
  sim::At(bound - 10, [] { ASSERT_TRUE(sim::OtherProgramHoldsClipboardFor(5100)); });
  EXPECT_EQ(TimedCycle(), bound + 5000u) << "the 2 s bound, then the restore's patience";
  EXPECT_TRUE(sim::ClipboardFormatOffered(CF_UNICODETEXT)) << "the converted text is offered";
  EXPECT_EQ(sim::LiveHeapBlocks(), heap_before + 1) << "the converted text is kept";
  sim::AdvanceTo(sim::Now() + 200);
  EXPECT_EQ(sim::OtherProgramReadsClipboardText(), u"שלום") << "a late reader is served";
  EXPECT_EQ(DeliveredOfKind(WM_RENDERFORMAT), 1);
  EXPECT_EQ(sim::LiveHeapBlocks(), heap_before + 1) << "kept after the render too";
  EXPECT_EQ(DeliveredOfKind(WM_DESTROYCLIPBOARD), 0);
  sim::OtherProgramSetsClipboardText(u"next");
  EXPECT_EQ(DeliveredOfKind(WM_DESTROYCLIPBOARD), 1);
  EXPECT_EQ(sim::LiveHeapBlocks(), heap_before) << "wiped once the clipboard is taken";
  StopClipboardOwner();
  EXPECT_EQ(DeliveredOfKind(WM_RENDERALLFORMATS), 0) << "the owner had nothing left to render";
  EXPECT_EQ(sim::ClipboardText(), u"next");
}

// The owner destroyed while it still offers the text unrendered (a restore that failed,
// then Exit): WM_RENDERALLFORMATS places it as data, so the clipboard keeps it.
TEST_F(PasteConfirmed, OwnerGoingAwayRendersTheTextItStillOffers) {
  FreshPlatformWithOwner();
  const std::size_t heap_before = sim::LiveHeapBlocks();
  ArrangeEditor(Path::Selection, {.paste_delay_ms = sim::kNever});
  sim::At(PasteSentAt(Path::Selection) + 1990,
          [] { ASSERT_TRUE(sim::OtherProgramHoldsClipboardFor(5100)); });
  ConvertSelection();
  sim::AdvanceTo(sim::Now() + 200);
  ASSERT_TRUE(sim::ClipboardFormatOffered(CF_UNICODETEXT));
  StopClipboardOwner();
  EXPECT_EQ(DeliveredOfKind(WM_RENDERALLFORMATS), 1);
  EXPECT_FALSE(sim::ClipboardFormatOffered(CF_UNICODETEXT));
  EXPECT_EQ(sim::ClipboardText(), u"שלום");
  EXPECT_EQ(sim::LiveHeapBlocks(), heap_before) << "the text wiped once the owner is gone";
}

}  // namespace
