// What the restore at the end of a conversion does with the user's clipboard, as one
// rule over what the cycle saw: pure, so that one table states it whole.
#pragma once

struct RestoreFacts {
  bool snapshot_taken;  // the user's clipboard was read before the first copy
  // A reader left behind on the application's copy still holds the clipboard open.
  bool reader_left_behind;
  bool changed;  // a Ctrl+C of the cycle's changed the clipboard
  bool placed;   // the converted text was placed
  // Another program changed the clipboard before the paste went out: its change is newer
  // than the user's clipboard, and the cycle gave up.
  bool other_changed;
  // ... or after the paste: it stays, unless it put back the very text placed (Wine's
  // bridge to the X selection does).
  bool other_changed_after_paste;
  // The application answered an unanswered Ctrl+C outside its wait: never the user's copy.
  bool late_answer;
  // The user may have copied meanwhile (a key of theirs went down, or no guard ran).
  bool user_may_have_copied;
  // A Ctrl+C of the cycle's went unanswered: its answer may still come.
  bool copy_unanswered;
};

enum class RestoreNow {
  Nothing,
  Snapshot,                // the user's clipboard back over whatever is there
  SnapshotUnlessReplaced,  // ... only while the clipboard still holds the placement
};

enum class RestoreLater {
  Nothing,
  ReaderBack,  // put back once the reader left behind is back, if nothing changed since
  Watch,       // replace a late answer of the application's that comes after the restore
};

struct RestoreDecision {
  RestoreNow now;
  RestoreLater later;
};

RestoreDecision DecideRestore(const RestoreFacts& facts);
