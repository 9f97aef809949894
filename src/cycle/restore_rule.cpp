#include "cycle/restore_rule.h"

RestoreDecision DecideRestore(const RestoreFacts& facts) {
  // Nothing read, nothing to put back; another program's change stays, as it is newer.
  if (!facts.snapshot_taken || facts.other_changed)
    return {RestoreNow::Nothing, RestoreLater::Nothing};
  // The reader holds the clipboard: the application's copy stays until it is back.
  if (facts.reader_left_behind) return {RestoreNow::Nothing, RestoreLater::ReaderBack};
  const RestoreLater later = facts.copy_unanswered ? RestoreLater::Watch : RestoreLater::Nothing;
  // A late answer is the application's, however many keys the user typed.
  if (facts.late_answer) return {RestoreNow::Snapshot, later};
  // A change since the placement is the user's own copy only if the user may have made it,
  // and another program's, after the paste, stays.
  if (facts.placed)
    return {facts.user_may_have_copied || facts.other_changed_after_paste
                ? RestoreNow::SnapshotUnlessReplaced
                : RestoreNow::Snapshot,
            later};
  // A copy that took the clipboard and was not converted (an editor's line copy).
  if (facts.changed) return {RestoreNow::Snapshot, later};
  return {RestoreNow::Nothing, later};
}
