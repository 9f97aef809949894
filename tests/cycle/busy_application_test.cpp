// The conversion and its application: an application busy inside its copy or paste is
// waited for (up to two seconds after each), a hung one does not hold the cycle for
// long, and once another window is in front (a chat, a notification) no key goes out
// and the user's clipboard text comes back.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "support/cycle_paths.h"
#include "support/privacy_marks.h"
#include "support/sim_fixture.h"

namespace {

using BusyApplication = SimulatedPlatform;

void UserClipboard() { sim::OtherProgramSetsClipboardText(u"before"); }

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  return narrow;
}

std::string Shown(const std::optional<std::u16string>& text) {
  if (!text) return "no text";
  std::string shown(1, '"');
  shown += Narrow(*text);
  shown += '"';
  return shown;
}

// The editor acts on Ctrl+C or Ctrl+V `late_ms` later than usual, its thread busy all
// that time (an Edit control that saves or checks the spelling inside WM_COPY or
// WM_PASTE). The cycle waits for it, so the outcome is the prompt one; only the duration
// grows, by what the lateness exceeds the fixed wait after the key (120 ms, and the
// editor's own 10 ms), on the previous-word path twice for a copy (both Ctrl+C are slow).
TEST_F(BusyApplication, LateCopyOrPasteIsWaitedForOnBothPaths) {
  struct Row {
    std::uint64_t late_ms;
    // The cycle's duration: selection path with a late copy, a late paste; previous-word
    // path with a late copy, a late paste.
    std::uint64_t selection_copy, selection_paste, word_copy, word_paste;
  };
  const Row rows[] = {
      {0, 340, 340, 500, 500},    {60, 340, 340, 500, 500},       {200, 430, 430, 680, 590},
      {600, 830, 830, 1480, 990}, {1500, 1730, 1730, 3280, 1890},
  };
  for (const Row& row : rows) {
    for (const Path path : {Path::Selection, Path::PreviousWord}) {
      for (const WORD key : {WORD{'C'}, WORD{'V'}}) {
        SCOPED_TRACE(std::string(PathName(path)) + ", Ctrl+" + static_cast<char>(key) + " " +
                     std::to_string(row.late_ms) + " ms late");
        sim::Reset();
        UserClipboard();
        ArrangeEditor(path, {.busy_key = key, .busy_ms = row.late_ms});
        const std::uint64_t expected = path == Path::Selection
                                           ? (key == 'C' ? row.selection_copy : row.selection_paste)
                                           : (key == 'C' ? row.word_copy : row.word_paste);
        EXPECT_EQ(TimedCycle(), expected);
        EXPECT_EQ(sim::ClipboardText(), u"before") << "the clipboard text when the cycle ended";
        EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks());
        sim::AdvanceTo(sim::Now() + 5000);
        EXPECT_EQ(sim::EditorText(), kConverted) << "after every late reaction has landed";
        EXPECT_EQ(sim::EditorPasteCount(), 1);
        EXPECT_EQ(sim::ClipboardText(), u"before") << "after every late reaction has landed";
      }
    }
  }
}

// Beyond the two-second wait, and an application busy before it even reads the key: the
// cycle goes on after its bound, and what the user then gets is said in each row.
TEST_F(BusyApplication, BeyondTheWaitTheOutcomeIsTheOneEachRowStates) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::uint64_t duration;
    std::u16string editor_after;
    std::optional<std::u16string> clipboard_after;
  };
  const Row rows[] = {
      // The first attempt gives up after 120 + 2000 ms and the word's round begins
      // (Ctrl+Shift+Left, Shift+Left); its copy waits out the editor's first, late copy
      // of the selection and takes that ("akuo", no start of a word in it). An application
      // that did not answer gets no further round: the selection collapses and the user's
      // clipboard comes back. The round's own Ctrl+C lands 3 s later still, after the
      // cycle: the clipboard then holds the space that the editor had selected by then,
      // and the text is as it was.
      {"copy 3 s late on the selection path",
       [] { ArrangeEditor(Path::Selection, {.busy_key = 'C', .busy_ms = 3000}); }, 3050,
       u"I said akuo", u" "},
      // The restore comes 120 + 2000 ms after Ctrl+V, before the paste: the editor pastes
      // the user's own text over the selection (Ctrl+Z undoes it).
      {"paste 3 s late on the selection path",
       [] { ArrangeEditor(Path::Selection, {.busy_key = 'V', .busy_ms = 3000}); }, 2340,
       u"I said before", u"before"},
      {"paste 3 s late on the previous-word path",
       [] { ArrangeEditor(Path::PreviousWord, {.busy_key = 'V', .busy_ms = 3000}); }, 2500,
       u"I said before", u"before"},
      // Busy with something else (an autosave) from just before Ctrl+V until 300 ms later:
      // the answer to the cycle's message overtakes the queued key, so the restore again
      // comes before the paste. Not covered, as on Windows.
      {"busy before it reads Ctrl+V",
       [] {
         ArrangeEditor(Path::Selection);
         sim::At(215, [] { sim::EditorBusyFor(300); });
       },
       515, u"I said before", u"before"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Reset();
    UserClipboard();
    row.arrange();
    EXPECT_EQ(TimedCycle(), row.duration);
    sim::AdvanceTo(sim::Now() + 10000);
    EXPECT_EQ(sim::EditorText(), row.editor_after)
        << "the editor holds \"" << Narrow(sim::EditorText()) << "\"";
    EXPECT_EQ(sim::ClipboardText(), row.clipboard_after)
        << "the clipboard holds " << Shown(sim::ClipboardText());
  }
}

// An application that never comes back to its message loop: the cycle gives up on it
// after two seconds per wait, or at once when the system already takes it for hung
// (five seconds out of its loop), and leaves the user's clipboard text in place.
TEST_F(BusyApplication, HungApplicationHoldsTheCycleNoLongerThanItsBound) {
  struct Row {
    const char* name;
    Path path;
    std::function<void()> arrange;
    std::uint64_t duration;
    std::u16string editor_after;
    bool restored;  // the clipboard was replaced and put back (marked), or left alone
  };
  const Row rows[] = {
      // Two copy attempts, each 120 ms and the whole 2 s wait; nothing is copied.
      {"hangs on Ctrl+C", Path::Selection,
       [] { ArrangeEditor(Path::Selection, {.busy_key = 'C', .busy_ms = sim::kNever}); }, 4320,
       kUnconverted, false},
      {"hangs on Ctrl+C, previous word", Path::PreviousWord,
       [] { ArrangeEditor(Path::PreviousWord, {.busy_key = 'C', .busy_ms = sim::kNever}); }, 4320,
       kUnconverted, false},
      {"hangs on Ctrl+V", Path::Selection,
       [] { ArrangeEditor(Path::Selection, {.busy_key = 'V', .busy_ms = sim::kNever}); }, 2340,
       kUnconverted, true},
      // Hung for six seconds before the hotkey: no wait at all.
      {"hung long before the hotkey", Path::Selection,
       [] {
         ArrangeEditor(Path::Selection);
         sim::EditorBusyFor(sim::kNever);
         sim::AdvanceTo(6000);
       },
       320, kUnconverted, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Reset();
    UserClipboard();
    row.arrange();
    EXPECT_EQ(TimedCycle(), row.duration);
    EXPECT_LE(row.duration, 40u + 2 * (120u + 40u + 2000u)) << "the cycle's bound";
    EXPECT_EQ(sim::EditorText(), row.editor_after);
    EXPECT_EQ(sim::ClipboardText(), u"before");
    EXPECT_EQ(sim::ClipboardFormats(),
              row.restored ? TextAndMarks() : std::vector<UINT>{CF_UNICODETEXT});
  }
}

// Another window comes to the front (or none is in front) just before one of the
// cycle's keystrokes: that keystroke and every later one stay unsent, nothing reaches
// the other window, and the clipboard holds the user's text (put back when the
// converted text was already on it, untouched otherwise).
TEST_F(BusyApplication, WindowComingToTheFrontGetsNoKey) {
  struct Row {
    const char* name;
    Path path;
    std::uint64_t change_at;   // 10 ms before the keystroke
    std::size_t batches_sent;  // the key-up batch and the chords before the change
    std::uint64_t duration;
    bool restored;
  };
  // Keystrokes: the selection path sends Ctrl+C at 40 and Ctrl+V at 220; the
  // previous-word path Ctrl+C at 40, Ctrl+Shift+Left with Shift+Left at 160, Ctrl+C at
  // 200, Shift+Right at 320, Ctrl+V at 380.
  const Row rows[] = {
      {"before Ctrl+C", Path::Selection, 30, 1, 40, false},
      {"before Ctrl+V", Path::Selection, 210, 2, 220, true},
      {"during the copy wait, 100 ms after the hotkey", Path::Selection, 100, 2, 220, true},
      {"before the first Ctrl+C", Path::PreviousWord, 30, 1, 40, false},
      {"before Ctrl+Shift+Left", Path::PreviousWord, 150, 2, 160, false},
      {"before the second Ctrl+C", Path::PreviousWord, 190, 3, 200, false},
      {"before Shift+Right", Path::PreviousWord, 310, 4, 320, true},
      {"before Ctrl+V", Path::PreviousWord, 370, 5, 380, true},
  };
  for (const Row& row : rows) {
    for (const sim::Front front : {sim::Front::OtherApplication, sim::Front::Nobody}) {
      SCOPED_TRACE(std::string(PathName(row.path)) + ", " +
                   (front == sim::Front::Nobody ? "no window" : "another window") + " in front " +
                   row.name);
      sim::Reset();
      UserClipboard();
      ArrangeEditor(row.path);
      sim::FrontChangesAt(row.change_at, front);
      EXPECT_EQ(TimedCycle(), row.duration);
      EXPECT_EQ(sim::InputBatches().size(), row.batches_sent) << "key batches sent";
      EXPECT_EQ(sim::OtherApplicationKeyEvents(), 0) << "key events that reached the other window";
      EXPECT_EQ(sim::ClipboardText(), u"before");
      EXPECT_EQ(sim::ClipboardFormats(),
                row.restored ? TextAndMarks() : std::vector<UINT>{CF_UNICODETEXT});
      sim::AdvanceTo(sim::Now() + 1000);
      EXPECT_EQ(sim::EditorPasteCount(), 0);
      EXPECT_EQ(sim::EditorText(), kUnconverted);
    }
  }
}

// No window in front at the hotkey (Windows between two windows): there is nothing to
// stay with, so only the hotkey's own keys are let go.
TEST_F(BusyApplication, NoWindowInFrontAtTheHotkeyGetsNoChord) {
  UserClipboard();
  ArrangeEditor(Path::Selection);
  sim::SetFront(sim::Front::Nobody);
  EXPECT_EQ(TimedCycle(), 40u);
  EXPECT_EQ(sim::InputBatches().size(), 1u) << "the key-up batch alone";
  EXPECT_EQ(sim::ClipboardText(), u"before");
  EXPECT_EQ(sim::ClipboardFormats(), std::vector<UINT>{CF_UNICODETEXT});
  EXPECT_EQ(
      std::count(sim::Trace().begin(), sim::Trace().end(), "SendMessageTimeoutW 0x0 0x2 2000"), 0);
}

}  // namespace
