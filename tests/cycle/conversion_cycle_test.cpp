#include "cycle/conversion_cycle.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using ConversionCycle = SimulatedPlatform;

constexpr std::uint64_t kLate = 130;  // lands after the 120 ms wait that follows a key

// "I said akuo" with "akuo" (typed on the wrong layout) selected.
void SelectedWord(sim::EditorConfig config = {}) { sim::SetEditor(u"I said akuo", 7, 11, config); }
// "I said akuo" with the caret right behind the word and nothing selected.
void CaretAfterWord(sim::EditorConfig config = {}) {
  sim::SetEditor(u"I said akuo", 11, 11, config);
}
void UserClipboard() { sim::OtherProgramSetsClipboardText(u"before"); }

// Another program takes the clipboard at `time_ms` and holds it open for `duration_ms`.
void OtherProgramHolds(std::uint64_t time_ms, std::uint64_t duration_ms) {
  sim::At(time_ms, [duration_ms] {
    if (!sim::OtherProgramHoldsClipboardFor(duration_ms))
      ADD_FAILURE() << "the other program could not take the clipboard at " << sim::Now();
  });
}

// The program's OpenClipboard fails from its `first` call on, `count` times in a row:
// the first attempt and every retry, while the patience lasts (1 s, every 10 ms).
void OpenClipboardFails(int first, int count = 101) {
  for (int ordinal = first; ordinal < first + count; ++ordinal)
    sim::FailCall(sim::Call::OpenClipboard, ordinal);
}

constexpr std::uint64_t kPatience = 1000;  // the longest a clipboard step waits for the clipboard

struct Scenario {
  const char* name;
  std::function<void()> arrange;
  std::uint64_t duration;
  std::u16string editor_after;
  std::optional<std::u16string> clipboard_after;  // nullopt: no Unicode text
  std::vector<UINT> formats_after;
};

const std::vector<UINT> kTextOnly = {CF_UNICODETEXT};

const Scenario kScenarios[] = {
    // The paths, each with its exact sum of waits.
    {"selection copied, converted and pasted", [] { UserClipboard(), SelectedWord(); }, 340,
     u"I said שלום", u"before", kTextOnly},
    {"previous word copied at the second attempt", [] { UserClipboard(), CaretAfterWord(); }, 500,
     u"I said שלום", u"before", kTextOnly},
    {"nothing to copy in an empty field", [] { UserClipboard(), sim::SetEditor(u"", 0, 0); }, 320,
     u"", u"before", kTextOnly},
    {"first attempt copied only a picture",
     [] { UserClipboard(), SelectedWord({.copy = sim::CopyBehaviour::PictureOnly}); }, 160,
     u"I said akuo", u"before", kTextOnly},
    {"second attempt copied but no memory to read it",
     [] { UserClipboard(), CaretAfterWord(), sim::FailCall(sim::Call::Malloc, 2); }, 320,
     u"I said akuo", u"before", kTextOnly},

    // Failures.
    {"keystrokes not delivered",
     [] { UserClipboard(), SelectedWord(), sim::FailEveryCall(sim::Call::SendInput, true); }, 320,
     u"I said akuo", u"before", kTextOnly},
    {"backup impossible: another program holds the clipboard beyond the patience",
     [] { UserClipboard(), SelectedWord(), OtherProgramHolds(39, kPatience + 5); },
     kPatience + 340,
     u"I said שלום",
     std::nullopt,
     {}},
    {"backup impossible: no memory",
     [] { UserClipboard(), SelectedWord(), sim::FailCall(sim::Call::Malloc, 1); },
     340,
     u"I said שלום",
     std::nullopt,
     {}},
    {"copy unreadable: no memory",
     [] { UserClipboard(), SelectedWord(), sim::FailCall(sim::Call::Malloc, 2); }, 160,
     u"I said akuo", u"before", kTextOnly},
    {"no memory for the converted text",
     [] { UserClipboard(), SelectedWord(), sim::FailCall(sim::Call::Malloc, 3); }, 160,
     u"I said akuo", u"before", kTextOnly},
    {"clipboard cannot be opened for the converted text: the copy is pasted back",
     [] { UserClipboard(), SelectedWord(), OpenClipboardFails(3); }, kPatience + 340,
     u"I said akuo", u"before", kTextOnly},
    {"converted text cannot be placed: nothing to paste",
     [] { UserClipboard(), SelectedWord(), sim::FailCall(sim::Call::GlobalAlloc, 1); }, 340,
     u"I said akuo", u"before", kTextOnly},
    {"clipboard cannot be opened for the restore",
     [] { UserClipboard(), SelectedWord(), OpenClipboardFails(4); }, kPatience + 340,
     u"I said שלום", u"שלום", kTextOnly},

    // Another program holding the clipboard for a moment: each step waits for it (every
    // 10 ms, up to a second) and the user's text comes back.
    {"held across the hotkey press: the backup waits for it",
     [] { UserClipboard(), SelectedWord(), OtherProgramHolds(0, 150); }, 110 + 340, u"I said שלום",
     u"before", kTextOnly},
    {"held when the copy is read: the reading waits for it",
     [] { UserClipboard(), SelectedWord(), OtherProgramHolds(159, 95); }, 100 + 340, u"I said שלום",
     u"before", kTextOnly},
    {"held when the converted text is placed, on the previous-word path",
     [] { UserClipboard(), CaretAfterWord(), OpenClipboardFails(3, 5); }, 50 + 500, u"I said שלום",
     u"before", kTextOnly},
    {"the application still pastes a long text when the restore begins",
     [] { UserClipboard(), SelectedWord({.paste_hold_ms = 165}); }, 400, u"I said שלום", u"before",
     kTextOnly},
    {"a hold that ends exactly when the patience does still lets the restore through",
     [] { UserClipboard(), SelectedWord(), OpenClipboardFails(4, 100); }, kPatience + 340,
     u"I said שלום", u"before", kTextOnly},

    // What the clipboard held before.
    {"empty clipboard is empty again",
     [] { SelectedWord(); },
     340,
     u"I said שלום",
     std::nullopt,
     {}},
    {"picture only: emptied after a copy",
     [] { sim::OtherProgramSetsClipboard({sim::PictureItem()}), SelectedWord(); },
     340,
     u"I said שלום",
     std::nullopt,
     {}},
    {"picture only: kept when nothing was copied",
     [] { sim::OtherProgramSetsClipboard({sim::PictureItem()}), sim::SetEditor(u"", 0, 0); },
     320,
     u"",
     std::nullopt,
     {CF_DIB}},
    {"text with other formats: only the text comes back",
     [] {
       sim::OtherProgramSetsClipboard({sim::TextItem(u"before"), sim::PictureItem()});
       SelectedWord();
     },
     340, u"I said שלום", u"before", kTextOnly},

    // What the application does.
    {"empty copy is pasted all the same",
     [] { UserClipboard(), sim::SetEditor(u"", 0, 0, {.copy = sim::CopyBehaviour::CurrentLine}); },
     340, u"", u"before", kTextOnly},
    {"nothing to convert: pasted unchanged",
     [] { UserClipboard(), sim::SetEditor(u"12 34", 0, 5); }, 340, u"12 34", u"before", kTextOnly},
    {"current line copied with nothing selected",
     [] { UserClipboard(), CaretAfterWord({.copy = sim::CopyBehaviour::CurrentLine}); }, 340,
     u"I said akuoן דשןג שלום", u"before", kTextOnly},
    {"copy lands after the wait: counts for neither attempt",
     [] { UserClipboard(), SelectedWord({.copy_delay_ms = kLate}); }, 320, u"I said akuo", u"akuo",
     kTextOnly},
    {"paste handled after the wait: the restored text is pasted",
     [] { UserClipboard(), SelectedWord({.paste_delay_ms = kLate}); }, 340, u"I said before",
     u"before", kTextOnly},
    {"another program changes the clipboard during the copy wait",
     [] {
       UserClipboard(), CaretAfterWord({.copy = sim::CopyBehaviour::Nothing});
       sim::At(100, [] { sim::OtherProgramSetsClipboardText(u"hi"); });
     },
     340, u"I said akuoין", u"before", kTextOnly},
    {"hotkey keys still held by the user are released first",
     [] {
       UserClipboard(), SelectedWord(), sim::UserHoldsKeys({VK_MENU, VK_SHIFT});
     },
     340, u"I said שלום", u"before", kTextOnly},
    {"Shift pressed before Alt: the Alt key-up opens no menu bar",
     [] {
       UserClipboard(), SelectedWord(), sim::UserHoldsKeys({VK_SHIFT, VK_MENU});
     },
     340, u"I said שלום", u"before", kTextOnly},
    {"hotkey made with the right Shift: Ctrl+C arrives without Shift",
     [] {
       UserClipboard(), SelectedWord(), sim::UserHoldsKeys({VK_RSHIFT, VK_LMENU});
     },
     340, u"I said שלום", u"before", kTextOnly},
    {"hotkey made with the right hand's keys, on the previous-word path",
     [] {
       UserClipboard(), CaretAfterWord(), sim::UserHoldsKeys({VK_RSHIFT, VK_RMENU});
     },
     500, u"I said שלום", u"before", kTextOnly},
    {"sequence number wrapping to 0 still counts as a change",
     [] { UserClipboard(), sim::SetClipboardSequence(0xFFFFFFFE), SelectedWord(); }, 340,
     u"I said שלום", u"before", kTextOnly},
};

TEST_F(ConversionCycle, Scenarios) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    sim::Reset();
    scenario.arrange();
    const std::uint64_t start = sim::Now();
    ConvertSelection();
    EXPECT_EQ(sim::Now() - start, scenario.duration);
    EXPECT_EQ(sim::Beeps().size(), 1u);
    EXPECT_FALSE(sim::ClipboardIsOpen());
    sim::AdvanceTo(sim::Now() + 1000);  // let late reactions of the application land
    EXPECT_EQ(sim::EditorText(), scenario.editor_after);
    EXPECT_EQ(sim::ClipboardText(), scenario.clipboard_after);
    EXPECT_EQ(sim::ClipboardFormats(), scenario.formats_after);
    EXPECT_LE(sim::PeakHeapBlocks(), heap_before_ + 3);
    EXPECT_EQ(sim::LiveHeapBlocks(), heap_before_);
    EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u);
  }
}

TEST_F(ConversionCycle, NothingCopiedLeavesTheClipboardAloneAndTheWordSelected) {
  UserClipboard();
  CaretAfterWord({.copy = sim::CopyBehaviour::Nothing});
  const DWORD sequence = sim::ClipboardSequence();
  ConvertSelection();
  EXPECT_EQ(sim::ClipboardSequence(), sequence);
  EXPECT_EQ(sim::EditorSelectionStart(), 7u);
  EXPECT_EQ(sim::EditorSelectionEnd(), 11u);
  EXPECT_EQ(sim::EditorPasteCount(), 0);
}

TEST_F(ConversionCycle, PreviousWordPathSendsItsBatchesAtTheirTimes) {
  UserClipboard();
  CaretAfterWord();
  ConvertSelection();
  struct Expected {
    std::uint64_t time;
    std::vector<WORD> keys;
  };
  const std::vector<Expected> expected = {
      {0, {0xE8, 0xE8, VK_LMENU, VK_RMENU, VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, 0x48}},
      {40, {VK_CONTROL, 0x43, 0x43, VK_CONTROL}},
      {160, {VK_CONTROL, VK_SHIFT, VK_LEFT, VK_LEFT, VK_SHIFT, VK_CONTROL}},
      {200, {VK_CONTROL, 0x43, 0x43, VK_CONTROL}},
      {380, {VK_CONTROL, 0x56, 0x56, VK_CONTROL}},
  };
  ASSERT_EQ(sim::InputBatches().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const sim::InputBatch& batch = sim::InputBatches()[i];
    EXPECT_EQ(batch.time, expected[i].time) << "batch " << i;
    std::vector<WORD> keys;
    for (const INPUT& event : batch.events) keys.push_back(event.ki.wVk);
    EXPECT_EQ(keys, expected[i].keys) << "batch " << i;
  }
  EXPECT_EQ(sim::SleepDurations(), (std::vector<std::uint64_t>{40, 120, 40, 120, 60, 120}));
}

TEST_F(ConversionCycle, SelectionPathMakesItsCallsInOrder) {
  UserClipboard();
  SelectedWord();
  const std::size_t first = sim::Trace().size();
  ConvertSelection();
  const std::vector<std::string> calls(sim::Trace().begin() + static_cast<std::ptrdiff_t>(first),
                                       sim::Trace().end());
  const std::vector<std::string> expected = {
      "MessageBeep 0", "SendInput 9", "Sleep 40",
      // backup of "before": 14 bytes
      "OpenClipboard", "GetClipboardData 13", "GlobalLock", "malloc 14 -> #1", "GlobalUnlock",
      "CloseClipboard",
      // first attempt
      "GetClipboardSequenceNumber", "SendInput 4", "Sleep 120", "GetClipboardSequenceNumber",
      // the copy "akuo" and the converted text
      "OpenClipboard", "GetClipboardData 13", "GlobalLock", "malloc 10 -> #2", "GlobalUnlock",
      "CloseClipboard", "malloc 10 -> #3",
      // paste
      "OpenClipboard", "EmptyClipboard", "GlobalAlloc 2 10", "GlobalLock", "GlobalUnlock",
      "SetClipboardData 13", "CloseClipboard", "Sleep 60", "SendInput 4", "Sleep 120", "free #3",
      "free #2",
      // restore
      "OpenClipboard", "EmptyClipboard", "GlobalAlloc 2 14", "GlobalLock", "GlobalUnlock",
      "SetClipboardData 13", "CloseClipboard", "free #1"};
  EXPECT_EQ(calls, expected);
}

}  // namespace
