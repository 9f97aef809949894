#include "cycle/conversion_cycle.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/privacy_marks.h"
#include "support/sim_fixture.h"
#include "support/terminal_outcome.h"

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

// The program's OpenClipboard fails from its `first` call on, `count` times in a row. A
// step tries every 10 ms while its patience lasts: 101 tries in a second, 501 in the
// restore's five. On the selection path the program opens the clipboard for: 1 the
// backup, 2 the free-clipboard check before Ctrl+C, 3 reading the copy, 4 placing the
// converted text, 5 the check before Ctrl+V, 6 the restore; the previous-word path has
// one check more before its second Ctrl+C, so from 3 on each comes one later.
void OpenClipboardFails(int first, int count = 101) {
  for (int ordinal = first; ordinal < first + count; ++ordinal)
    sim::FailCall(sim::Call::OpenClipboard, ordinal);
}

constexpr std::uint64_t kPatience = 1000;         // a clipboard step's longest wait
constexpr std::uint64_t kRestorePatience = 5000;  // the restore's

struct Scenario {
  const char* name;
  std::function<void()> arrange;
  std::uint64_t duration;
  std::u16string editor_after;
  std::optional<std::u16string> clipboard_after;  // nullopt: no Unicode text
  enum class Formats {
    None,
    Text,
    TextAndMarks,
    // The converted text, which the restore could not replace.
    PlacedTextAndMarks,
    Picture,
    PictureAndMarks,
    TextPictureAndMarks
  } formats_after;
  // Keys the user still holds after the cycle, which then read down again.
  std::vector<WORD> held_after = {};
};

constexpr auto kTextAndMarks = Scenario::Formats::TextAndMarks;
constexpr auto kNoFormat = Scenario::Formats::None;
constexpr auto kTextOnly = Scenario::Formats::Text;  // the clipboard untouched since
constexpr auto kPicture = Scenario::Formats::Picture;
// The picture put back: its DIB and the DIBV5 that the system offered beside it.
constexpr auto kPictureAndMarks = Scenario::Formats::PictureAndMarks;
constexpr auto kTextPictureAndMarks = Scenario::Formats::TextPictureAndMarks;

std::vector<UINT> FormatsOf(Scenario::Formats formats) {
  switch (formats) {
    case Scenario::Formats::None:
      return {};
    case Scenario::Formats::Text:
      return {CF_UNICODETEXT};
    case Scenario::Formats::TextAndMarks:
      return TextAndMarks();
    case Scenario::Formats::PlacedTextAndMarks:
      return PlacedTextAndMarks();
    case Scenario::Formats::Picture:
      return {CF_DIB};
    case Scenario::Formats::PictureAndMarks:
    case Scenario::Formats::TextPictureAndMarks: {
      std::vector<UINT> list;
      if (formats == Scenario::Formats::TextPictureAndMarks) list.push_back(CF_UNICODETEXT);
      list.push_back(CF_DIB);
      list.push_back(CF_DIBV5);
      for (const char16_t* name : kPrivacyMarkNames)
        list.push_back(sim::RegisteredClipboardFormat(name));
      return list;
    }
  }
  return {};
}

const Scenario kScenarios[] = {
    // The paths, each with its exact sum of waits.
    {"selection copied, converted and pasted",
     [] {
       UserClipboard();
       SelectedWord();
     },
     340, u"I said שלום", u"before", kTextAndMarks},
    {"previous word copied at the second attempt",
     [] {
       UserClipboard();
       CaretAfterWord();
     },
     500, u"I said שלום", u"before", kTextAndMarks},
    {"nothing to copy in an empty field",
     [] {
       UserClipboard();
       sim::SetEditor(u"", 0, 0);
     },
     480, u"", u"before", kTextOnly},
    {"first attempt copied only a picture",
     [] {
       UserClipboard();
       SelectedWord({.copy = sim::CopyBehaviour::PictureOnly});
     },
     160, u"I said akuo", u"before", kTextAndMarks},
    {"second attempt copied but no memory to read it",
     [] {
       UserClipboard();
       CaretAfterWord();
       // the snapshot's list, the copy
       sim::FailCall(sim::Call::Malloc, 2);
     },
     320, u"I said akuo", u"before", kTextAndMarks},

    // Failures.
    {"keystrokes not delivered",
     [] {
       UserClipboard();
       SelectedWord();
       sim::FailEveryCall(sim::Call::SendInput, true);
     },
     // the release already counts as the application gone: no key, no clipboard change
     40, u"I said akuo", u"before", kTextOnly},
    // Windows inserts only part of a chord (SendInput's n-th call, counting the releases
    // that follow a short one): the application counts as gone, no further key goes
    // out, whatever the part pressed comes up again and the clipboard is the user's.
    {"short release of the hotkey's keys: the mask key's press only",
     [] {
       UserClipboard();
       SelectedWord();
       sim::SendInputInsertsOnly(1, 1);
     },
     40, u"I said akuo", u"before", kTextOnly},
    {"short Ctrl+C: Ctrl's press only",
     [] {
       UserClipboard();
       SelectedWord();
       sim::SendInputInsertsOnly(2, 1);
     },
     160, u"I said akuo", u"before", kTextOnly},
    {"short Ctrl+C: all but Ctrl's release, the copy made and given back",
     [] {
       UserClipboard();
       SelectedWord();
       sim::SendInputInsertsOnly(2, 3);
     },
     160, u"I said akuo", u"before", kTextAndMarks},
    {"short Ctrl+Shift+Left: up to Left's press",
     [] {
       UserClipboard();
       CaretAfterWord();
       sim::SendInputInsertsOnly(3, 3);
     },
     200, u"I said akuo", u"before", kTextOnly},
    {"short Ctrl+V: up to V's press, the paste waited for before the restore",
     [] {
       UserClipboard();
       SelectedWord();
       sim::SendInputInsertsOnly(3, 2);
     },
     340, u"I said שלום", u"before", kTextAndMarks},
    // A clipboard that cannot be read could not be put back: no conversion starts.
    {"snapshot impossible: another program holds the clipboard beyond the patience",
     [] {
       UserClipboard();
       SelectedWord();
       OtherProgramHolds(39, kPatience + 5);
     },
     kPatience + 40, u"I said akuo", u"before", kTextOnly},
    {"snapshot impossible: no memory for its list",
     [] {
       UserClipboard();
       SelectedWord();
       sim::FailCall(sim::Call::Malloc, 1);
     },
     40, u"I said akuo", u"before", kTextOnly},
    {"snapshot impossible: no memory for the text's copy",
     [] {
       UserClipboard();
       CaretAfterWord();
       sim::FailCall(sim::Call::GlobalAlloc, 1);
     },
     40, u"I said akuo", u"before", kTextOnly},
    {"copy unreadable: no memory",
     [] {
       UserClipboard();
       SelectedWord();
       sim::FailCall(sim::Call::Malloc, 2);
     },
     160, u"I said akuo", u"before", kTextAndMarks},
    {"no memory for the converted text",
     [] {
       UserClipboard();
       SelectedWord();
       sim::FailCall(sim::Call::Malloc, 3);
     },
     160, u"I said akuo", u"before", kTextAndMarks},
    {"clipboard cannot be opened for the converted text: no paste goes out",
     [] {
       UserClipboard();
       SelectedWord();
       OpenClipboardFails(4);
     },
     kPatience + 220, u"I said akuo", u"before", kTextAndMarks},
    {"converted text cannot be placed: nothing to paste",
     [] {
       UserClipboard();
       SelectedWord();
       sim::FailCall(sim::Call::GlobalAlloc, 2);  // the first is the snapshot's
     },
     220, u"I said akuo", u"before", kTextAndMarks},
    {"clipboard cannot be opened for the restore",
     [] {
       UserClipboard();
       SelectedWord();
       OpenClipboardFails(6, 501);
     },
     kRestorePatience + 340, u"I said שלום", u"שלום", Scenario::Formats::PlacedTextAndMarks},

    // Another program holding the clipboard for a moment: each step waits for it (every
    // 10 ms, up to a second) and the user's text comes back.
    {"held across the hotkey press: the backup waits for it",
     [] {
       UserClipboard();
       SelectedWord();
       OtherProgramHolds(0, 150);
     },
     110 + 340, u"I said שלום", u"before", kTextAndMarks},
    {"held when the copy is read: the reading waits for it",
     [] {
       UserClipboard();
       SelectedWord();
       OtherProgramHolds(159, 95);
     },
     100 + 340, u"I said שלום", u"before", kTextAndMarks},
    {"held when the converted text is placed, on the previous-word path",
     [] {
       UserClipboard();
       CaretAfterWord();
       OpenClipboardFails(5, 5);
     },
     50 + 500, u"I said שלום", u"before", kTextAndMarks},
    {"the application still pastes a long text when the restore begins: waited for",
     [] {
       UserClipboard();
       SelectedWord({.paste_hold_ms = 165});
     },
     395, u"I said שלום", u"before", kTextAndMarks},
    {"a hold that ends exactly when the patience does still lets the restore through",
     [] {
       UserClipboard();
       SelectedWord();
       OpenClipboardFails(6, 500);
     },
     kRestorePatience + 340, u"I said שלום", u"before", kTextAndMarks},

    {"held when the second Ctrl+C is due: the copy waits for a free clipboard",
     [] {
       UserClipboard();
       CaretAfterWord();
       OtherProgramHolds(170, 50);
     },
     20 + 500, u"I said שלום", u"before", kTextAndMarks},
    {"held beyond a second when Ctrl+V is due: the paste goes out all the same",
     [] {
       UserClipboard();
       SelectedWord();
       OpenClipboardFails(5);
     },
     kPatience + 340, u"I said שלום", u"before", kTextAndMarks},
    {"the application pastes a long text for two seconds: the restore outwaits it",
     [] {
       UserClipboard();
       SelectedWord({.paste_hold_ms = 2000});
     },
     2230, u"I said שלום", u"before", kTextAndMarks},

    // What the clipboard held before.
    {"empty clipboard is empty again", [] { SelectedWord(); }, 340, u"I said שלום", std::nullopt,
     kNoFormat},
    {"picture only: back after a copy",
     [] {
       sim::OtherProgramSetsClipboard({sim::PictureItem()});
       SelectedWord();
     },
     340, u"I said שלום", std::nullopt, kPictureAndMarks},
    {"picture only: kept when nothing was copied",
     [] {
       sim::OtherProgramSetsClipboard({sim::PictureItem()});
       sim::SetEditor(u"", 0, 0);
     },
     480, u"", std::nullopt, kPicture},
    {"text with other formats: all of them come back",
     [] {
       sim::OtherProgramSetsClipboard({sim::TextItem(u"before"), sim::PictureItem()});
       SelectedWord();
     },
     340, u"I said שלום", u"before", kTextPictureAndMarks},

    // What the application does.
    {"empty copy is pasted all the same",
     [] {
       UserClipboard();
       sim::SetEditor(u"", 0, 0, {.copy = sim::CopyBehaviour::CurrentLine});
     },
     340, u"", u"before", kTextAndMarks},
    {"nothing to convert: pasted unchanged",
     [] {
       UserClipboard();
       sim::SetEditor(u"12 34", 0, 5);
     },
     340, u"12 34", u"before", kTextAndMarks},
    {"current line copied with nothing selected",
     [] {
       UserClipboard();
       CaretAfterWord({.copy = sim::CopyBehaviour::CurrentLine});
     },
     340, u"I said akuoן דשןג שלום", u"before", kTextAndMarks},
    {"copy lands after the wait: the cycle waits for the application",
     [] {
       UserClipboard();
       SelectedWord({.copy_delay_ms = kLate});
     },
     350, u"I said שלום", u"before", kTextAndMarks},
    {"paste handled after the wait: the restore waits for the application",
     [] {
       UserClipboard();
       SelectedWord({.paste_delay_ms = kLate});
     },
     350, u"I said שלום", u"before", kTextAndMarks},
    {"another program changes the clipboard during the copy wait",
     [] {
       UserClipboard();
       CaretAfterWord({.copy = sim::CopyBehaviour::Nothing});
       sim::At(100, [] { sim::OtherProgramSetsClipboardText(u"hi"); });
     },
     340, u"I said akuoין", u"before", kTextAndMarks},
    // The user holds the hotkey's modifiers on: the cycle starts at once and releases
    // them itself.
    {"hotkey keys still held by the user are released first",
     [] {
       UserClipboard();
       SelectedWord();
       sim::UserHoldsKeys({VK_MENU, VK_SHIFT});
     },
     340,
     u"I said שלום",
     u"before",
     kTextAndMarks,
     {VK_SHIFT, VK_MENU}},
    {"Shift pressed before Alt: the Alt key-up opens no menu bar",
     [] {
       UserClipboard();
       SelectedWord();
       sim::UserHoldsKeys({VK_SHIFT, VK_MENU});
     },
     340,
     u"I said שלום",
     u"before",
     kTextAndMarks,
     {VK_SHIFT, VK_MENU}},
    {"hotkey made with the right Shift: Ctrl+C arrives without Shift",
     [] {
       UserClipboard();
       SelectedWord();
       sim::UserHoldsKeys({VK_RSHIFT, VK_LMENU});
     },
     340,
     u"I said שלום",
     u"before",
     kTextAndMarks,
     {VK_SHIFT, VK_MENU}},
    {"hotkey made with the right hand's keys, on the previous-word path",
     [] {
       UserClipboard();
       CaretAfterWord();
       sim::UserHoldsKeys({VK_RSHIFT, VK_RMENU});
     },
     500,
     u"I said שלום",
     u"before",
     kTextAndMarks,
     {VK_SHIFT, VK_MENU}},
    {"sequence number wrapping to 0 still counts as a change",
     [] {
       UserClipboard();
       sim::SetClipboardSequence(0xFFFFFFFE);
       SelectedWord();
     },
     340, u"I said שלום", u"before", kTextAndMarks},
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
    sim::AdvanceTo(sim::Now() + 1000);  // let late reactions of the application land
    EXPECT_FALSE(sim::ClipboardIsOpen());
    EXPECT_EQ(sim::EditorText(), scenario.editor_after);
    EXPECT_EQ(sim::ClipboardText(), scenario.clipboard_after);
    EXPECT_EQ(sim::ClipboardFormats(), FormatsOf(scenario.formats_after));
    EXPECT_LE(sim::PeakHeapBlocks(), heap_before_ + 3);
    EXPECT_EQ(sim::LiveHeapBlocks(), heap_before_);
    EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u);
    // The user's keys still held read down again after the cycle: they act as held.
    for (WORD key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LEFT}) {
      const bool held = std::find(scenario.held_after.begin(), scenario.held_after.end(), key) !=
                        scenario.held_after.end();
      EXPECT_EQ(sim::KeyIsDown(key), held) << "key 0x" << std::hex << key;
    }
    EXPECT_FALSE(sim::EditorInMenuBar());
  }
}

// An application that copies nothing looks like one with nothing before the caret either
// way: both ways are tried, and nothing is pasted. What its word keys selected meanwhile
// the cycle cannot know of.
TEST_F(ConversionCycle, NothingCopiedLeavesTheClipboardAloneAndPastesNothing) {
  UserClipboard();
  CaretAfterWord({.copy = sim::CopyBehaviour::Nothing});
  const DWORD sequence = sim::ClipboardSequence();
  ConvertSelection();
  EXPECT_EQ(sim::ClipboardSequence(), sequence);
  EXPECT_EQ(sim::EditorText(), u"I said akuo");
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
      // the word and the space before it, copied; the space taken off again
      {160, {VK_CONTROL, VK_SHIFT, VK_LEFT, VK_LEFT, VK_CONTROL, VK_LEFT, VK_LEFT, VK_SHIFT}},
      {200, {VK_CONTROL, 0x43, 0x43, VK_CONTROL}},
      {320, {VK_SHIFT, VK_RIGHT, VK_RIGHT, VK_SHIFT}},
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
  // WM_NULL, SMTO_BLOCK | SMTO_NORMAL | SMTO_ABORTIFHUNG, two seconds at most.
  const char* const kWaitForApplication = "SendMessageTimeoutW 0x0 0x3 2000";
  UserClipboard();
  SelectedWord();
  const std::size_t first = sim::Trace().size();
  ConvertSelection();
  const std::vector<std::string> calls(sim::Trace().begin() + static_cast<std::ptrdiff_t>(first),
                                       sim::Trace().end());
  // The four marks, placed on the open clipboard after what they mark. The formats are
  // registered in the order the program first names them: the snapshot's fifteen known
  // formats and PNG, the six formats of a spreadsheet's cells, the three formats of
  // line-copy marks, then these.
  auto marks = [] {
    std::vector<std::string> steps;
    UINT format = 0xC019;
    for (const std::u16string name : kPrivacyMarkNames) {
      for (std::string step :
           {"RegisterClipboardFormatW " + std::string(name.begin(), name.end()),
            std::string("GlobalAlloc 2 4"), std::string("GlobalLock"), std::string("GlobalUnlock"),
            "SetClipboardData " + std::to_string(format++)})
        steps.push_back(step);
    }
    return steps;
  };
  std::vector<std::string> expected = {
      // the application in front with its thread's layout; its process's integrity level
      // no higher than Nuvrel's own
      "GetForegroundWindow", "GetWindowThreadProcessId",
      // the process of its thread's focus window
      "GetGUIThreadInfo", "GetWindowThreadProcessId", "GetKeyboardLayout",
      "GetWindowThreadProcessId", "OpenProcess 0x1000 " + std::to_string(sim::EditorProcessId()),
      "OpenProcessToken 0x8", "GetTokenInformation", "CloseHandle", "CloseHandle",
      "OpenProcessToken 0x8", "GetTokenInformation", "CloseHandle", "MessageBeep 0",
      // no terminal, by its class or by its executable
      "GetClassNameW", "GetWindowThreadProcessId",
      "OpenProcess 0x1000 " + std::to_string(sim::EditorProcessId()), "QueryFullProcessImageNameW",
      "CloseHandle",
      // the key guard's thread, with its own handles to the events it signals (hooked,
      // and done at the stop), and hook
      "DuplicateHandle", "DuplicateHandle", "CreateThread", "SetThreadPriority 15 own",
      "SetWindowsHookExW WH_KEYBOARD_LL", "SendInput 9", "Sleep 40",
      // no owner to ask whether it answers; the snapshot of "before" on a reader of its
      // own: the formats counted, OLE's markers and the file descriptors known by name,
      // the text copied first (14 bytes), then the other formats, pictures last, and the
      // order as listed; the reader's event and thread closed
      "GetClipboardOwner", "CreateThread", "OpenClipboard", "EnumClipboardFormats 0",
      "EnumClipboardFormats 13", "malloc 32 -> #1", "RegisterClipboardFormatW DataObject",
      "RegisterClipboardFormatW Ole Private Data",
      "RegisterClipboardFormatW Wine Marshalled DataObject",
      "RegisterClipboardFormatW Embed Source", "RegisterClipboardFormatW Link Source",
      "RegisterClipboardFormatW Link Source Descriptor",
      "RegisterClipboardFormatW Object Descriptor", "RegisterClipboardFormatW ObjectLink",
      "RegisterClipboardFormatW OwnerLink", "RegisterClipboardFormatW Native",
      "RegisterClipboardFormatW Star Embed Source (XML)",
      "RegisterClipboardFormatW Star Object Descriptor (XML)",
      "RegisterClipboardFormatW FileGroupDescriptorW",
      "RegisterClipboardFormatW FileGroupDescriptor", "RegisterClipboardFormatW FileContents",
      "GetClipboardData 13", "GlobalAlloc 2 14", "GlobalLock", "GlobalLock", "GlobalUnlock",
      "GlobalUnlock", "RegisterClipboardFormatW PNG", "EnumClipboardFormats 0",
      "EnumClipboardFormats 13", "EnumClipboardFormats 0", "EnumClipboardFormats 13",
      "EnumClipboardFormats 0", "EnumClipboardFormats 13", "CloseClipboard", "CloseHandle",
      "CloseHandle",
      // the file descriptors looked for in the snapshot, by name
      "RegisterClipboardFormatW DataObject", "RegisterClipboardFormatW Ole Private Data",
      "RegisterClipboardFormatW Wine Marshalled DataObject",
      "RegisterClipboardFormatW Embed Source", "RegisterClipboardFormatW Link Source",
      "RegisterClipboardFormatW Link Source Descriptor",
      "RegisterClipboardFormatW Object Descriptor", "RegisterClipboardFormatW ObjectLink",
      "RegisterClipboardFormatW OwnerLink", "RegisterClipboardFormatW Native",
      "RegisterClipboardFormatW Star Embed Source (XML)",
      "RegisterClipboardFormatW Star Object Descriptor (XML)",
      "RegisterClipboardFormatW FileGroupDescriptorW",
      "RegisterClipboardFormatW FileGroupDescriptor", "RegisterClipboardFormatW FileContents",
      // first attempt, into a free clipboard
      "OpenClipboard", "CloseClipboard", "GetClipboardSequenceNumber", "GetForegroundWindow",
      "SendInput 4", "Sleep 120", kWaitForApplication, "GetClipboardSequenceNumber",
      // no spreadsheet's cell formats beside the copy, and no HTML to look into
      "RegisterClipboardFormatW Biff12", "IsClipboardFormatAvailable 49168",
      "RegisterClipboardFormatW Biff8", "IsClipboardFormatAvailable 49169",
      "RegisterClipboardFormatW Biff5", "IsClipboardFormatAvailable 49170",
      "RegisterClipboardFormatW XML Spreadsheet", "IsClipboardFormatAvailable 49171",
      "RegisterClipboardFormatW Csv", "IsClipboardFormatAvailable 49172",
      "IsClipboardFormatAvailable 4", "IsClipboardFormatAvailable 5",
      "RegisterClipboardFormatW HTML Format", "IsClipboardFormatAvailable 49173",
      // no editor's line-copy mark beside the copy, asked without opening the clipboard
      "RegisterClipboardFormatW MSDEVLineSelect", "IsClipboardFormatAvailable 49174",
      "RegisterClipboardFormatW VisualStudioEditorOperationsLineCutCopyClipboardTag",
      "IsClipboardFormatAvailable 49175",
      "RegisterClipboardFormatW Chromium Web Custom MIME Data Format",
      "IsClipboardFormatAvailable 49176",
      // the copy "akuo" on a reader of its own, and the converted text
      "GetClipboardOwner", "CreateThread", "OpenClipboard", "GetClipboardData 13", "GlobalLock",
      "malloc 10 -> #2", "GlobalUnlock", "CloseClipboard", "CloseHandle", "CloseHandle",
      "malloc 10 -> #3",
      // paste
      "OpenClipboard", "EmptyClipboard", "GlobalAlloc 2 10", "GlobalLock", "GlobalUnlock",
      "SetClipboardData 13",
      // its locale: Hebrew
      "GlobalAlloc 2 4", "GlobalLock", "GlobalUnlock", "SetClipboardData 16"};
  for (const std::string& step : marks()) expected.push_back(step);
  for (const char* step :
       {"CloseClipboard", "GetClipboardSequenceNumber", "Sleep 60", "OpenClipboard",
        "CloseClipboard",
        // the placement still on the clipboard: Ctrl+V
        "GetClipboardSequenceNumber", "GetForegroundWindow", "SendInput 4", "Sleep 120",
        kWaitForApplication, "free #3", "free #2",
        // restore: no key of the user's since the hotkey, so whatever took the clipboard
        // since is no copy of the user's; the snapshot's block handed back as it is
        "OpenClipboard", "EmptyClipboard", "SetClipboardData 13"})
    expected.push_back(step);
  for (const std::string& step : marks()) expected.push_back(step);
  expected.push_back("CloseClipboard");
  expected.push_back("free #1");
  // the key guard ends: nothing held back to type (the layout in front read for the
  // modifiers it would press), no key down since the hotkey; the thread closes its own
  // handles to the events
  for (const char* step :
       {"PostThreadMessageW 0x8010", "GetForegroundWindow", "GetWindowThreadProcessId",
        "GetKeyboardLayout", "UnhookWindowsHookEx", "CloseHandle", "CloseHandle"})
    expected.push_back(step);
  EXPECT_EQ(calls, expected);
}

// A clipboard viewer (a clipboard history, say) opens the clipboard after every change
// and keeps it open a while. The application's paste would find it held and paste
// nothing, and its copy would copy nothing: each keystroke waits for a free clipboard.
TEST_F(ConversionCycle, ClipboardViewerBreaksNoConversion) {
  for (const bool caret_only : {false, true}) {
    for (const std::uint64_t hold : {0u, 50u, 80u, 200u, 900u}) {
      SCOPED_TRACE(std::string(caret_only ? "previous word" : "selection") + ", viewer holds " +
                   std::to_string(hold) + " ms");
      sim::Reset();
      UserClipboard();
      caret_only ? CaretAfterWord() : SelectedWord();
      sim::ClipboardViewerHolds(hold);
      const std::uint64_t start = sim::Now();
      ConvertSelection();
      if (hold == 0) {
        EXPECT_EQ(sim::Now() - start, caret_only ? 500u : 340u) << "a viewer that lets go at once";
      }
      EXPECT_EQ(sim::ClipboardText(), u"before");
      sim::AdvanceTo(sim::Now() + 2000);
      EXPECT_EQ(sim::EditorText(), u"I said שלום");
      EXPECT_EQ(sim::EditorPasteCount(), 1);
      EXPECT_EQ(sim::ClipboardText(), u"before");
      EXPECT_EQ(sim::ClipboardFormats(), TextAndMarks());
      EXPECT_EQ(sim::ClipboardViewerReads(), 3) << "the copy, the converted text, the restore";
    }
  }
}

// What a clipboard history records of a conversion: the application's own copy, as the
// application placed it, then the converted text and the restored text, both marked to
// be left out.
TEST_F(ConversionCycle, OnlyTheApplicationsCopyGoesUnmarked) {
  UserClipboard();
  SelectedWord();
  const std::size_t before = sim::ClipboardChanges().size();
  ConvertSelection();
  const std::vector<sim::ClipboardChange>& changes = sim::ClipboardChanges();
  ASSERT_EQ(changes.size(), before + 3);
  const std::vector<UINT> marked = TextAndMarks();
  auto formats = [](const sim::ClipboardChange& change) {
    std::vector<UINT> list;
    for (const sim::ClipboardItem& item : change.items) list.push_back(item.format);
    return list;
  };
  EXPECT_EQ(formats(changes[before]), std::vector<UINT>{CF_UNICODETEXT}) << "the copy";
  EXPECT_EQ(formats(changes[before + 1]), PlacedTextAndMarks()) << "the converted text";
  EXPECT_EQ(formats(changes[before + 2]), marked) << "the restored text";
  for (std::size_t change = before + 1; change < changes.size(); ++change) {
    const std::size_t first_mark = change == before + 1 ? 2 : 1;
    for (std::size_t mark = first_mark; mark < changes[change].items.size(); ++mark)
      EXPECT_EQ(changes[change].items[mark].bytes, (std::vector<BYTE>{0, 0, 0, 0}))
          << "change " << change << ", mark " << mark;
  }
}

// In a terminal Ctrl+C interrupts the running command: the cycle beeps and does nothing
// else there. Any other window, or one whose class cannot be read, gets the cycle.
TEST_F(ConversionCycle, TerminalWindowsGetNoKeystrokeAndTheClipboardIsLeftAlone) {
  struct Case {
    const char16_t* window_class;  // empty: the foreground window cannot be told
    bool terminal;
  };
  const Case cases[] = {
      {u"ConsoleWindowClass", true},
      {u"CASCADIA_HOSTING_WINDOW_CLASS", true},
      {u"WineConsoleClass", true},
      {u"Notepad", false},
      {u"Edit", false},
      {u"ConsoleWindowClas", false},
      {u"", false},
  };
  for (const Case& test : cases) {
    for (const bool caret_only : {false, true}) {
      const std::u16string window_class = test.window_class;
      SCOPED_TRACE("window class \"" + std::string(window_class.begin(), window_class.end()) +
                   "\", " + (caret_only ? "caret behind the word" : "selection"));
      sim::Reset();
      UserClipboard();
      caret_only ? CaretAfterWord() : SelectedWord();
      sim::SetEditorWindowClass(window_class);
      const DWORD sequence = sim::ClipboardSequence();
      const std::uint64_t start = sim::Now();
      ConvertSelection();
      const std::uint64_t elapsed = sim::Now() - start;
      EXPECT_EQ(sim::Beeps().size(), 1u);
      sim::AdvanceTo(sim::Now() + 1000);
      ExpectTerminalOutcome(test.terminal, caret_only, elapsed, sequence);
    }
  }
}

}  // namespace
