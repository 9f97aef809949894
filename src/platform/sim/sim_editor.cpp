// The simulated foreground application: a text field that reacts to keystrokes as an
// ordinary editor does. It handles its input in order, each reaction landing after the
// configured delay of simulated time; a key that arrives while it works waits its turn.
// Its thread is out of its message loop from the moment it takes up a key until the
// reaction lands; a message sent to its window is answered only when it is back there.
#include <algorithm>
#include <deque>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_windows.h"

namespace sim {
namespace {

struct EditorState {
  std::u16string text;
  std::size_t anchor = 0;
  std::size_t caret = 0;
  EditorConfig config;
  std::uint64_t last_reaction = 0;
  int pastes = 0;
  internal::AltTapWatch alt_tap;
  bool in_menu_bar = false;
  // A cell entry ended by a Ctrl+Shift+arrow (EditorConfig::cell_entry).
  bool entry_ended = false;
  std::u16string window_class;
  // The work the thread has taken up and not finished, in order: each piece keeps it
  // out of its message loop until it lands (kNever: it hangs there).
  std::deque<internal::EditorBusy> busy;
};

EditorState& Editor() {
  static EditorState state;
  return state;
}

std::size_t SelectionStart() { return std::min(Editor().anchor, Editor().caret); }
std::size_t SelectionEnd() { return std::max(Editor().anchor, Editor().caret); }

bool IsSpace(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n'; }

std::uint64_t Later(std::uint64_t time, std::uint64_t delay) {
  return delay >= kNever - time ? kNever : time + delay;
}

// The thread takes up a piece of work that lasts `work_ms`: now, or once it is back in
// its loop from the piece before (a message sent meanwhile is answered in between).
void TakeUp(std::uint64_t work_ms, std::function<void()> action) {
  EditorState& editor = Editor();
  const std::uint64_t since = std::max(Now(), editor.last_reaction);
  editor.last_reaction = Later(since, work_ms);
  editor.busy.push_back({since, editor.last_reaction});
  if (editor.last_reaction == kNever) return;
  At(editor.last_reaction, [action = std::move(action)] {
    Editor().busy.pop_front();
    action();
  });
}

// `busy_ms`: how much longer than `delay` the editor takes over it.
void React(std::uint64_t delay, std::function<void()> action, std::uint64_t busy_ms = 0) {
  if (delay == kNever) return;
  TakeUp(Later(delay, busy_ms), std::move(action));
}

// A pickle as a Chromium shell writes its custom data: a uint32 payload size, a uint32
// count of pairs, then each type and value as a uint32 length in UTF-16 code units and
// the units, padded to four bytes.
std::vector<BYTE> ChromiumLineMark() {
  std::vector<BYTE> bytes(4, 0);
  auto put32 = [&bytes](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
  };
  auto put_string = [&](const std::u16string& text) {
    put32(static_cast<std::uint32_t>(text.size()));
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<BYTE>(unit & 0xFF));
      bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  };
  put32(1);
  put_string(u"vscode-editor-data");
  put_string(
      u"{\"version\":1,\"isFromEmptySelection\":true,\"multicursorText\":null,"
      u"\"mode\":\"plaintext\"}");
  const auto payload = static_cast<std::uint32_t>(bytes.size() - 4);
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(payload >> (8 * i));
  return bytes;
}

std::u16string Selected() {
  const EditorState& editor = Editor();
  std::u16string copied;
  for (std::size_t i = SelectionStart(); i < SelectionEnd(); ++i) {
    if (editor.text[i] == u'\n') {
      copied += editor.config.copied_line_break;
    } else {
      copied += editor.text[i];
    }
  }
  return copied;
}

// What Ctrl+C puts on the clipboard now; nothing for a copy that leaves it alone.
std::vector<ClipboardItem> CopiedItems() {
  EditorState& editor = Editor();
  const bool has_selection = SelectionStart() != SelectionEnd();
  switch (editor.config.copy) {
    case CopyBehaviour::Nothing:
      return {};
    case CopyBehaviour::PictureOnly:
      return {PictureItem()};
    case CopyBehaviour::CurrentLine:
      return {TextItem(has_selection ? Selected() : editor.text)};
    case CopyBehaviour::MarkedLine:
      if (!has_selection) {
        // The marks' data is never read; a byte each.
        return {
            TextItem(editor.text + u"\r\n"),
            {internal::RegisterFormatName(u"MSDEVLineSelect"), {0}},
            {internal::RegisterFormatName(u"VisualStudioEditorOperationsLineCutCopyClipboardTag"),
             {0}}};
      }
      break;
    case CopyBehaviour::ChromiumLine:
      if (!has_selection) {
        return {TextItem(editor.text + u"\r\n"),
                {internal::RegisterFormatName(u"Chromium Web Custom MIME Data Format"),
                 ChromiumLineMark()}};
      }
      break;
    case CopyBehaviour::Cells:
      if (!editor.config.cell_entry || editor.entry_ended) {
        std::vector<ClipboardItem> items{TextItem(editor.text + u"\r\n")};
        items.insert(items.end(), editor.config.beside_copy.begin(),
                     editor.config.beside_copy.end());
        return items;
      }
      // Text inside the cell: an ordinary field's copy, nothing beside it.
      if (!has_selection) return {};
      return {TextItem(Selected())};
    case CopyBehaviour::Selection:
      break;
  }
  if (!has_selection) return {};
  std::vector<ClipboardItem> items{TextItem(Selected())};
  items.insert(items.end(), editor.config.beside_copy.begin(), editor.config.beside_copy.end());
  return items;
}

void Copy(std::uint64_t lands_after_ms) {
  const EditorState& editor = Editor();
  std::vector<ClipboardItem> items = CopiedItems();
  if (items.empty()) return;
  // A line editor may place its marks in a second opening of the clipboard, after the line.
  std::vector<ClipboardItem> marks;
  const std::uint64_t marks_later_ms = editor.config.marks_later_ms;
  if (editor.config.copy == CopyBehaviour::MarkedLine && marks_later_ms != kNever &&
      items.size() > 1) {
    marks.assign(items.begin() + 1, items.end());
    items.resize(1);
  }
  const HWND owner = editor.config.copies_with_window ? internal::EditorWindow() : nullptr;
  auto land = [items = std::move(items), marks = std::move(marks), marks_later_ms,
               owner]() mutable {
    internal::OtherProgramReplacesClipboard(std::move(items), owner);
    if (marks.empty()) return;
    After(marks_later_ms, [marks = std::move(marks)]() mutable {
      internal::OtherProgramAddsToClipboard(std::move(marks));
    });
  };
  if (lands_after_ms == 0) {
    land();
    return;
  }
  After(lands_after_ms, std::move(land));
}

// Scintilla's classes of characters for its word keys.
enum class CharClass { Space, Word, Punctuation };

CharClass ClassOf(char16_t unit) {
  if (IsSpace(unit)) return CharClass::Space;
  const bool word = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                    (unit >= u'0' && unit <= u'9') || unit == u'_' || unit >= 0x80;
  return word ? CharClass::Word : CharClass::Punctuation;
}

// Whether two characters are in one run that the word keys step over whole.
bool SameRun(char16_t a, char16_t b) {
  if (Editor().config.word_keys == WordKeys::StopAtPunctuation) return ClassOf(a) == ClassOf(b);
  return IsSpace(a) == IsSpace(b);
}

// Back over spaces, then back over the run before them.
std::size_t WordStartBefore(std::size_t position) {
  const std::u16string& text = Editor().text;
  while (position > 0 && IsSpace(text[position - 1])) --position;
  if (position == 0) return 0;
  const char16_t last = text[position - 1];
  while (position > 0 && SameRun(text[position - 1], last)) --position;
  return position;
}

std::size_t PreviousWordStart(std::size_t position) {
  position = WordStartBefore(position);
  const std::u16string& text = Editor().text;
  if (Editor().config.word_keys == WordKeys::RunPastSpace && position < text.size() &&
      ClassOf(text[position]) == CharClass::Punctuation)
    position = WordStartBefore(position);
  return position;
}

// Over the run at the position, then over the spaces after it: the next word's start.
// ForwardToWordEnd: over the spaces, then over the word, to its end.
std::size_t NextWordStart(std::size_t position) {
  const std::u16string& text = Editor().text;
  if (Editor().config.word_keys == WordKeys::ForwardToWordEnd) {
    while (position < text.size() && IsSpace(text[position])) ++position;
    while (position < text.size() && !IsSpace(text[position])) ++position;
    return position;
  }
  if (position < text.size()) {
    const char16_t first = text[position];
    while (position < text.size() && SameRun(text[position], first)) ++position;
  }
  while (position < text.size() && IsSpace(text[position])) ++position;
  return position;
}

// Whether an arrow key moves back in the text's order.
bool MovesBack(WORD arrow) { return (arrow == VK_LEFT) != Editor().config.right_to_left; }

void ExtendByWord(WORD arrow) {
  EditorState& editor = Editor();
  editor.caret = MovesBack(arrow) ? PreviousWordStart(editor.caret) : NextWordStart(editor.caret);
}

void ExtendByUnit(WORD arrow) {
  EditorState& editor = Editor();
  if (MovesBack(arrow)) {
    if (editor.caret > 0) --editor.caret;
  } else if (editor.caret < editor.text.size()) {
    ++editor.caret;
  }
}

// A lone arrow: a selection collapses to that arrow's side; a caret moves one unit.
void MoveCaret(WORD arrow) {
  EditorState& editor = Editor();
  if (SelectionStart() != SelectionEnd()) {
    editor.caret = MovesBack(arrow) ? SelectionStart() : SelectionEnd();
  } else {
    ExtendByUnit(arrow);
  }
  editor.anchor = editor.caret;
}

void Insert(const std::u16string& text) {
  EditorState& editor = Editor();
  const std::size_t start = SelectionStart();
  editor.text.replace(start, SelectionEnd() - start, text);
  editor.anchor = editor.caret = start + text.size();
}

void Paste() {
  // A paste reads the clipboard like any program: not while someone holds it open.
  if (ClipboardIsOpen()) return;
  internal::RenderBeforeRead(CF_UNICODETEXT, internal::EditorWindow());
  const std::optional<std::u16string> text = internal::ReadClipboardText();
  if (!text) return;
  const std::uint64_t hold = Editor().config.paste_hold_ms;
  auto insert = [pasted = *text, hold] {
    Insert(pasted);
    ++Editor().pastes;
    if (hold != 0) {
      OtherProgramHoldsClipboard(false);
      Editor().busy.pop_front();
    }
  };
  if (hold == 0) {
    insert();
    return;
  }
  // A long paste keeps the clipboard open, and the thread busy, while it inserts the text.
  OtherProgramHoldsClipboard(true);
  Editor().busy.push_front({Now(), Now() + hold});
  After(hold, insert);
}

void KeyDown(WORD key) {
  EditorState& editor = Editor();
  if (editor.in_menu_bar) {
    // The menu bar takes the keys; Escape gives the focus back to the text.
    if (key == VK_ESCAPE) editor.in_menu_bar = false;
    return;
  }
  const bool ctrl = KeyIsDown(VK_CONTROL);
  const bool shift = KeyIsDown(VK_SHIFT);
  const bool alt = KeyIsDown(VK_MENU);
  const bool arrow = key == VK_LEFT || key == VK_RIGHT;
  if (!ctrl && !alt) {
    char16_t unit = 0;
    if (key >= 'A' && key <= 'Z') unit = static_cast<char16_t>(shift ? key : key - 'A' + 'a');
    if (key == ' ') unit = u' ';
    // A letter waits behind what the editor has still to take up (an arrow's move, say),
    // as in its message queue; an idle editor takes it at once.
    if (unit != 0 && editor.last_reaction > Now()) {
      TakeUp(0, [unit] { Insert(std::u16string(1, unit)); });
    } else if (unit != 0) {
      Insert(std::u16string(1, unit));
    }
    if (arrow && shift) React(editor.config.select_delay_ms, [key] { ExtendByUnit(key); });
    if (arrow && !shift) React(editor.config.select_delay_ms, [key] { MoveCaret(key); });
    return;
  }
  if (!ctrl || alt) return;
  const std::uint64_t busy = key == editor.config.busy_key ? editor.config.busy_ms : 0;
  if (key == 'C' && !shift) {
    const std::uint64_t lands_after = editor.config.copy_lands_after_ms;
    React(
        editor.config.copy_delay_ms, [lands_after] { Copy(lands_after); }, busy);
  }
  if (key == 'V' && !shift) {
    const std::uint64_t read_after = editor.config.paste_read_after_ms;
    React(
        editor.config.paste_delay_ms,
        [read_after] { read_after == 0 ? Paste() : After(read_after, Paste); }, busy);
  }
  if (arrow && shift)
    React(
        editor.config.select_delay_ms,
        [key] {
          // A grid's cell entry ends on the key, which then widens the range of cells.
          Editor().entry_ended = Editor().config.cell_entry;
          ExtendByWord(key);
        },
        busy);
}

}  // namespace

namespace internal {

void ResetEditor() { Editor() = EditorState{}; }

void EditorTypes(char16_t unit) {
  if (!Editor().in_menu_bar) Insert(std::u16string(1, unit));
}

HWND EditorWindow() {
  // A handle no simulated window is ever given.
  static HWND__* const kEditorWindow = reinterpret_cast<HWND>(std::uintptr_t{0xED170000});
  return kEditorWindow;
}

std::optional<EditorBusy> EditorBusyNow() {
  const std::deque<EditorBusy>& busy = Editor().busy;
  if (busy.empty() || busy.front().since > Now()) return std::nullopt;
  return busy.front();
}

const std::u16string& EditorWindowClass() { return Editor().window_class; }

void EditorKey(WORD key, bool up) {
  EditorState& editor = Editor();
  if (editor.alt_tap.Completes(GenericKey(key), up)) editor.in_menu_bar = !editor.in_menu_bar;
  if (!up) KeyDown(key);
}

}  // namespace internal

void SetEditor(const std::u16string& text, std::size_t anchor, std::size_t caret,
               EditorConfig config) {
  EditorState& editor = Editor();
  editor.text = text;
  editor.anchor = std::min(anchor, text.size());
  editor.caret = std::min(caret, text.size());
  editor.config = config;
  editor.entry_ended = false;
}

std::u16string EditorText() { return Editor().text; }
std::size_t EditorSelectionStart() { return SelectionStart(); }
std::size_t EditorSelectionEnd() { return SelectionEnd(); }
int EditorPasteCount() { return Editor().pastes; }
std::size_t EditorCaret() { return Editor().caret; }
bool EditorInMenuBar() { return Editor().in_menu_bar; }
void SetEditorWindowClass(const std::u16string& class_name) { Editor().window_class = class_name; }

void EditorBusyFor(std::uint64_t duration_ms) {
  TakeUp(duration_ms, [] {});
}

}  // namespace sim
