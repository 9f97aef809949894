#include "keys/key_guard_states.h"

namespace {

constexpr std::uint16_t kPasteKey = 'V';

bool KeysPass(GuardState state) {
  return state == GuardState::Passing || state == GuardState::Lingering;
}

KeyVerdict DecideUserKey(GuardState state, const UserKeyFacts& key) {
  if (state == GuardState::Off) return KeyVerdict::Pass;
  if (key.hotkey_press) return KeyVerdict::HotkeyAgain;
  // A held hotkey's H would type "h".
  if (key.chord_repeat) return KeyVerdict::Drop;
  // Keys pass, once the application takes the modifiers as the user holds them.
  if (KeysPass(state)) return key.out_of_step && key.room ? KeyVerdict::Hold : KeyVerdict::Pass;
  // A chord key's key-up is held too, in its place: the cycle released the chord's keys
  // for the application already, so the replay types it only if it pressed the key again.
  if (key.room) return KeyVerdict::Hold;
  // Full: a press is dropped; a key-up beyond the room of one per key passes.
  return key.up ? KeyVerdict::Pass : KeyVerdict::Drop;
}

}  // namespace

GuardState SettledState(const GuardPhase& phase) {
  return phase.state == GuardState::Replaying ? phase.after_replay : phase.state;
}

bool HoldsKeys(GuardState state) {
  return state == GuardState::Holding || state == GuardState::PasteOut ||
         state == GuardState::Barred || state == GuardState::Replaying;
}

bool CycleRuns(const GuardPhase& phase) {
  const GuardState state = SettledState(phase);
  return state != GuardState::Off && state != GuardState::Lingering;
}

bool LetsCycleType(const GuardPhase& phase) { return SettledState(phase) != GuardState::Barred; }

bool WatchesUserKeys(const GuardPhase& phase) { return phase.state != GuardState::Off; }

bool IsHotkeyAgain(bool posts_hotkeys, bool hotkey_press) { return posts_hotkeys && hotkey_press; }

UserKeyStep OnUserKey(GuardPhase phase, const UserKeyFacts& key) {
  UserKeyStep step{phase, DecideUserKey(phase.state, key), false, false, false, GuardMessage::None};
  if (phase.state == GuardState::Off) return step;
  const bool first_held = !phase.first_waiting_at.has_value();
  step.user_pressed = !key.up && !key.chord_repeat && step.verdict != KeyVerdict::HotkeyAgain;
  switch (step.verdict) {
    case KeyVerdict::Hold:
      // A key-up that the application needs no more waits for nothing: no bound for it.
      // Nor does a chord key's key-up while the cycle holds keys: the cycle releases the
      // chord's keys for the application itself, and the replay types the key-up only
      // where the key was pressed again. One that reaches the hook before the cycle's
      // release (a loaded machine) would otherwise start the bound, and a busy
      // application's cycle would be cut short with no key of the user's waiting.
      if (first_held && key.waits && !(key.chord_release && HoldsKeys(phase.state))) {
        step.phase.first_waiting_at = key.now;
        step.message = KeysPass(phase.state) ? GuardMessage::ReplayOwed : GuardMessage::FirstHeld;
      }
      if (key.fills_room && !phase.room_full_told && HoldsKeys(phase.state)) {
        step.phase.room_full_told = true;
        step.message = GuardMessage::RoomFull;
      }
      break;
    case KeyVerdict::Drop:
      // Only a press dropped is owed a beep: a chord key's repeat is not.
      step.beep_owed = !key.chord_repeat && !key.chord_release;
      break;
    case KeyVerdict::HotkeyAgain:
      // The Alt and Shift around the swallowed H must reach the application as a chord.
      step.hotkey_place = HoldsKeys(phase.state);
      step.message = !step.hotkey_place ? GuardMessage::MaskOwed
                     : first_held       ? GuardMessage::FirstHeld
                                        : GuardMessage::None;
      break;
    case KeyVerdict::Pass:
      if (key.chord_release && phase.state == GuardState::Lingering && key.last_chord_key)
        step.message = GuardMessage::LetGo;
      break;
  }
  step.phase.news.user_pressed = step.phase.news.user_pressed || step.user_pressed;
  step.phase.news.beep_owed = step.phase.news.beep_owed || step.beep_owed;
  return step;
}

OwnKeyStep OnOwnKey(GuardPhase phase, const OwnKeyFacts& key) {
  OwnKeyStep step{phase, GuardMessage::None};
  if (key.replay_end) {
    if (phase.state == GuardState::Replaying) step.message = GuardMessage::ReplaySeen;
    return step;
  }
  if (!key.up) return step;
  if (phase.state == GuardState::PasteOut && phase.paste != PasteWatch::Seen &&
      key.key == kPasteKey) {
    step.phase.paste = PasteWatch::Seen;
    if (phase.paste == PasteWatch::ReplayOnSight) step.message = GuardMessage::PasteSeen;
    return step;
  }
  if (phase.collapse && !phase.collapse->seen && key.key == phase.collapse->key) {
    step.phase.collapse->seen = true;
    if (phase.state == GuardState::Barred) step.message = GuardMessage::CollapseSeen;
  }
  return step;
}

GuardPhase OnOwnEventsCounted(GuardPhase phase, std::uint64_t sent, std::uint64_t seen) {
  if (sent > seen) phase.news.missed_keys = true;
  return phase;
}

GuardPhase OnCycleStart(GuardPhase phase) {
  phase.state = GuardState::Holding;
  phase.after_replay = GuardState::Off;
  phase.paste = PasteWatch::Unseen;
  phase.collapse.reset();
  phase.stop_asked = false;
  phase.room_full_told = false;
  return phase;
}

GuardPhase OnFreshStart(const GuardPhase& phase, std::uint64_t now) {
  GuardPhase fresh;
  fresh.generation = phase.generation + 1;
  fresh.hotkey_time = now;
  return fresh;
}

GuardPhase OnTakeOver(GuardPhase phase, std::uint64_t now) {
  phase.hotkey_time = now;
  phase.news.user_pressed = false;
  return OnCycleStart(phase);
}

GuardPhase OnStartGivenUp(GuardPhase phase) {
  ++phase.generation;
  return phase;
}

bool ServesStart(const GuardPhase& phase, unsigned generation) {
  return phase.generation == generation;
}

ThreadExitStep OnThreadExit(GuardPhase phase, unsigned generation) {
  if (!ServesStart(phase, generation)) return {phase, false, false};
  const bool tell_stopped = phase.stop_asked;
  phase.state = GuardState::Off;
  phase.stop_asked = false;
  return {phase, true, tell_stopped};
}

bool CanBeTakenOver(const GuardPhase& phase, bool missed_keys) {
  return phase.state == GuardState::Lingering && !missed_keys;
}

PasteStep OnPasteGoesOut(GuardPhase phase) {
  const bool allowed = LetsCycleType(phase);
  if (phase.state == GuardState::Holding) {
    phase.state = GuardState::PasteOut;
    phase.paste = PasteWatch::Unseen;
  }
  return {phase, allowed};
}

GuardPhase OnCollapseGoesOut(GuardPhase phase, std::uint16_t key) {
  phase.collapse = CollapseWatch{key, false};
  return phase;
}

bool BringsInStep(const Replay& replay) { return KeysPass(replay.after); }

BoundStep OnBound(GuardPhase phase) {
  switch (phase.state) {
    case GuardState::Holding:
      // Before the paste: the presses go, their key-ups are typed, and the cycle is
      // barred from typing.
      return {phase, {true, true, GuardState::Barred}};
    case GuardState::PasteOut:
      // After it, once the hook has seen the paste's keys go by.
      if (phase.paste != PasteWatch::Seen) {
        phase.paste = PasteWatch::ReplayOnSight;
        return {phase, {}};
      }
      return {phase, {true, false, GuardState::Passing}};
    case GuardState::Barred:
      return {phase, {true, false, GuardState::Barred}};
    default:
      return {phase, {}};
  }
}

BoundCheck OnBoundCheck(const GuardPhase& phase, std::uint64_t now) {
  if (!HoldsKeys(phase.state) || !phase.first_waiting_at) return {BoundAction::Nothing, 0};
  const std::uint64_t due = *phase.first_waiting_at + kHeldKeyBoundMs;
  if (now >= due && phase.state != GuardState::Replaying) return {BoundAction::Reach, 0};
  return {BoundAction::Arm, now >= due ? 1 : due - now};
}

Replay ReplayWhilePassing(const GuardPhase& phase) {
  if (!KeysPass(phase.state)) return {};
  return {true, false, phase.state};
}

Replay ReplayAfterCollapse(const GuardPhase& phase) {
  if (phase.state != GuardState::Barred) return {};
  return {true, false, GuardState::Passing};
}

Replay ReplayAtStop(bool missed_keys) { return {true, missed_keys, GuardState::Lingering}; }

GuardPhase OnReplayBegins(GuardPhase phase, unsigned count, GuardState after, bool dropped) {
  // The held keys are gone: the room is free again, and no key waits.
  phase.room_full_told = false;
  phase.first_waiting_at.reset();
  phase.news.beep_owed = phase.news.beep_owed || dropped;
  phase.state = count > 0 ? GuardState::Replaying : after;
  phase.after_replay = after;
  return phase;
}

GuardPhase OnReplayPartLost(GuardPhase phase, bool lost) {
  phase.news.beep_owed = phase.news.beep_owed || lost;
  return phase;
}

GuardPhase OnReplayUnseen(GuardPhase phase) {
  phase.news.missed_keys = true;
  phase.news.beep_owed = true;
  return phase;
}

StopStep OnStopAsked(GuardPhase phase) {
  phase.stop_asked = true;
  return {phase, phase.state != GuardState::Replaying};
}

ReplaySeenStep OnReplaySeen(GuardPhase phase, bool more_held) {
  if (phase.state == GuardState::Replaying) phase.state = phase.after_replay;
  if (phase.stop_asked && phase.state != GuardState::Lingering)
    return {phase, AfterReplay::FinishCycle};
  if (more_held && KeysPass(phase.state)) return {phase, AfterReplay::ReplayMore};
  if (more_held) return {phase, AfterReplay::CheckBound};
  return {phase, AfterReplay::Nothing};
}

bool ReadyToLinger(const GuardPhase& phase) {
  return phase.state == GuardState::Lingering && phase.stop_asked;
}

GuardPhase OnLinger(GuardPhase phase) {
  phase.stop_asked = false;
  return phase;
}

std::uint64_t ChordBoundAt(const GuardPhase& phase) { return phase.hotkey_time + kChordBoundMs; }

EndStep OnLingerCheck(GuardPhase phase, bool bound_passed, bool missed_keys, bool chord_down) {
  const bool ends =
      phase.state == GuardState::Lingering && (bound_passed || missed_keys || !chord_down);
  if (ends) phase.state = GuardState::Off;
  return {phase, ends};
}

bool SawUserPress(const GuardPhase& phase) {
  return phase.news.user_pressed || phase.news.missed_keys;
}

BeepStep OnBeepTaken(GuardPhase phase) {
  const bool beep = phase.news.beep_owed;
  phase.news.beep_owed = false;
  return {phase, beep};
}
