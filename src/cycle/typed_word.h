// The word before the caret as the user typed it, when nothing is selected: back from
// the caret to the nearest whitespace, to a letter of the other script, or to the start
// of the field, in the text's own order, whatever the editor's word keys stop at and in
// whichever direction its arrow keys move.
//
// The editor's selection grows by rounds: Ctrl+Shift+Left, then Shift+Left, then a copy,
// which starts with the character before the word when there is one. How the copies grow
// tells which way the selection went; in a right-to-left paragraph, where Left moves
// forward, the same is done with Right. Every selection that the paste will replace is
// one that a copy has just shown, or that a single Shift+Right (Shift+Left) took the
// character before the word off of; after any other step the selection is copied again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cycle/application_window.h"
#include "layout/layout_map.h"

// ---- The word within a copy (pure) ------------------------------------------------

// Whitespace ends the word as it ends the converter's words (IsWordSpace, layout_map.h),
// so that a word converts alike when selected and when found before the caret.

// Line breaks and the tab: a paste never replaces them (a table's cells, a paragraph's
// mark).
bool IsLineBreakOrTab(char16_t unit);

enum class Script { None, Latin, Hebrew };
// The script of a letter (or a Hebrew point); None for digits, punctuation and the rest,
// which belong to the word they stand in.
Script ScriptOf(char16_t unit);

// A copy of the text before the caret (its end at the caret), in the text's order, split
// as [0, word_start) before the word, [word_start, word_end) the word, [word_end, length)
// the whitespace behind it.
struct WordInCopy {
  std::size_t word_start;
  std::size_t word_end;
  // Something before the word ends it: whitespace or a letter of the other script.
  bool bounded;
  // The word with the whitespace behind it may be pasted over: there is a word, and no
  // line break or tab behind it.
  bool pasteable;
};
WordInCopy FindTypedWord(const char16_t* text, std::size_t length);

// How many Shift+arrow presses the units span: a surrogate pair and CR LF are one each.
std::size_t CharacterSteps(const char16_t* text, std::size_t length);

// Whether the copy can only be a selection that grew back from the caret: it starts with
// whitespace and holds at least two characters after it. A selection that grew forward
// (a right-to-left paragraph's Ctrl+Shift+Left) starts with the word after the caret, or
// is whitespace and one character.
bool CopyShowsBackwardSelection(const char16_t* text, std::size_t length);

// ---- The rounds -------------------------------------------------------------------

// Sends Ctrl+C and tells whether the clipboard took a copy of the selection; `changed`
// records that the clipboard is no longer the user's.
using CopySelectionFn = bool (*)(ApplicationWindow& application, bool& changed);

// Word copies at most: the first, and three more rounds.
inline constexpr int kTypedWordCopies = 4;

struct TypedWord {
  // A heap copy (malloc) of the text that the application's selection now holds, the
  // caller's to wipe and free; null when there is nothing to convert, and the cycle's
  // selection has been collapsed back to the caret.
  char16_t* text;
  std::size_t length;
  // The arrow that collapses the selection back to the caret, should the paste not go
  // out (0: none is needed).
  std::uint16_t collapse_arrow;
};

// Selects the word before the caret in the application, with nothing selected there.
TypedWord SelectTypedWord(ApplicationWindow& application, CopySelectionFn copy, bool& changed);
