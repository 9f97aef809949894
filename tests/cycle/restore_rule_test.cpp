// What the restore does with the user's clipboard at the end of a cycle, by what the
// cycle saw.
#include "cycle/restore_rule.h"

#include <gtest/gtest.h>

namespace {

const char* NameOf(RestoreNow now) {
  switch (now) {
    case RestoreNow::Nothing:
      return "nothing now";
    case RestoreNow::Snapshot:
      return "the snapshot back";
    case RestoreNow::SnapshotUnlessReplaced:
      return "the snapshot back unless the placement was replaced";
  }
  return "?";
}

const char* NameOf(RestoreLater later) {
  switch (later) {
    case RestoreLater::Nothing:
      return "nothing later";
    case RestoreLater::ReaderBack:
      return "back once the reader is";
    case RestoreLater::Watch:
      return "the watch for a late answer";
  }
  return "?";
}

// The facts of a quick application whose copy was converted and pasted, no key of the
// user's meanwhile; each case changes what it names.
constexpr RestoreFacts kConverted{.snapshot_taken = true,
                                  .reader_left_behind = false,
                                  .changed = true,
                                  .placed = true,
                                  .other_changed = false,
                                  .other_changed_after_paste = false,
                                  .late_answer = false,
                                  .user_may_have_copied = false,
                                  .copy_unanswered = false};

RestoreFacts With(RestoreFacts facts, bool RestoreFacts::*fact, bool value) {
  facts.*fact = value;
  return facts;
}

RestoreFacts With(RestoreFacts facts, bool RestoreFacts::*fact, bool value,
                  bool RestoreFacts::*second, bool second_value) {
  facts.*fact = value;
  facts.*second = second_value;
  return facts;
}

TEST(RestoreRule, EachCycleHasItsRestore) {
  using F = RestoreFacts;
  struct Case {
    const char* what;
    RestoreFacts facts;
    RestoreNow now;
    RestoreLater later;
  };
  const Case cases[] = {
      {"converted and pasted", kConverted, RestoreNow::Snapshot, RestoreLater::Nothing},
      // A change since the placement may be a copy of the user's own.
      {"converted, a key of the user's meanwhile", With(kConverted, &F::user_may_have_copied, true),
       RestoreNow::SnapshotUnlessReplaced, RestoreLater::Nothing},
      {"the clipboard could not be read", With(kConverted, &F::snapshot_taken, false),
       RestoreNow::Nothing, RestoreLater::Nothing},
      // A password manager's emptying, a phone's copy: newer than the user's clipboard.
      {"another program changed the clipboard", With(kConverted, &F::other_changed, true),
       RestoreNow::Nothing, RestoreLater::Nothing},
      // It stays unless it put the very text placed back.
      {"another program changed the clipboard after the paste",
       With(kConverted, &F::other_changed_after_paste, true), RestoreNow::SnapshotUnlessReplaced,
       RestoreLater::Nothing},
      {"another program's change while a reader is left behind",
       With(kConverted, &F::other_changed, true, &F::reader_left_behind, true), RestoreNow::Nothing,
       RestoreLater::Nothing},
      {"a reader left behind on the application's copy",
       With(kConverted, &F::placed, false, &F::reader_left_behind, true), RestoreNow::Nothing,
       RestoreLater::ReaderBack},
      // However many keys the user typed, a late answer is the application's.
      {"a late answer, keys of the user's meanwhile",
       With(With(kConverted, &F::late_answer, true, &F::copy_unanswered, true),
            &F::user_may_have_copied, true),
       RestoreNow::Snapshot, RestoreLater::Watch},
      {"a copy unanswered, then the word converted", With(kConverted, &F::copy_unanswered, true),
       RestoreNow::Snapshot, RestoreLater::Watch},
      // An editor's line copy took the clipboard; nothing was converted.
      {"a copy taken, nothing placed", With(kConverted, &F::placed, false), RestoreNow::Snapshot,
       RestoreLater::Nothing},
      {"no copy at all", With(kConverted, &F::placed, false, &F::changed, false),
       RestoreNow::Nothing, RestoreLater::Nothing},
      {"no copy yet, its answer may still come",
       With(With(kConverted, &F::placed, false, &F::changed, false), &F::copy_unanswered, true),
       RestoreNow::Nothing, RestoreLater::Watch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RestoreDecision decision = DecideRestore(c.facts);
    EXPECT_STREQ(NameOf(decision.now), NameOf(c.now));
    EXPECT_STREQ(NameOf(decision.later), NameOf(c.later));
  }
}

}  // namespace
