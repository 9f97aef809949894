// Two kinds of real programs that the plain cycle gets wrong: editors that copy the
// caret's whole line on Ctrl+C with nothing selected (and mark that copy), and terminals
// that the console classes do not cover.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "platform/sim/sim_shell_control.h"
#include "support/privacy_marks.h"
#include "support/sim_fixture.h"
#include "support/terminal_outcome.h"

namespace {

using LineCopyAndTerminals = SimulatedPlatform;

constexpr auto kMarkedLine = sim::CopyBehaviour::MarkedLine;

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (const char16_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  return narrow;
}

std::vector<UINT> FormatsOf(const sim::ClipboardChange& change) {
  std::vector<UINT> formats;
  for (const sim::ClipboardItem& item : change.items) formats.push_back(item.format);
  return formats;
}

// The editor's changes of the clipboard that carried a line-copy mark.
int MarkedCopies() {
  const UINT marks[] = {
      sim::RegisteredClipboardFormat(u"MSDEVLineSelect"),
      sim::RegisteredClipboardFormat(u"VisualStudioEditorOperationsLineCutCopyClipboardTag")};
  int marked = 0;
  for (const sim::ClipboardChange& change : sim::ClipboardChanges()) {
    const std::vector<UINT> formats = FormatsOf(change);
    if (std::any_of(std::begin(marks), std::end(marks), [&](UINT mark) {
          return mark != 0 && std::find(formats.begin(), formats.end(), mark) != formats.end();
        }))
      ++marked;
  }
  return marked;
}

// An editor that copies its line, with both marks, when nothing is selected: the
// previous word is still what gets converted, and the user's text comes back in every
// case.
TEST_F(LineCopyAndTerminals, AnEditorsMarkedLineCopyIsNotTakenForTheSelection) {
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t anchor, caret;
    bool user_text;  // the clipboard held the user's text "before"
    std::uint64_t duration;
    std::u16string editor_after;
    int pastes;
    int marked_copies;  // the editor's copies that carried the marks
  };
  const Case cases[] = {
      {"previous word, after the editor copied its line", u"this is akuo", 12, 12, true, 500,
       u"this is שלום", 1, 1},
      {"a Hebrew word, the same way", u"זה יקךךם", 8, 8, true, 500, u"זה hello", 1, 1},
      {"a selection, which the editor copies unmarked", u"this is akuo", 8, 12, true, 340,
       u"this is שלום", 1, 0},
      // Ctrl+Shift+Left at the start of the line selects nothing: the second Ctrl+C copies
      // the line again, marked. Then Ctrl+Shift+Right selects the word after the caret, and
      // three rounds more tell that it is after the caret: nothing is pasted.
      {"the second copy marked too", u"akuo", 0, 0, true, 760, u"akuo", 0, 2},
      {"the second copy marked too, no text before", u"akuo", 0, 0, false, 760, u"akuo", 0, 2},
      {"previous word, no text before", u"this is akuo", 12, 12, false, 500, u"this is שלום", 1, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sim::Reset();
    if (test.user_text) sim::OtherProgramSetsClipboardText(u"before");
    sim::SetEditor(test.text, test.anchor, test.caret, {.copy = kMarkedLine});
    const std::uint64_t start = sim::Now();
    ConvertSelection();
    const std::uint64_t elapsed = sim::Now() - start;
    sim::AdvanceTo(sim::Now() + 1000);
    std::uint64_t waits = 0;
    for (const std::uint64_t wait : sim::SleepDurations()) waits += wait;
    EXPECT_EQ(waits, test.duration) << "the cycle's fixed waits";
    EXPECT_EQ(elapsed, test.duration) << "no clipboard step waited beyond them";
    EXPECT_EQ(sim::EditorText(), test.editor_after);
    EXPECT_EQ(sim::EditorPasteCount(), test.pastes);
    EXPECT_EQ(MarkedCopies(), test.marked_copies);
    if (test.user_text) {
      EXPECT_EQ(sim::ClipboardText(), u"before") << "the user's text is back";
      EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks());
    } else {
      EXPECT_EQ(sim::ClipboardText(), std::nullopt) << "the editor's line is left there";
      EXPECT_TRUE(sim::ClipboardFormats().empty());
    }
  }
}

// Terminals, by their window class or by their executable: one beep, no keystroke, the
// clipboard never opened. Near-misses, and a process that cannot be looked into, are
// ordinary programs and get the conversion.
TEST_F(LineCopyAndTerminals, TerminalsAreToldByClassOrByExecutable) {
  const std::u16string kOrdinaryImage = u"C:\\Program Files\\Editor\\editor.exe";
  struct Case {
    std::u16string window_class;
    std::u16string image;
    sim::ProcessAccess access;
    bool terminal;
  };
  const std::u16string kLongFolder = u"C:\\" + std::u16string(1100, u'd') + u"\\";
  const Case cases[] = {
      // The classes that only these programs register.
      {u"PuTTY", kOrdinaryImage, sim::ProcessAccess::Readable, true},
      {u"PuTTYtel", kOrdinaryImage, sim::ProcessAccess::Readable, true},
      {u"pterm", kOrdinaryImage, sim::ProcessAccess::Readable, true},
      {u"KiTTY", kOrdinaryImage, sim::ProcessAccess::Readable, true},
      {u"mintty", kOrdinaryImage, sim::ProcessAccess::Readable, true},
      {u"VirtualConsoleClass", kOrdinaryImage, sim::ProcessAccess::Readable, true},
      {u"org.wezfurlong.wezterm", kOrdinaryImage, sim::ProcessAccess::Readable, true},
      // The executables, behind a class that tells nothing, in any letter case.
      {u"Window Class", u"C:\\Program Files\\Git\\usr\\bin\\mintty.exe",
       sim::ProcessAccess::Readable, true},
      {u"Window Class", u"C:\\Program Files\\PuTTY\\putty.exe", sim::ProcessAccess::Readable, true},
      {u"Window Class", u"C:\\Tools\\kitty.exe", sim::ProcessAccess::Readable, true},
      {u"Window Class", u"C:\\Program Files\\WezTerm\\wezterm-gui.exe",
       sim::ProcessAccess::Readable, true},
      {u"Window Class", u"C:\\Program Files\\Alacritty\\alacritty.exe",
       sim::ProcessAccess::Readable, true},
      {u"Chrome_WidgetWin_1", u"C:\\Users\\u\\AppData\\Local\\Programs\\Tabby\\Tabby.exe",
       sim::ProcessAccess::Readable, true},
      {u"Chrome_WidgetWin_1", u"C:\\Users\\u\\AppData\\Local\\Programs\\Hyper\\Hyper.exe",
       sim::ProcessAccess::Readable, true},
      {u"Window Class", u"C:\\PROGRAM FILES\\PUTTY\\PUTTY.EXE", sim::ProcessAccess::Readable, true},
      {u"mintty-custom", u"C:\\msys64\\usr\\bin\\MinTTY.exe", sim::ProcessAccess::Readable, true},
      // Near-misses.
      {u"PuTTYX", kOrdinaryImage, sim::ProcessAccess::Readable, false},
      {u"mintty2", kOrdinaryImage, sim::ProcessAccess::Readable, false},
      {u"Window Class", u"C:\\Tools\\putty.exe.bak", sim::ProcessAccess::Readable, false},
      {u"Window Class", u"C:\\Tools\\putty.exe\\editor.exe", sim::ProcessAccess::Readable, false},
      {u"Window Class", u"C:\\Tools\\myputty.exe", sim::ProcessAccess::Readable, false},
      {u"Chrome_WidgetWin_1", u"C:\\Program Files\\Google\\Chrome\\chrome.exe",
       sim::ProcessAccess::Readable, false},
      // A process whose executable cannot be read is an ordinary program's, whatever it
      // runs; one that cannot even be opened for a query (the system's, another user's)
      // takes no keys from Nuvrel, which sends none there, as for a terminal.
      {u"Window Class", u"C:\\Program Files\\PuTTY\\putty.exe", sim::ProcessAccess::CannotOpen,
       true},
      {u"Window Class", u"C:\\Program Files\\PuTTY\\putty.exe", sim::ProcessAccess::CannotRead,
       false},
      // A path longer than the program reads is not read, nor read past.
      {u"Window Class", kLongFolder + u"putty.exe", sim::ProcessAccess::Readable, false},
  };
  for (const Case& test : cases) {
    for (const bool caret_only : {false, true}) {
      const char* access = test.access == sim::ProcessAccess::Readable     ? "readable"
                           : test.access == sim::ProcessAccess::CannotOpen ? "cannot be opened"
                                                                           : "cannot be read";
      SCOPED_TRACE("class \"" + Narrow(test.window_class) + "\", executable \"" +
                   Narrow(test.image.substr(0, 80)) + "\" (" + access + "), " +
                   (caret_only ? "caret behind the word" : "selection"));
      sim::Reset();
      sim::OtherProgramSetsClipboardText(u"before");
      caret_only ? sim::SetEditor(u"I said akuo", 11, 11) : sim::SetEditor(u"I said akuo", 7, 11);
      sim::SetEditorWindowClass(test.window_class);
      sim::SetEditorProcess(test.image, test.access);
      const DWORD sequence = sim::ClipboardSequence();
      const std::uint64_t start = sim::Now();
      ConvertSelection();
      const std::uint64_t elapsed = sim::Now() - start;
      sim::AdvanceTo(sim::Now() + 1000);
      EXPECT_EQ(sim::Beeps().size(), 1u);
      EXPECT_EQ(sim::OpenProcessHandles(), 0u) << "the process handle was left open";
      ExpectTerminalOutcome(test.terminal, caret_only, elapsed, sequence);
    }
  }
}

// The executable is asked for with the least access that answers it (which a program may
// get even for an elevated process), and only when the class has not told already.
TEST_F(LineCopyAndTerminals, TheExecutableIsAskedForWithLimitedAccessOnly) {
  sim::SetEditor(u"I said akuo", 7, 11);
  sim::SetEditorWindowClass(u"Window Class");
  ConvertSelection();
  // The process is opened for its integrity level too, with the same access.
  const std::string open = "OpenProcess 0x1000 " + std::to_string(sim::EditorProcessId());
  const auto opened = [] {
    return std::count_if(sim::Trace().begin(), sim::Trace().end(),
                         [](const std::string& call) { return call.starts_with("OpenProcess "); });
  };
  EXPECT_EQ(std::count(sim::Trace().begin(), sim::Trace().end(), open), opened())
      << "expected only " << open;
  EXPECT_EQ(std::count(sim::Trace().begin(), sim::Trace().end(), "QueryFullProcessImageNameW"), 1);

  sim::Reset();
  sim::SetEditor(u"I said akuo", 7, 11);
  sim::SetEditorWindowClass(u"PuTTY");
  ConvertSelection();
  EXPECT_EQ(std::count(sim::Trace().begin(), sim::Trace().end(), "QueryFullProcessImageNameW"), 0)
      << "the class alone tells a terminal";
}

}  // namespace
