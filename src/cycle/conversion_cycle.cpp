#include "cycle/conversion_cycle.h"

#include <cstdlib>
#include <string>

#include "clipboard/clipboard_owner.h"
#include "clipboard/clipboard_reader.h"
#include "clipboard/clipboard_snapshot.h"
#include "clipboard/clipboard_text.h"
#include "clipboard/line_copy_mark.h"
#include "cycle/application_window.h"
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

// Ctrl+C, then whether the clipboard changed during the wait, which ends once the change
// has been heard and the clipboard has stayed quiet, or at its bound. Any change counts
// as the copy, whoever made it; the readings are only compared for equality. The keystroke
// waits for a free clipboard first, so that the application's own copy does not fail
// on another program's hold (a clipboard viewer reading the last change, say). A busy
// application copies late: the wait outlasts it. `changed` records that the clipboard
// is no longer the user's, even when what changed it is not taken for the copy.
bool CopyChangedClipboard(ApplicationWindow& application, bool& changed) {
  WaitForFreeClipboard();
  const DWORD before = GetClipboardSequenceNumber();
  const ClipboardChangeMark mark = MarkClipboardChanges(before);
  if (!SendKeyComboTo(application, VK_CONTROL, 0, kKeyC)) return false;
  const std::uint64_t deadline = GetTickCount64() + kAfterCopyMs;
  if (!WaitForClipboardChange(mark, deadline, kCopyQuietMs)) SleepUntil(deadline);
  WaitForApplication(application);
  if (GetClipboardSequenceNumber() == before) return false;
  changed = true;
  // An editor that copies the caret's whole line when nothing is selected marks that
  // copy: it is no selection, and the word before the caret is what the user meant.
  // A chord that Windows took only in part may still have copied: it is no copy to
  // convert, and the clipboard comes back.
  return !application.refused_keys && !ClipboardHoldsLineCopyMark();
}

// The user's clipboard back as it was; a snapshot of nothing empties it. After a
// placement of ours, only while the clipboard still holds it.
void RestoreClipboard(ClipboardSnapshot& backup, const ClipboardPlacement* placement = nullptr) {
  RestoreClipboardSnapshot(backup, kClipboardRestorePatienceMs, placement);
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
  // The copies are seen done by the news of the change; only while the cycle runs.
  StartClipboardListening();
  Sleep(Win32Ms(kAfterKeyReleaseMs));

  // A clipboard that cannot be read now could not be put back afterwards: nothing is
  // sent, and the user's content stays as it is.
  ClipboardSnapshot backup;
  if (!TakeClipboardSnapshot(backup)) {
    StopClipboardListening();
    StopKeyGuard();
    return;
  }

  // The selection, or else the word before the caret as the user typed it.
  bool changed = false;
  TypedWord word{nullptr, 0, 0};
  char16_t* text = nullptr;
  const bool selection_copied = CopyChangedClipboard(application, changed);
  if (selection_copied) {
    text = GetClipboardTextCopy();
  } else {
    word = SelectTypedWord(application, CopyChangedClipboard, changed);
    text = word.text;
  }
  // A reader left behind holds the clipboard open: the application's copy stays on it,
  // as the user's own Ctrl+C would have left it.
  if (text == nullptr && ClipboardReaderLeftBehind()) {
    FreeClipboardSnapshot(backup);
    StopClipboardListening();
    StopKeyGuard();
    return;
  }
  if (text == nullptr && !selection_copied) {
    // An editor's line copy took the clipboard: the user's clipboard comes back.
    if (changed) RestoreClipboard(backup);
    FreeClipboardSnapshot(backup);
    StopClipboardListening();
    StopKeyGuard();
    return;
  }

  ClipboardPlacement placement{};
  bool placed = false;
  bool pasted = false;
  if (text != nullptr) {
    const std::size_t length = std::char_traits<char16_t>::length(text);
    auto* converted = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (converted != nullptr) {
      ConvertLayoutText(text, length, converted);
      placed = OfferClipboardText(converted, placement);
      Sleep(Win32Ms(kBeforePasteMs));
      // A viewer that read the converted text may still hold the clipboard: the
      // application's paste would then find it held and paste nothing.
      WaitForFreeClipboard();
      const ClipboardReadMark unread = MarkClipboardReads();
      // A busy application pastes late: the restore waits for it, and for its read. With
      // nothing placed, Ctrl+V would paste the application's own copy (for the word
      // before the caret, the space before it too): no paste goes out.
      if (placed && KeyGuardPasteGoesOut() && SendKeyComboTo(application, VK_CONTROL, 0, kKeyV)) {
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
    WipeAndFreeText(text);
  }
  // Whenever nothing is pasted, a selection the cycle made (the word's) is collapsed.
  if (!pasted && word.collapse_arrow != 0) SendCollapseKeyTo(application, word.collapse_arrow);

  // A clipboard taken from the conversion before the restore is the user's own copy only
  // when the user pressed a key meanwhile; else it is the application's late answer to
  // one of the cycle's own copies, and the user's clipboard comes back over it.
  RestoreClipboard(backup, placed && KeyGuardSawUserPress() ? &placement : nullptr);
  FreeClipboardSnapshot(backup);
  StopClipboardListening();
  StopKeyGuard();
}
