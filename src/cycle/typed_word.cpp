#include "cycle/typed_word.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_owner.h"
#include "clipboard/clipboard_text.h"
#include "cycle_timings.h"
#include "layout/character_classes.h"
#include "platform/windows_api.h"

bool IsLineBreakOrTab(char16_t unit) { return IsOfClass<kLineBreakOrTab>(unit); }

Script ScriptOf(char16_t unit) {
  if (IsOfClass<kLatinLetter>(unit)) return Script::Latin;
  if (IsOfClass<kHebrewScript>(unit)) return Script::Hebrew;
  return Script::None;
}

WordInCopy FindTypedWord(const char16_t* text, std::size_t length) {
  std::size_t word_end = length;
  bool breaks = false;
  while (word_end > 0 && IsWordSpace(text[word_end - 1])) {
    breaks = breaks || IsLineBreakOrTab(text[word_end - 1]);
    --word_end;
  }
  // The letter nearest the caret sets the word's script.
  Script script = Script::None;
  std::size_t word_start = word_end;
  std::size_t first_letter = word_end;
  while (word_start > 0) {
    const char16_t unit = text[word_start - 1];
    if (IsWordSpace(unit)) break;
    const Script of = ScriptOf(unit);
    if (of != Script::None && script != Script::None && of != script) {
      // Punctuation between the other script and the word belongs to the text before it,
      // as the converter reads it when the same text is selected (`Hi,` in `Hi,יקךךם`).
      word_start = first_letter;
      break;
    }
    if (script == Script::None) script = of;
    --word_start;
    if (of != Script::None) first_letter = word_start;
  }
  return {word_start, word_end, word_start > 0, word_start < word_end && !breaks};
}

std::size_t CharacterSteps(const char16_t* text, std::size_t length) {
  std::size_t steps = 0;
  for (std::size_t i = 0; i < length; ++i, ++steps) {
    const bool pair = i + 1 < length && ((text[i] >= 0xD800 && text[i] <= 0xDBFF &&
                                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ||
                                         (text[i] == u'\r' && text[i + 1] == u'\n'));
    if (pair) ++i;
  }
  return steps;
}

bool CopyShowsBackwardSelection(const char16_t* text, std::size_t length) {
  if (length == 0 || !IsWordSpace(text[0])) return false;
  std::size_t i = 1;
  while (i < length && IsWordSpace(text[i])) ++i;
  int characters = 0;
  for (; i < length; ++i) characters += IsOfClass<kJoinsThePrevious>(text[i]) ? 0 : 1;
  return characters >= 2;
}

namespace {

// A word runs past no more characters than this into what lies before it.
constexpr std::size_t kMaxStepsBack = 64;

struct Text {
  char16_t* units = nullptr;
  std::size_t length = 0;
};

void Free(Text& text) {
  WipeAndFreeText(text.units);
  text = {};
}

bool Equal(const Text& text, const char16_t* units, std::size_t length) {
  return text.length == length && std::memcmp(text.units, units, length * sizeof(char16_t)) == 0;
}

// Whether `grown` is `text` with more in front of it (behind it).
bool GrewAtFront(const Text& grown, const Text& text) {
  return grown.length > text.length && std::memcmp(grown.units + (grown.length - text.length),
                                                   text.units, text.length * sizeof(char16_t)) == 0;
}

bool GrewAtBack(const Text& grown, const Text& text) {
  return grown.length > text.length &&
         std::memcmp(grown.units, text.units, text.length * sizeof(char16_t)) == 0;
}

bool Duplicate(const char16_t* units, std::size_t length, Text& out) {
  auto* copy = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
  if (copy == nullptr) return false;
  std::memcpy(copy, units, length * sizeof(char16_t));
  copy[length] = 0;
  out = {copy, length};
  return true;
}

struct Rounds {
  ApplicationWindow& application;
  CopySelectionFn copy;
  bool& changed;
  // The arrow that grows the selection back from the caret in the text's order, and the
  // one that takes a character off it again: Left and Right, or the other way round in a
  // right-to-left paragraph.
  WORD back;
  WORD ahead;
  int copies_left;
  // Keys that select went out since the last collapse, and a copy has shown that they
  // selected something: a selection of the cycle's own stands in the application, whatever
  // a later copy that came back empty (a late one) says.
  bool keys_out;
  bool shown;
  // The second way is being tried, and nothing has confirmed it yet.
  bool unconfirmed_mirror;
};

enum class Outcome {
  Word,            // the selection holds the word, which a copy has shown
  NothingThisWay,  // the first round selected nothing: the mirror may
  OtherWay,        // the selection grew forward: the arrows move the other way
  GiveUp,          // nothing to convert
};

bool Shift(Rounds& rounds, WORD arrow) {
  rounds.keys_out = true;
  return SendKeyComboTo(rounds.application, VK_SHIFT, 0, arrow);
}

// One round's keys: to the start of the word, then one character further.
bool SelectStep(Rounds& rounds) {
  rounds.keys_out = true;
  if (!SendWordAndCharacterStepTo(rounds.application, rounds.back)) return false;
  if (!ClipboardListening()) Sleep(Win32Ms(kAfterSelectStepMs));
  return true;
}

enum class Copied { Text, Nothing, Failed };

// Whether a round beyond the first may go out: within the cap, and only to an application
// that has answered every wait so far (a slow one would copy each round late).
bool MayGoOn(const Rounds& rounds) {
  return rounds.copies_left > 0 && !rounds.application.not_answering;
}

Copied CopyText(Rounds& rounds, Text& out) {
  if (rounds.copies_left == 0) return Copied::Failed;
  --rounds.copies_left;
  if (!rounds.copy(rounds.application, rounds.changed)) {
    // An application that is gone, or that did not answer, gets no further round.
    if (rounds.application.lost_front || rounds.application.refused_keys ||
        rounds.application.not_answering || rounds.application.gave_up ||
        rounds.application.copied_cells) {
      rounds.shown = rounds.keys_out;
      return Copied::Failed;
    }
    // Nothing is selected, or the application copies nothing (or late): no arrow goes out
    // for it, unless an earlier copy showed a selection.
    return Copied::Nothing;
  }
  rounds.shown = rounds.keys_out;
  char16_t* units = GetClipboardTextCopy();
  if (units == nullptr) return Copied::Failed;
  out = {units, std::char_traits<char16_t>::length(units)};
  if (out.length != 0) return Copied::Text;
  Free(out);
  return Copied::Failed;
}

// The selection stopped growing either way: the start of the field, or, if the arrows move
// the other way, the end of the paragraph. One character off the selection's moving end
// tells which: in the first case the copy loses its first character, in the other its last.
// The character goes back on, and the selection is the copy again.
Outcome ProbeDirection(Rounds& rounds, const Text& copy, Text& word) {
  if (!MayGoOn(rounds) || !Shift(rounds, rounds.ahead)) return Outcome::GiveUp;
  Text probe;
  if (CopyText(rounds, probe) != Copied::Text) return Outcome::GiveUp;
  const bool lost_first = probe.length < copy.length &&
                          Equal(probe, copy.units + (copy.length - probe.length), probe.length);
  const bool lost_last = probe.length < copy.length && Equal(probe, copy.units, probe.length);
  Free(probe);
  if (lost_last && !lost_first) return Outcome::OtherWay;
  if (!lost_first || lost_last) return Outcome::GiveUp;
  if (!Shift(rounds, rounds.back) || !Duplicate(copy.units, copy.length, word))
    return Outcome::GiveUp;
  return Outcome::Word;
}

// Whether the units are whitespace with a line break among them: a paragraph break, which
// some editors copy as two line breaks (a browser's <p> lines) and step over as one.
bool IsLineBreakSpan(const char16_t* units, std::size_t length) {
  bool line_break = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!IsWordSpace(units[i])) return false;
    line_break = line_break || (IsLineBreakOrTab(units[i]) && units[i] != u'\t');
  }
  return line_break;
}

// The word keys ran past the word's start (or the way is not known yet): off with what lies
// before the word, then a copy to see what stays. Line breaks come off one at a time with a
// copy after each, as the arrows may take two of them (a paragraph break) in one step.
Outcome TakeOffBeforeWord(Rounds& rounds, const Text& copy, std::size_t word_start, bool confirmed,
                          Text& word) {
  const char16_t* rest = copy.units + word_start;
  const std::size_t rest_length = copy.length - word_start;
  const bool line_breaks = IsLineBreakSpan(copy.units, word_start);
  const std::size_t steps = CharacterSteps(copy.units, word_start);
  std::size_t before = word_start;  // units still before the word in the last copy
  std::size_t taken = 0;            // steps taken off so far
  for (int attempt = 0; attempt < (line_breaks ? 2 : 1); ++attempt) {
    if (!MayGoOn(rounds)) return Outcome::GiveUp;
    const std::size_t now = line_breaks ? 1 : steps;
    for (std::size_t i = 0; i < now; ++i) {
      if (!Shift(rounds, rounds.ahead)) return Outcome::GiveUp;
    }
    taken += now;
    Text check;
    if (CopyText(rounds, check) != Copied::Text) return Outcome::GiveUp;
    const bool as_word = Equal(check, rest, rest_length);
    // Were the arrows the other way round, the selection lost its end instead: as many
    // characters as the arrows took, however many units they are.
    const bool as_other =
        check.length < copy.length && Equal(check, copy.units, check.length) &&
        CharacterSteps(copy.units + check.length, copy.length - check.length) == taken;
    if (as_word && (confirmed || !as_other)) {
      word = check;
      return Outcome::Word;
    }
    // A line break came off the front and another stands before the word: the way is known.
    const std::size_t check_length = check.length;
    const bool lost_front = check_length > rest_length && check_length < rest_length + before &&
                            Equal(check, copy.units + (copy.length - check_length), check_length);
    Free(check);
    if (line_breaks && lost_front && !as_other) {
      before = check_length - rest_length;
      confirmed = true;
      continue;
    }
    return as_other && !as_word && !confirmed ? Outcome::OtherWay : Outcome::GiveUp;
  }
  return Outcome::GiveUp;
}

// From a copy of the selection, rounds until it holds the word and the whitespace behind
// it. `copy` stays the caller's.
Outcome Resolve(Rounds& rounds, Text& copy, bool confirmed, Text& word) {
  for (;;) {
    const WordInCopy found = FindTypedWord(copy.units, copy.length);
    if (!found.pasteable) return Outcome::GiveUp;
    if (!found.bounded) {
      // The word may go on before the selection: one more round.
      if (!MayGoOn(rounds) || !SelectStep(rounds)) return Outcome::GiveUp;
      Text grown;
      if (CopyText(rounds, grown) != Copied::Text) return Outcome::GiveUp;
      const bool at_front = GrewAtFront(grown, copy);
      const bool at_back = GrewAtBack(grown, copy);
      if (at_front && !at_back) {
        Free(copy);
        copy = grown;
        confirmed = true;
        continue;
      }
      const bool same = Equal(grown, copy.units, copy.length);
      Free(grown);
      if (at_back && !at_front) return Outcome::OtherWay;
      if (!same) return Outcome::GiveUp;
      // A copy that did not grow: the selection is the word as it stands.
      if (!confirmed) return ProbeDirection(rounds, copy, word);
      return Duplicate(copy.units, copy.length, word) ? Outcome::Word : Outcome::GiveUp;
    }
    const char16_t* rest = copy.units + found.word_start;
    const std::size_t rest_length = copy.length - found.word_start;
    const std::size_t steps = CharacterSteps(copy.units, found.word_start);
    // Whitespace (or the other script) just before the word: the character that the last
    // Shift+Left took comes off again, and what stays is what the copy showed. In the second
    // way, unconfirmed, only when the copy ends with the word: a selection that grew forward
    // to the end of the word after the caret (some editors' Ctrl+Right) and one character
    // further ends past that word, with a space, where one that grew back ends at the caret.
    const bool ends_with_word = found.word_end == copy.length;
    const bool shortcut = confirmed || (CopyShowsBackwardSelection(copy.units, copy.length) &&
                                        (!rounds.unconfirmed_mirror || ends_with_word));
    if (steps == 1 && shortcut) {
      if (!Shift(rounds, rounds.ahead) || !Duplicate(rest, rest_length, word))
        return Outcome::GiveUp;
      return Outcome::Word;
    }
    if (steps > kMaxStepsBack) return Outcome::GiveUp;
    return TakeOffBeforeWord(rounds, copy, found.word_start, confirmed, word);
  }
}

Outcome TryDirection(Rounds& rounds, bool confirmed, Text& word) {
  if (!SelectStep(rounds)) return Outcome::GiveUp;
  Text copy;
  switch (CopyText(rounds, copy)) {
    case Copied::Nothing:
      return Outcome::NothingThisWay;
    case Copied::Failed:
      return Outcome::GiveUp;
    case Copied::Text:
      break;
  }
  // Only a line break: a paragraph's mark, which the first step took going forward (the
  // end of a right-to-left paragraph), or the start of a line going back. Nothing this way.
  const WordInCopy found = FindTypedWord(copy.units, copy.length);
  if (found.word_start == found.word_end && IsLineBreakSpan(copy.units, copy.length)) {
    Free(copy);
    return Outcome::NothingThisWay;
  }
  const Outcome outcome = Resolve(rounds, copy, confirmed, word);
  Free(copy);
  return outcome;
}

void Collapse(Rounds& rounds) {
  if (rounds.shown) SendCollapseKeyTo(rounds.application, rounds.ahead);
  rounds.keys_out = false;
  rounds.shown = false;
}

}  // namespace

TypedWord SelectTypedWord(ApplicationWindow& application, CopySelectionFn copy, bool& changed) {
  Rounds rounds{application,      copy,  changed, VK_LEFT, VK_RIGHT,
                kTypedWordCopies, false, false,   false};
  Text word;
  Outcome outcome = TryDirection(rounds, false, word);
  // Nothing before the caret this way (the end of a right-to-left paragraph, or the start
  // of the field), or a selection that grew forward: the mirror, with Right.
  if (outcome == Outcome::NothingThisWay || outcome == Outcome::OtherWay) {
    const bool confirmed = outcome == Outcome::OtherWay;
    Collapse(rounds);
    if (!MayGoOn(rounds)) return {nullptr, 0, 0};
    rounds.back = VK_RIGHT;
    rounds.ahead = VK_LEFT;
    rounds.unconfirmed_mirror = !confirmed;
    outcome = TryDirection(rounds, confirmed, word);
  }
  if (outcome == Outcome::Word) return {word.units, word.length, rounds.ahead};
  Collapse(rounds);
  return {nullptr, 0, 0};
}
