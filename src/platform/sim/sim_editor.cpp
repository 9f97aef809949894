// The simulated foreground application: a text field that reacts to keystrokes as an
// ordinary editor does. It handles its input in order, each reaction landing after the
// configured delay of simulated time (a later reaction never overtakes an earlier one).
#include <algorithm>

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
  std::u16string window_class;
};

EditorState& Editor() {
  static EditorState state;
  return state;
}

std::size_t SelectionStart() { return std::min(Editor().anchor, Editor().caret); }
std::size_t SelectionEnd() { return std::max(Editor().anchor, Editor().caret); }

bool IsSpace(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n'; }

void React(std::uint64_t delay, std::function<void()> action) {
  if (delay == kNever) return;
  EditorState& editor = Editor();
  editor.last_reaction = std::max(Now() + delay, editor.last_reaction);
  At(editor.last_reaction, std::move(action));
}

void Copy() {
  EditorState& editor = Editor();
  const bool has_selection = SelectionStart() != SelectionEnd();
  switch (editor.config.copy) {
    case CopyBehaviour::Nothing:
      return;
    case CopyBehaviour::PictureOnly:
      internal::OtherProgramReplacesClipboard({PictureItem()});
      return;
    case CopyBehaviour::CurrentLine:
      internal::OtherProgramReplacesClipboard({TextItem(
          has_selection ? editor.text.substr(SelectionStart(), SelectionEnd() - SelectionStart())
                        : editor.text)});
      return;
    case CopyBehaviour::MarkedLine:
      if (!has_selection) {
        // The marks' data is never read; a byte each.
        internal::OtherProgramReplacesClipboard(
            {TextItem(editor.text + u"\r\n"),
             {internal::RegisterFormatName(u"MSDEVLineSelect"), {0}},
             {internal::RegisterFormatName(u"VisualStudioEditorOperationsLineCutCopyClipboardTag"),
              {0}}});
        return;
      }
      [[fallthrough]];
    case CopyBehaviour::Selection:
      if (!has_selection) return;
      internal::OtherProgramReplacesClipboard(
          {TextItem(editor.text.substr(SelectionStart(), SelectionEnd() - SelectionStart()))});
      return;
  }
}

void SelectPreviousWord() {
  EditorState& editor = Editor();
  std::size_t position = editor.caret;
  while (position > 0 && IsSpace(editor.text[position - 1])) --position;
  while (position > 0 && !IsSpace(editor.text[position - 1])) --position;
  editor.caret = position;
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
  const std::optional<std::u16string> text = internal::ReadClipboardText();
  if (!text) return;
  const std::uint64_t hold = Editor().config.paste_hold_ms;
  auto insert = [pasted = *text, hold] {
    Insert(pasted);
    ++Editor().pastes;
    if (hold != 0) OtherProgramHoldsClipboard(false);
  };
  if (hold == 0) {
    insert();
    return;
  }
  // A long paste keeps the clipboard open while it inserts the text.
  OtherProgramHoldsClipboard(true);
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
  if (!ctrl && !alt) {
    if (key >= 'A' && key <= 'Z') Insert(std::u16string(1, static_cast<char16_t>(key - 'A' + 'a')));
    if (key == ' ') Insert(u" ");
    return;
  }
  if (!ctrl || alt) return;
  if (key == 'C' && !shift) React(editor.config.copy_delay_ms, Copy);
  if (key == 'V' && !shift) React(editor.config.paste_delay_ms, Paste);
  if (key == VK_LEFT && shift) React(editor.config.select_delay_ms, SelectPreviousWord);
}

}  // namespace

namespace internal {

void ResetEditor() { Editor() = EditorState{}; }

HWND EditorWindow() {
  // A handle no simulated window is ever given.
  static HWND__* const kEditorWindow = reinterpret_cast<HWND>(std::uintptr_t{0xED170000});
  return Editor().window_class.empty() ? nullptr : kEditorWindow;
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
}

std::u16string EditorText() { return Editor().text; }
std::size_t EditorSelectionStart() { return SelectionStart(); }
std::size_t EditorSelectionEnd() { return SelectionEnd(); }
int EditorPasteCount() { return Editor().pastes; }
bool EditorInMenuBar() { return Editor().in_menu_bar; }
void SetEditorWindowClass(const std::u16string& class_name) { Editor().window_class = class_name; }

}  // namespace sim
