// The key guard's phases and every transition between them, as pure functions: each
// takes the phase and what happened, and returns the new phase with the effects that
// key_guard.cpp carries out (the verdict on a key, a beep owed, a message for the
// guard's thread, a replay to send). So every case is told by a table.
//
// While a cycle runs the guard is Holding, PasteOut, Barred or Passing; Replaying while
// the keys it typed are on their way to the hook; Lingering after the cycle, until the
// chord's keys come up; Off with no hook, or a thread that is leaving.
#pragma once

#include <cstdint>
#include <optional>

#include "cycle_timings.h"

enum class GuardState {
  Off,
  // The user's keys are held back.
  Holding,
  // The cycle's paste has gone out; the user's keys are still held back, to be typed
  // once the hook has seen the paste's own keys go by.
  PasteOut,
  // The bound passed before the paste: the cycle sends no key but the one that
  // collapses a selection of its own making, and the user's keys are held back until
  // that key has gone by.
  Barred,
  // The held keys are on their way: the user's keys wait behind them until the hook has
  // seen the last one, which carries a mark of its own.
  Replaying,
  // The cycle has nothing more to type: keys pass, once the application's modifiers
  // are the user's.
  Passing,
  // No cycle runs: keys pass, but for the chord's repeats and a fresh H.
  Lingering,
};

// What the hook has seen of the paste's V, while the paste is out.
enum class PasteWatch {
  Unseen,
  // Unseen, and the bound has passed meanwhile: the replay goes once it is seen.
  ReplayOnSight,
  Seen,
};

// The key that collapses the cycle's own selection, once it has gone out.
struct CollapseWatch {
  std::uint16_t key = 0;
  bool seen = false;  // the hook saw it come up
};

// What the cycle hears of the guard.
struct GuardNews {
  bool missed_keys = false;   // the hook saw fewer of Nuvrel's events than were sent
  bool beep_owed = false;     // presses were dropped
  bool user_pressed = false;  // a key of the user's went down since the hotkey
};

struct GuardPhase {
  GuardState state = GuardState::Off;
  // Only while Replaying: the state to go on in once the hook has seen the replay. Kept
  // beside the state rather than in it, as every state but Off may follow a replay.
  GuardState after_replay = GuardState::Off;
  PasteWatch paste = PasteWatch::Unseen;  // only while PasteOut
  std::optional<CollapseWatch> collapse;  // once the collapse key has gone out
  bool stop_asked = false;                // the cycle is over and waits for the replay
  bool room_full_told = false;
  // When the first held key that will reach the application came (a tick count): the
  // bound runs from then. None while no such key is held.
  std::optional<std::uint64_t> first_waiting_at;
  GuardNews news;
  std::uint64_t hotkey_time = 0;  // the tick count of the hotkey the guard serves
  unsigned generation = 0;        // which start the running thread serves
};

// What the guard's thread is told by the hook.
enum class GuardMessage {
  None,
  FirstHeld,     // the first key was held back: the bound's timer starts
  RoomFull,      // no room for another press: the bound has come
  LetGo,         // the chord's keys have all come up
  ReplaySeen,    // the hook saw the replay's last event
  PasteSeen,     // ... the paste's, the bound having passed
  CollapseSeen,  // ... the collapse key's, while barred
  ReplayOwed,    // keys held while passing, to be typed in step with the user's modifiers
  MaskOwed,      // a hotkey swallowed while keys pass: the mask key goes after it
};

enum class KeyVerdict {
  Pass,
  Drop,
  Hold,
  // The hotkey again: swallowed, and the next cycle runs once this one has ended.
  HotkeyAgain,
};

// A key event of the user's, as the guard's record tells it.
struct UserKeyFacts {
  bool up = false;
  bool hotkey_press = false;    // a fresh H with Alt and Shift down, Ctrl and Win up
  bool chord_repeat = false;    // a press of a key down at the hotkey and not let go since
  bool chord_release = false;   // the key-up of a key down at the hotkey
  bool room = false;            // the held keys have room for it
  bool waits = true;            // it would reach the application, held: no key-up of a
                                // key that the application takes for up already
  bool fills_room = false;      // held, it leaves no room for another press
  bool last_chord_key = false;  // its key-up leaves no chord key down
  bool out_of_step = false;     // the application's modifiers are not the user's
  std::uint64_t now = 0;        // the tick count as the hook was called
};

// The hook judges the user's keys only while a guard runs.
bool WatchesUserKeys(const GuardPhase& phase);
// A fresh H with the chord held counts as the hotkey only where it can be posted.
bool IsHotkeyAgain(bool posts_hotkeys, bool hotkey_press);

// The beep owed and the key pressed are noted in the phase's news as well.
struct UserKeyStep {
  GuardPhase phase;
  KeyVerdict verdict;
  bool beep_owed;     // a press was dropped
  bool user_pressed;  // a key of the user's went down
  bool hotkey_place;  // the swallowed hotkey's place is held, for the mask key
  GuardMessage message;
};
UserKeyStep OnUserKey(GuardPhase phase, const UserKeyFacts& key);

// One of Nuvrel's own events went by.
struct OwnKeyFacts {
  bool replay_end = false;  // carries the replay's end mark
  bool up = false;
  std::uint16_t key = 0;
};
struct OwnKeyStep {
  GuardPhase phase;
  GuardMessage message;
};
OwnKeyStep OnOwnKey(GuardPhase phase, const OwnKeyFacts& key);
// Nuvrel's events sent since the hook came, against those it saw: fewer seen, and
// Windows removed the hook or refused the events (another desktop or an elevated window
// had the keyboard), so the user's key-ups may have gone by unseen too.
GuardPhase OnOwnEventsCounted(GuardPhase phase, std::uint64_t sent, std::uint64_t seen);

// The state the guard is in, or goes on in once the hook has seen the replay go by.
GuardState SettledState(const GuardPhase& phase);
// Whether the guard holds the user's keys back in this state.
bool HoldsKeys(GuardState state);
bool CycleRuns(const GuardPhase& phase);
// Whether the cycle may still send keys: not once the bound has barred it.
bool LetsCycleType(const GuardPhase& phase);

// A cycle starts: from a fresh hook, or taking over a lingering guard.
GuardPhase OnCycleStart(GuardPhase phase);
// A new guard for the hotkey at `now`: a phase of its own, for the next start.
GuardPhase OnFreshStart(const GuardPhase& phase, std::uint64_t now);
// A lingering guard serves the hotkey at `now` too.
GuardPhase OnTakeOver(GuardPhase phase, std::uint64_t now);
// The start's thread has not installed its hook in time: it removes it when it does.
GuardPhase OnStartGivenUp(GuardPhase phase);
// Whether the thread of start `generation` still serves the guard: a thread replaced by
// a later start handles no further message and leaves the phase alone.
bool ServesStart(const GuardPhase& phase, unsigned generation);
// The thread of start `generation` leaves; while it still serves, the guard is off (no
// later cycle takes it over) and a stop waiting for it is told.
struct ThreadExitStep {
  GuardPhase phase;
  bool serves;
  bool tell_stopped;
};
ThreadExitStep OnThreadExit(GuardPhase phase, unsigned generation);
// Whether a guard may serve the next cycle: it lingers, and its hook missed no key.
bool CanBeTakenOver(const GuardPhase& phase, bool missed_keys);

// The paste goes out now; `allowed` false when the bound has barred the cycle.
struct PasteStep {
  GuardPhase phase;
  bool allowed;
};
PasteStep OnPasteGoesOut(GuardPhase phase);
GuardPhase OnCollapseGoesOut(GuardPhase phase, std::uint16_t key);

// A replay to send: the held keys, or only their key-ups, then the state to go on in.
struct Replay {
  bool send = false;
  bool drop_presses = false;
  GuardState after = GuardState::Off;
};
// The application's modifiers come in step with the user's only once the cycle has no
// key left to send (Ctrl+V would become Ctrl+Shift+V).
bool BringsInStep(const Replay& replay);

// The first key held has waited its time, or the room is full.
struct BoundStep {
  GuardPhase phase;
  Replay replay;
};
BoundStep OnBound(GuardPhase phase);
// The bound looked at, at `now`: nothing to do, reached, or a timer armed for the rest
// of it. A timer set for an earlier first key (before a takeover, say) so cuts no later
// one short; while a replay is on its way, the bound is looked at again once it has gone.
enum class BoundAction { Nothing, Reach, Arm };
struct BoundCheck {
  BoundAction action;
  Milliseconds delay;  // for Arm
};
BoundCheck OnBoundCheck(const GuardPhase& phase, std::uint64_t now);
// Keys held while keys pass: typed as they are, in step.
Replay ReplayWhilePassing(const GuardPhase& phase);
// The hook saw the collapse key go by, while barred.
Replay ReplayAfterCollapse(const GuardPhase& phase);
// The cycle is over: the held keys go, or only their key-ups when keys were missed.
Replay ReplayAtStop(bool missed_keys);

// The replay's records are ready, the held keys gone: Replaying until the hook has seen
// them go by, or at once the state after with none.
// `dropped`: presses of the user's were left out of it, owing a beep.
GuardPhase OnReplayBegins(GuardPhase phase, unsigned count, GuardState after, bool dropped = false);
// Windows took only part of the replay; `lost`: a press of the user's among the rest.
GuardPhase OnReplayPartLost(GuardPhase phase, bool lost);
// The hook never saw the replay go by: it is gone, and keys were missed.
GuardPhase OnReplayUnseen(GuardPhase phase);

// The cycle is over; whether the thread finishes it now (else once the replay has gone
// by).
struct StopStep {
  GuardPhase phase;
  bool finish_now;
};
StopStep OnStopAsked(GuardPhase phase);

// The hook has seen the replay go by (or Windows took only part of it): what comes next.
enum class AfterReplay { Nothing, FinishCycle, ReplayMore, CheckBound };
struct ReplaySeenStep {
  GuardPhase phase;
  AfterReplay next;
};
ReplaySeenStep OnReplaySeen(GuardPhase phase, bool more_held);

// The stop's replay has gone by: the cycle hears of it, and the guard lingers.
bool ReadyToLinger(const GuardPhase& phase);
GuardPhase OnLinger(GuardPhase phase);
// The tick count at which a lingering guard stops waiting for the chord's key-ups.
std::uint64_t ChordBoundAt(const GuardPhase& phase);
// Whether a lingering guard ends now: the chord's keys have come up, its bound from the
// hotkey has passed, or its hook missed keys.
struct EndStep {
  GuardPhase phase;
  bool ends;
};
EndStep OnLingerCheck(GuardPhase phase, bool bound_passed, bool missed_keys, bool chord_down);

// Whether the user may have pressed a key since the hotkey: one went down, or the hook
// may have missed some.
bool SawUserPress(const GuardPhase& phase);
// The beep owed for dropped presses, taken at the cycle's end.
struct BeepStep {
  GuardPhase phase;
  bool beep;
};
BeepStep OnBeepTaken(GuardPhase phase);
