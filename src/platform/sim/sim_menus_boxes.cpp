// Simulated popup menus and message boxes: both modal, answered by the test while
// simulated time runs on.
#include <algorithm>
#include <string>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

// Closes one box by its place in the list and leaves the button where the waiting MessageBoxW
// picks it up. A place past the end or a box already closed is ignored, so an auto-close that
// fires late cannot overwrite an earlier answer.
void CloseBox(std::size_t index, int button) {
  ShellState& shell = Shell();
  if (index >= shell.boxes.size() || !shell.boxes[index].open) return;
  shell.boxes[index].open = false;
  shell.boxes[index].closed_at = Now();
  shell.box_buttons[index] = button;
}

}  // namespace

const std::vector<MessageBoxRecord>& MessageBoxes() { return Shell().boxes; }

// Goes from the newest box to the oldest, so when one box opened during another's wait, the later
// one is answered first. False means no box was open.
bool CloseMessageBox(int button) {
  ShellState& shell = Shell();
  // The test compares before it decrements: the body sees size - 1 down to 0, and an empty list
  // ends at once without using a wrapped index.
  for (std::size_t i = shell.boxes.size(); i-- > 0;) {
    if (shell.boxes[i].open) {
      CloseBox(i, button);
      return true;
    }
  }
  return false;
}

// The delay is read when a box opens, so it has no effect on one already showing.
void CloseMessageBoxesAfter(std::uint64_t delay_ms) { Shell().box_auto_close = delay_ms; }

const std::vector<MenuTracking>& MenuTrackings() { return Shell().trackings; }

// Answers queue up and a tracked menu takes the front one, so two calls script two menus in turn.
// The position counts from 0 and includes separators.
void NextMenuChooses(std::size_t position, std::uint64_t delay_ms) {
  Shell().menu_answers.push_back({true, position, delay_ms});
}

void NextMenuIsDismissed(std::uint64_t delay_ms) {
  Shell().menu_answers.push_back({false, 0, delay_ms});
}

std::size_t MenusNotDestroyed() {
  return static_cast<std::size_t>(
      std::count_if(Shell().menus.begin(), Shell().menus.end(),
                    [](const auto& entry) { return entry.second.alive; }));
}

}  // namespace sim

using sim::internal::Record;
using sim::internal::Violation;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  Record("MessageBoxW " + sim::Narrow(caption));
  sim::ShellState& shell = sim::Shell();
  // An index, not a reference: boxes opened during the wait may make the vector reallocate.
  const std::size_t index = shell.boxes.size();
  shell.boxes.push_back({sim::Now(), 0, sim::CurrentProcess(), owner, sim::Copy(text),
                         sim::Copy(caption), type, true});
  // CloseBox uses one index for both lists, so this entry has to exist before anything can close
  // the box.
  shell.box_buttons.push_back(0);
  if (shell.box_auto_close != sim::kNever) {
    sim::After(shell.box_auto_close, [index] { sim::CloseBox(index, IDOK); });
  }
  // Modal: the caller waits while simulated time runs on, until the user closes it.
  while (shell.boxes[index].open) {
    // A scheduled action is what can close the box, either the auto-close above or a test's
    // CloseMessageBox. With none left the loop could not end, so the box is closed with IDOK.
    if (!sim::RunNextScheduled()) {
      Violation("MessageBoxW would wait forever");
      sim::CloseBox(index, IDOK);
    }
  }
  Record("MessageBoxW closed");
  return shell.box_buttons[index];
}

namespace {

HMENU NewMenu() {
  HMENU menu = sim::NewHandle<HMENU>();
  sim::Shell().menus[menu] = {sim::CurrentProcess(), {}, true};
  return menu;
}

}  // namespace

HMENU CreatePopupMenu() {
  Record("CreatePopupMenu");
  return NewMenu();
}

// A menu bar: a menu like the popups, hung on a window by CreateWindowExW.
HMENU CreateMenu() {
  Record("CreateMenu");
  return NewMenu();
}

namespace {

// A destroyed menu keeps its entry in the map, so it has to be refused here just like an unknown
// handle.
sim::Menu* LiveMenu(HMENU menu) {
  auto found = sim::Shell().menus.find(menu);
  if (found == sim::Shell().menus.end() || !found->second.alive) {
    sim::SetError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return &found->second;
}

}  // namespace

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  Record("AppendMenuW " + sim::Hex(flags) + " " + std::to_string(id) + " " +
         ((flags & MF_SEPARATOR) != 0 ? std::string("-") : sim::Narrow(text)));
  sim::Menu* record = LiveMenu(menu);
  if (record == nullptr) return FALSE;
  record->items.push_back({flags, id, (flags & MF_SEPARATOR) != 0 ? u"" : sim::Copy(text)});
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  Record("DestroyMenu");
  sim::Menu* record = LiveMenu(menu);
  if (record == nullptr) return FALSE;
  record->alive = false;
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window,
                    const RECT* exclude) {
  Record("TrackPopupMenu " + sim::Hex(flags) + " " + std::to_string(x) + " " + std::to_string(y));
  sim::ShellState& shell = sim::Shell();
  const sim::Menu* record = LiveMenu(menu);
  if (record == nullptr) return FALSE;
  if (sim::FindWindowRecord(window) == nullptr) {
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Taken before time advances, so the record and the dismissal check below both use the state at
  // the call.
  const bool foreground = shell.foreground == window;
  shell.trackings.push_back({sim::Now(), sim::CurrentProcess(), menu, record->items, flags, x, y,
                             reserved, window, exclude != nullptr, foreground});
  // Copied so that the choice is judged against the items as shown, even if the menu changes
  // during the wait.
  const std::vector<sim::MenuItem> items = record->items;
  if (shell.menu_answers.empty()) {
    Violation("TrackPopupMenu would wait forever: nobody answers the menu");
    return FALSE;
  }
  const sim::MenuAnswer answer = shell.menu_answers.front();
  shell.menu_answers.pop_front();
  sim::AdvanceTo(sim::Now() + answer.delay);
  if (!answer.choose) {
    if (!foreground) {
      Violation(
          "TrackPopupMenu would wait forever: a click elsewhere does not close a menu "
          "whose owner is not the foreground window");
    }
    return FALSE;
  }
  // With items of ids 5, separator, 7, position 2 chooses 7, while position 1 or 3 counts as no
  // choice.
  if (answer.position >= items.size() ||
      (items[answer.position].flags & (MF_SEPARATOR | MF_GRAYED)) != 0)
    return FALSE;
  const UINT_PTR id = items[answer.position].id;
  // The caller gets the id itself and no message is posted. Otherwise the id travels in the low
  // word of WM_COMMAND, which holds 16 bits.
  if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(id);
  // The choice reaches the window as a posted WM_COMMAND once the call has returned.
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
  return TRUE;
}
