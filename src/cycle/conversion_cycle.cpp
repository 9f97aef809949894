#include "cycle/conversion_cycle.h"

#include <cstdlib>
#include <string>

#include "clipboard/clipboard_owner.h"
#include "clipboard/clipboard_reader.h"
#include "clipboard/clipboard_snapshot.h"
#include "clipboard/clipboard_text.h"
#include "clipboard/line_copy_mark.h"
#include "clipboard/spreadsheet_cells.h"
#include "cycle/application_window.h"
#include "cycle/restore_rule.h"
#include "cycle/terminal_windows.h"
#include "cycle/typed_word.h"
#include "cycle_timings.h"
#include "keys/key_guard.h"
#include "keys/key_input.h"
#include "keys/window_integrity.h"
#include "layout/layout_map.h"
#include "platform/windows_api.h"

namespace {

constexpr WORD kKeyC = 0x43;
constexpr WORD kKeyV = 0x56;

// Sleeps for what is left until the tick count `deadline`.
void SleepUntil(std::uint64_t deadline) {
  const std::uint64_t now = GetTickCount64();
  if (now < deadline) Sleep(Win32Ms(deadline - now));
}

// Whether the cycle must give up: another program changed the clipboard (its change is
// newer than the user's clipboard) or the application answered a copy late.
bool ClipboardTakenFromCycle() {
  const ClipboardCycleNews news = ClipboardNewsSinceListening();
  return news.other_changes != 0 || news.late_answers != 0;
}

// Ctrl+C, then whether the clipboard changed during the wait, which ends once the change
// has been heard and the clipboard has stayed quiet, or at its bound. A change is judged
// as it is heard: the application's is the copy; another program's, or an answer of the
// application's that comes outside a copy's wait after an unanswered Ctrl+C, ends the
// cycle (`gave_up`). The keystroke waits for a free clipboard first, so that the
// application's own copy does not fail on another program's hold (a clipboard viewer
// reading the last change, say). A busy application copies late: the wait outlasts it.
// `changed` records that the clipboard is no longer the user's, even when what changed
// it is not taken for the copy.
bool CopyChangedClipboard(ApplicationWindow& application, bool& changed) {
  WaitForFreeClipboard();
  const DWORD before = GetClipboardSequenceNumber();
  if (ClipboardTakenFromCycle()) {
    application.gave_up = true;
    return false;
  }
  const ClipboardChangeMark mark = MarkClipboardChanges(before);
  if (!SendKeyComboTo(application, VK_CONTROL, 0, kKeyC)) {
    // No copy was asked for: none can go unanswered.
    EndClipboardCopyWait(true, before);
    return false;
  }
  const std::uint64_t deadline = GetTickCount64() + kAfterCopyMs;
  if (!WaitForClipboardChange(mark, deadline, kCopyQuietMs)) SleepUntil(deadline);
  WaitForApplication(application);
  const DWORD after = GetClipboardSequenceNumber();
  const bool answered = after != before;
  EndClipboardCopyWait(answered, after);
  if (answered) changed = true;
  if (ClipboardTakenFromCycle()) {
    application.gave_up = true;
    return false;
  }
  if (!answered) return false;
  // A spreadsheet's cells are no text to convert, whatever the caret was.
  if (ClipboardHoldsSpreadsheetCells()) {
    application.copied_cells = true;
    return false;
  }
  // An editor that copies the caret's whole line when nothing is selected marks that
  // copy: it is no selection, and the word before the caret is what the user meant.
  // A chord that Windows took only in part may still have copied: it is no copy to
  // convert, and the clipboard comes back.
  return !application.refused_keys && !ClipboardHoldsLineCopyMark();
}

// What the cycle saw, for the restore rule, and what it placed.
struct CycleOutcome {
  RestoreFacts facts{};
  ClipboardPlacement placement{};
  bool pasted = false;
};

// Converts the selection or the word before the caret and pastes it, with the user's
// clipboard in `backup`; returns at the first step that ends the cycle, its facts said.
void RunCycle(ApplicationWindow& application, ClipboardSnapshot& backup, CycleOutcome& outcome) {
  RestoreFacts& facts = outcome.facts;
  // A clipboard that cannot be read now could not be put back afterwards: nothing is
  // sent, and the user's content stays as it is.
  if (!TakeClipboardSnapshot(backup)) return;
  facts.snapshot_taken = true;

  // The selection, or else the word before the caret as the user typed it.
  TypedWord word{nullptr, 0, 0};
  char16_t* text = nullptr;
  const bool selection_copied = CopyChangedClipboard(application, facts.changed);
  if (selection_copied) {
    text = GetClipboardTextCopy();
  } else if (!application.gave_up && !application.copied_cells) {
    word = SelectTypedWord(application, CopyChangedClipboard, facts.changed);
    text = word.text;
  }
  // A reader left behind holds the clipboard open: the application's copy stays on it
  // until the reader is back.
  if (text == nullptr && ClipboardReaderLeftBehind()) {
    facts.reader_left_behind = true;
    return;
  }
  bool& pasted = outcome.pasted;
  if (text != nullptr && !application.gave_up) {
    const std::size_t length = std::char_traits<char16_t>::length(text);
    auto* converted = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (converted != nullptr) {
      ConvertLayoutText(text, length, converted);
      facts.placed = OfferClipboardText(converted, outcome.placement);
      Sleep(Win32Ms(kBeforePasteMs));
      // A viewer that read the converted text may still hold the clipboard: the
      // application's paste would then find it held and paste nothing.
      WaitForFreeClipboard();
      const ClipboardReadMark unread = MarkClipboardReads();
      // Whatever took the placement meanwhile (a late copy, another program's change)
      // would be pasted instead: no paste goes out, nor with nothing placed, when Ctrl+V
      // would paste the application's own copy (for the word before the caret, the space
      // before it too).
      const bool still_placed = facts.placed && !ClipboardTakenFromCycle() &&
                                GetClipboardSequenceNumber() == outcome.placement.sequence;
      // A busy application pastes late: the restore waits for it, and for its read.
      if (still_placed && KeyGuardPasteGoesOut() &&
          SendKeyComboTo(application, VK_CONTROL, 0, kKeyV)) {
        pasted = true;
        const std::uint64_t pasted_at = GetTickCount64();
        // The application's read of the text offered is seen; one that cannot be seen (a
        // text placed as data, or read by a viewer before the mark) is waited for. The
        // restore's opening then waits for the application to close the clipboard.
        if (!WaitForClipboardRead(unread, pasted_at + kAfterPasteMs))
          SleepUntil(pasted_at + kAfterPasteMs);
        WaitForApplication(application);
        WaitForClipboardRead(unread, pasted_at + kPasteReadPatienceMs);
      }
      WipeAndFreeText(converted);
    }
  }
  WipeAndFreeText(text);
  // Whenever nothing is pasted, a selection the cycle made (the word's) is collapsed.
  if (!pasted && word.collapse_arrow != 0) SendCollapseKeyTo(application, word.collapse_arrow);
}

// The one end of every cycle: the listening and the guard stop, and the snapshot is
// wiped and freed unless the restore rule kept it for later.
class CycleEnd {
 public:
  explicit CycleEnd(ClipboardSnapshot& backup) : backup_(backup) {}
  CycleEnd(const CycleEnd&) = delete;
  CycleEnd& operator=(const CycleEnd&) = delete;
  ~CycleEnd() {
    FreeClipboardSnapshot(backup_);
    StopClipboardListening();
    StopKeyGuard();
  }

 private:
  ClipboardSnapshot& backup_;
};

// The input's time now, as the watch after the restore compares it.
DWORD LastInputTime() {
  LASTINPUTINFO input{};
  input.cbSize = sizeof input;
  return GetLastInputInfo(&input) ? input.dwTime : 0;
}

// Carries out the restore rule's decision.
void Restore(ClipboardSnapshot& backup, const CycleOutcome& outcome, RestoreDecision decision) {
  // The watch puts the snapshot back again on a late answer: the clipboard takes copies.
  const bool keep = decision.later == RestoreLater::Watch;
  switch (decision.now) {
    case RestoreNow::Nothing:
      break;
    case RestoreNow::Snapshot:
      RestoreClipboardSnapshot(backup, kClipboardRestorePatienceMs, nullptr, keep);
      break;
    case RestoreNow::SnapshotUnlessReplaced:
      RestoreClipboardSnapshot(backup, kClipboardRestorePatienceMs, &outcome.placement, keep);
      break;
  }
  switch (decision.later) {
    case RestoreLater::Nothing:
      break;
    case RestoreLater::ReaderBack:
      KeepSnapshotForLater(backup, LaterKind::ReaderBack, GetClipboardSequenceNumber(), 0);
      break;
    case RestoreLater::Watch:
      KeepSnapshotForLater(backup, LaterKind::Watch, 0, LastInputTime());
      break;
  }
}

}  // namespace

void ConvertSelection() {
  ApplicationWindow application = ApplicationInFront();
  // A window Nuvrel's keys cannot reach (a program run as administrator): the error
  // beep, and nothing is sent, the clipboard untouched and no guard started.
  if (!KeysReachWindow(application.window)) {
    MessageBeep(MB_ICONHAND);
    return;
  }
  MessageBeep(MB_OK);
  if (WindowIsTerminal(application.window)) return;
  // The guard notes the keys down before Nuvrel's own key-ups make them read up. Without
  // one (no hook could be installed) the cycle runs all the same, unguarded: keys the
  // user types meanwhile land between its own, and any change of the clipboard since
  // the placement counts as the user's own copy.
  StartKeyGuard();
  ReleaseHotkeyKeysFor(application);
  // The copies are seen done by the news of the change, judged by whose it is; only
  // while the cycle runs, and for the watch after it.
  const bool listening = StartClipboardListening(application.process);
  Sleep(Win32Ms(kAfterKeyReleaseMs));

  ClipboardSnapshot backup;
  CycleEnd end(backup);
  CycleOutcome outcome;
  RunCycle(application, backup, outcome);
  const ClipboardCycleNews news = ClipboardNewsSinceListening();
  outcome.facts.other_changed = news.other_changes != 0 && !outcome.pasted;
  outcome.facts.other_changed_after_paste = news.other_changes != 0 && outcome.pasted;
  outcome.facts.late_answer = news.late_answers != 0;
  // Only a listening owner can tell a late answer after the cycle.
  outcome.facts.copy_unanswered = listening && news.unanswered;
  outcome.facts.user_may_have_copied = KeyGuardSawUserPress();
  // The cycle gave up on another program's change or a late answer: nothing was pasted.
  if (!outcome.pasted && (outcome.facts.other_changed || outcome.facts.late_answer))
    MessageBeep(MB_ICONHAND);
  Restore(backup, outcome, DecideRestore(outcome.facts));
  // Over a spreadsheet's cells nothing was done: the error beep says so.
  if (application.copied_cells) MessageBeep(MB_ICONHAND);
}
