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

UserKeyStep OnUserKey(GuardPhase phase, const UserKeyFacts& key) {
  UserKeyStep step{phase, DecideUserKey(phase.state, key), false, false, false, GuardMessage::None};
  if (phase.state == GuardState::Off) return step;
  step.user_pressed = !key.up && !key.chord_repeat && step.verdict != KeyVerdict::HotkeyAgain;
  switch (step.verdict) {
    case KeyVerdict::Hold:
      // A key-up that the application needs no more waits for nothing: no bound for it.
      if (key.first_held && key.waits)
        step.message = KeysPass(phase.state) ? GuardMessage::ReplayOwed : GuardMessage::FirstHeld;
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
                     : key.first_held   ? GuardMessage::FirstHeld
                                        : GuardMessage::None;
      break;
    case KeyVerdict::Pass:
      if (key.chord_release && phase.state == GuardState::Lingering && key.last_chord_key)
        step.message = GuardMessage::LetGo;
      break;
  }
  return step;
}

OwnKeyStep OnOwnKey(GuardPhase phase, const OwnKeyFacts& key) {
  OwnKeyStep step{phase, GuardMessage::None};
  if (key.replay_end) {
    if (phase.state == GuardState::Replaying) step.message = GuardMessage::ReplaySeen;
    return step;
  }
  if (!key.up) return step;
  if (phase.state == GuardState::PasteOut && !phase.paste_seen && key.key == kPasteKey) {
    step.phase.paste_seen = true;
    if (phase.replay_when_paste_seen) step.message = GuardMessage::PasteSeen;
    return step;
  }
  if (phase.collapse_out && !phase.collapse_seen && key.key == phase.collapse_key) {
    step.phase.collapse_seen = true;
    if (phase.state == GuardState::Barred) step.message = GuardMessage::CollapseSeen;
  }
  return step;
}

GuardPhase OnCycleStart(GuardPhase phase) {
  phase.state = GuardState::Holding;
  phase.after_replay = GuardState::Off;
  phase.paste_seen = false;
  phase.replay_when_paste_seen = false;
  phase.collapse_out = false;
  phase.collapse_seen = false;
  phase.collapse_key = 0;
  phase.stop_asked = false;
  phase.room_full_told = false;
  return phase;
}

bool CanBeTakenOver(const GuardPhase& phase, bool missed_keys) {
  return phase.state == GuardState::Lingering && !missed_keys;
}

PasteStep OnPasteGoesOut(GuardPhase phase) {
  const bool allowed = LetsCycleType(phase);
  if (phase.state == GuardState::Holding) {
    phase.state = GuardState::PasteOut;
    phase.paste_seen = false;
  }
  return {phase, allowed};
}

GuardPhase OnCollapseGoesOut(GuardPhase phase, std::uint16_t key) {
  phase.collapse_out = true;
  phase.collapse_seen = false;
  phase.collapse_key = key;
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
      if (!phase.paste_seen) {
        phase.replay_when_paste_seen = true;
        return {phase, {}};
      }
      return {phase, {true, false, GuardState::Passing}};
    case GuardState::Barred:
      return {phase, {true, false, GuardState::Barred}};
    default:
      return {phase, {}};
  }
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

GuardPhase OnReplayBegins(GuardPhase phase, unsigned count, GuardState after) {
  // The held keys are gone: the room is free again.
  phase.room_full_told = false;
  phase.state = count > 0 ? GuardState::Replaying : after;
  phase.after_replay = after;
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

EndStep OnLingerCheck(GuardPhase phase, bool bound_passed, bool missed_keys, bool chord_down) {
  const bool ends =
      phase.state == GuardState::Lingering && (bound_passed || missed_keys || !chord_down);
  if (ends) phase.state = GuardState::Off;
  return {phase, ends};
}
