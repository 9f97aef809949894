// The word before the caret as the user typed it, with nothing selected: whatever the
// editor's word keys stop at, in either writing direction, with nothing outside the
// word changed and no selection of the cycle's own left behind.
#include "cycle/typed_word.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "support/sim_fixture.h"

namespace {

using TypedWord = SimulatedPlatform;

using sim::CopyBehaviour;
using sim::WordKeys;

constexpr WORD kKeyC = 0x43;
constexpr WORD kKeyV = 0x56;

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (const char16_t unit : text) {
    if (unit == u'\n') {
      narrow += "\\n";
    } else if (unit == u'\t') {
      narrow += "\\t";
    } else if (unit < 0x80) {
      narrow += static_cast<char>(unit);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%04X>", static_cast<unsigned>(unit));
      narrow += hex;
    }
  }
  return narrow;
}

const char* KeyName(WORD key) {
  switch (key) {
    case VK_CONTROL:
      return "Ctrl";
    case VK_SHIFT:
      return "Shift";
    case VK_LEFT:
      return "Left";
    case VK_RIGHT:
      return "Right";
    case kKeyC:
      return "C";
    case kKeyV:
      return "V";
    default:
      return nullptr;
  }
}

// The chords the cycle sent, as "Ctrl+Shift+Left Shift+Left Ctrl+C ...": the presses of
// each batch in order (the release of the hotkey's keys left out).
std::vector<std::string> Chords() {
  std::vector<std::string> chords;
  for (const sim::InputBatch& batch : sim::InputBatches()) {
    std::string chord;
    bool known = true;
    for (const INPUT& event : batch.events) {
      if ((event.ki.dwFlags & KEYEVENTF_KEYUP) != 0) continue;
      const char* name = KeyName(event.ki.wVk);
      known = known && name != nullptr;
      if (name == nullptr) continue;
      if (!chord.empty()) chord.push_back('+');
      chord.append(name);
    }
    if (known && !chord.empty()) chords.push_back(chord);
  }
  return chords;
}

std::string Joined(const std::vector<std::string>& chords) {
  std::string joined;
  for (const std::string& chord : chords) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(chord);
  }
  return joined;
}

int Count(const std::vector<std::string>& chords, const std::string& chord) {
  int count = 0;
  for (const std::string& sent : chords) count += sent == chord ? 1 : 0;
  return count;
}

struct Row {
  const char* name;
  std::u16string text;
  std::size_t caret;
  sim::EditorConfig config;
  // The text afterwards; the caret then stands at `caret_after`, with nothing selected.
  std::u16string text_after;
  std::size_t caret_after;
  // The Ctrl+C that the cycle sends in all, the selection's included (0: not checked).
  int copies;
};

sim::EditorConfig Keys(WordKeys keys, bool right_to_left = false) {
  sim::EditorConfig config;
  config.word_keys = keys;
  config.right_to_left = right_to_left;
  return config;
}

void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    sim::Reset();
    sim::OtherProgramSetsClipboardText(u"the user's own");
    sim::SetEditor(row.text, row.caret, row.caret, row.config);
    const std::uint64_t start = sim::Now();
    ConvertSelection();
    const std::uint64_t took = sim::Now() - start;
    sim::AdvanceTo(sim::Now() + 5000);
    const std::vector<std::string> chords = Chords();
    const std::string scene = std::string(row.name) + ": \"" + Narrow(row.text) + "\", caret at " +
                              std::to_string(row.caret) + "; the cycle sent: " + Joined(chords);
    // What each row costs, for comparing versions of the rule: its copies and its time.
    std::printf("[ row      ] %s: %d Ctrl+C, %llu ms\n", row.name, Count(chords, "Ctrl+C"),
                static_cast<unsigned long long>(took));
    EXPECT_EQ(Narrow(sim::EditorText()), Narrow(row.text_after)) << scene;
    // Within the key guard's bound on held keys, which would drop the user's presses.
    EXPECT_LT(took, 2000u) << scene << "; the cycle's duration";
    EXPECT_EQ(sim::EditorSelectionStart(), sim::EditorSelectionEnd())
        << scene << "; a selection of the cycle's own was left, [" << sim::EditorSelectionStart()
        << ", " << sim::EditorSelectionEnd() << ")";
    EXPECT_EQ(sim::EditorCaret(), row.caret_after) << scene << "; where the caret ended";
    if (row.copies != 0) {
      EXPECT_EQ(Count(chords, "Ctrl+C"), row.copies) << scene;
    }
    EXPECT_EQ(sim::ClipboardText(), std::optional<std::u16string>(u"the user's own"))
        << scene << "; the user's clipboard text did not come back";
    for (const std::string& violation : sim::Violations())
      ADD_FAILURE() << scene << ": " << violation;
  }
}

TEST_F(TypedWord, WordKeysThatStopAtPunctuationConvertTheWholeWord) {
  const sim::EditorConfig scintilla = Keys(WordKeys::StopAtPunctuation);
  RunRows({
      {"ends with punctuation", u"this is ac,", 11, scintilla, u"this is שבת", 11, 0},
      {"punctuation inside", u"this is t,v", 11, scintilla, u"this is אתה", 11, 0},
      {"starts with punctuation", u"this is ,usv", 12, scintilla, u"this is תודה", 12, 0},
      {"a final letter's key", u"this is fx;", 11, scintilla, u"this is כסף", 11, 0},
      {"a word with no such key", u"this is akuo", 12, scintilla, u"this is שלום", 12, 2},
      {"after a line break", u"first\nt,v", 9, scintilla, u"first\nאתה", 9, 0},
      {"after a tab", u"name\tfx;", 8, scintilla, u"name\tכסף", 8, 0},
      {"at the start of the field", u"ac,", 3, scintilla, u"שבת", 3, 0},
  });
}

TEST_F(TypedWord, WordKeysThatStopOnlyAtSpacesConvertTheWordAsBefore) {
  const sim::EditorConfig edit = Keys(WordKeys::StopAtSpaces);
  RunRows({
      {"a word with a space before it", u"this is akuo", 12, edit, u"this is שלום", 12, 2},
      {"punctuation inside", u"this is tr.", 11, edit, u"this is ארץ", 11, 0},
      {"a space behind the word", u"this is akuo ", 13, edit, u"this is שלום ", 13, 2},
      {"at the start of the field", u"akuo", 4, edit, u"שלום", 4, 4},
      {"after a line break", u"first\nakuo", 10, edit, u"first\nשלום", 10, 2},
      {"a line break behind the word", u"akuo\n", 5, edit, u"akuo\n", 5, 0},
      {"a tab behind the word", u"akuo\t", 5, edit, u"akuo\t", 5, 0},
      {"nothing before the caret", u"akuo rest", 0, edit, u"akuo rest", 0, 0},
  });
}

TEST_F(TypedWord, WordKeysThatRunPastTheSpaceConvertOnlyTheWord) {
  RunRows({
      {"into the word before", u"this is ,usv", 12, Keys(WordKeys::RunPastSpace), u"this is תודה",
       12, 0},
  });
}

// English typed on the Hebrew layout: the keys w, q, ' and / gave ' / , . inside the word.
TEST_F(TypedWord, EnglishTypedOnTheHebrewLayoutComesBackWhole) {
  for (const WordKeys keys :
       {WordKeys::StopAtSpaces, WordKeys::StopAtPunctuation, WordKeys::RunPastSpace}) {
    SCOPED_TRACE(keys == WordKeys::StopAtSpaces        ? "word keys of an Edit control"
                 : keys == WordKeys::StopAtPunctuation ? "word keys of Scintilla"
                                                       : "word keys that run past the space");
    const sim::EditorConfig config = Keys(keys);
    RunRows({
        {"an apostrophe first", u"this is 'ישא", 12, config, u"this is what", 12, 0},
        {"a comma inside", u"גםמ,א", 5, config, u"don't", 5, 0},
        {"a capital first", u"so Dםמ,א", 8, config, u"so Don't", 8, 0},
    });
  }
}

TEST_F(TypedWord, OnlyTheLettersOfOneScriptBeforeTheCaretAreConverted) {
  const sim::EditorConfig edit = Keys(WordKeys::StopAtSpaces);
  RunRows({
      {"Latin after Hebrew", u"שלוםakuo", 8, edit, u"שלוםשלום", 8, 0},
      {"Hebrew after Latin", u"this is akuoשלום", 16, edit, u"this is akuoakuo", 16, 0},
      {"punctuation after Hebrew", u"אני ,usv", 8, Keys(WordKeys::StopAtPunctuation), u"אני תודה",
       8, 0},
      // The comma stays out of the word, as when the same text is selected.
      {"punctuation between Latin and Hebrew", u"Hi,יקךךם", 8, edit, u"Hi,hello", 8, 0},
  });
}

TEST_F(TypedWord, InARightToLeftParagraphTheWordBeforeTheCaretIsConverted) {
  for (const WordKeys keys : {WordKeys::StopAtSpaces, WordKeys::StopAtPunctuation}) {
    SCOPED_TRACE(keys == WordKeys::StopAtSpaces ? "word keys of an Edit control"
                                                : "word keys of Scintilla");
    const sim::EditorConfig rtl = Keys(keys, true);
    RunRows({
        {"caret at the paragraph's end", u"שלום akuo", 9, rtl, u"שלום שלום", 9, 0},
        {"caret in the middle", u"ok akuo עולם", 7, rtl, u"ok שלום עולם", 7, 0},
        {"caret in the middle, after a space", u"ok akuo עולם", 8, rtl, u"ok שלום עולם", 8, 0},
        {"a one-letter word in the middle", u"ok n next", 4, rtl, u"ok מ next", 4, 0},
        {"at the start of the paragraph", u"akuo", 4, rtl, u"שלום", 4, 0},
        {"nothing before the caret", u"akuo rest", 0, rtl, u"akuo rest", 0, 0},
    });
  }
}

// Word processors, browsers and chats, as their word keys and copies are read to behave.
TEST_F(TypedWord, InWordProcessorsAndChatBoxesTheWordBeforeTheCaretIsConverted) {
  sim::EditorConfig word_rtl = Keys(WordKeys::StopAtSpaces, true);
  word_rtl.copied_line_break = u"\r\n";
  sim::EditorConfig paragraphs = Keys(WordKeys::StopAtSpaces);
  paragraphs.copied_line_break = u"\n\n";
  sim::EditorConfig late = Keys(WordKeys::StopAtSpaces);
  late.copy_lands_after_ms = 200;
  RunRows({
      // The first word step takes the paragraph mark: the keys move the other way.
      {"the end of a right-to-left paragraph, the document's last", u"שלום akuo\n", 9, word_rtl,
       u"שלום שלום\n", 9, 0},
      {"the end of a right-to-left paragraph, another after it", u"שלום akuo\nעוד", 9, word_rtl,
       u"שלום שלום\nעוד", 9, 0},
      // Shift+Left takes the paragraph break, which copies as two line breaks.
      {"a word after a paragraph break", u"first\nakuo", 10, paragraphs, u"first\nשלום", 10, 0},
      // The first way's copy lands in the second way's round, and shows the word.
      {"a copy that lands 200 ms late", u"this is akuo", 12, late, u"this is שלום", 12, 3},
      {"a forward word key that stops at the word's end", u" ab cd", 0,
       Keys(WordKeys::ForwardToWordEnd), u" ab cd", 0, 0},
  });
}

// Each word key of Scintilla stops at the next comma: the rounds run out before the word's
// start is found, and nothing is pasted.
TEST_F(TypedWord, AtTheCapOfRoundsNothingIsPastedAndTheSelectionCollapses) {
  RunRows({
      {"a word of many commas", u"this is a,b,c,d,e,f", 19, Keys(WordKeys::StopAtPunctuation),
       u"this is a,b,c,d,e,f", 19, 5},
  });
}

// An editor in a Chromium shell copies the caret's line on Ctrl+C with nothing selected,
// and marks that copy: the word before the caret is converted, not the line.
TEST_F(TypedWord, AChromiumShellsLineCopyIsNotTakenForTheSelection) {
  sim::EditorConfig chromium;
  chromium.copy = CopyBehaviour::ChromiumLine;
  RunRows({{"the line copied", u"this is akuo", 12, chromium, u"this is שלום", 12, 2}});
}

TEST(TypedWordText, ScriptsAreTold) {
  struct ScriptRow {
    char16_t unit;
    Script script;
  };
  const ScriptRow scripts[] = {
      {u'a', Script::Latin},       {u'Z', Script::Latin},       {u'\u00E9', Script::Latin},
      {u'\u00D7', Script::None},   {u'\u05D0', Script::Hebrew}, {u'\u05EA', Script::Hebrew},
      {u'\u05B8', Script::Hebrew}, {u'\u05BE', Script::None},   {u'\uFB2A', Script::Hebrew},
      {u',', Script::None},        {u'7', Script::None},        {u'\u0410', Script::None}};
  for (const ScriptRow& row : scripts)
    EXPECT_EQ(ScriptOf(row.unit), row.script) << "U+" << std::hex << static_cast<int>(row.unit);
}

TEST(TypedWordText, TheWordIsFoundInACopyOfWhatLiesBeforeTheCaret) {
  struct CopyRow {
    std::u16string copy;
    std::size_t word_start, word_end;
    bool bounded, pasteable;
  };
  const CopyRow rows[] = {
      {u" akuo", 1, 5, true, true},
      {u"akuo", 0, 4, false, true},
      {u" akuo  ", 1, 5, true, true},
      {u"akuo\n", 0, 4, false, false},
      {u" akuo\t", 1, 5, true, false},
      {u"\u05E9\u05DC\u05D5\u05DDakuo", 4, 8, true, true},
      {u"akuo\u05E9\u05DC", 4, 6, true, true},
      {u"\u05D0,usv", 2, 5, true, true},
      {u"Hi,\u05D9\u05E7\u05DA\u05DA\u05DD", 3, 8, true, true},
      {u"a1.\u05D0\u05D1", 3, 5, true, true},
      {u" is ,usv", 4, 8, true, true},
      {u"  ", 0, 0, false, false},
      {u"12,3", 0, 4, false, true},
      {u"\u200Fakuo", 1, 5, true, true},
  };
  for (const CopyRow& row : rows) {
    const WordInCopy found = FindTypedWord(row.copy.data(), row.copy.size());
    EXPECT_EQ(found.word_start, row.word_start) << Narrow(row.copy);
    EXPECT_EQ(found.word_end, row.word_end) << Narrow(row.copy);
    EXPECT_EQ(found.bounded, row.bounded) << Narrow(row.copy);
    EXPECT_EQ(found.pasteable, row.pasteable) << Narrow(row.copy);
  }
  const std::u16string steps = u"a\r\nb\U0001F600c";
  EXPECT_EQ(CharacterSteps(steps.data(), steps.size()), 5u) << "CR LF and a surrogate pair";
  for (const auto& [copy, backward] :
       std::vector<std::pair<std::u16string, bool>>{{u" akuo", true},
                                                    {u" n", false},
                                                    {u"  n", false},
                                                    {u" n ", true},
                                                    {u" \u05D0\u05B7", false},
                                                    {u"akuo", false},
                                                    {u"\u05E9akuo", false}})
    EXPECT_EQ(CopyShowsBackwardSelection(copy.data(), copy.size()), backward) << Narrow(copy);
}

}  // namespace
