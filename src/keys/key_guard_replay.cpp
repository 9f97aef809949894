// The replay's sending, on the guard's thread: the held keys built into records under
// the lock, sent with Nuvrel's mark, the last with the end mark, and released again when
// Windows takes only part of them or the hook never sees them go by.
#include <cstring>

#include "keys/key_guard_internal.h"
#include "keys/key_input.h"

namespace key_guard_internal {
namespace {

INPUT g_replay[kReplayRoom];
INPUT g_releases[kReplayRoom];

// Whether a press of the user's is among the records from `from` on: the modifiers and
// the mask key that bring the application in step are the replay's own.
bool HoldsUserPress(UINT from, UINT count) {
  for (UINT i = from; i < count; ++i) {
    const KEYBDINPUT& key = g_replay[i].ki;
    if ((key.dwFlags & KEYEVENTF_KEYUP) == 0 && key.wVk != kNuvrelMaskKey &&
        !IsSidedModifier(key.wVk))
      return true;
  }
  return false;
}

// Sends what a part of the replay pressed up again, and wipes the releases.
void ReleasePart(UINT inserted) {
  const UINT releases = ReleasesOfPart(g_replay, inserted, g_releases);
  SendMarkedInput(releases, g_releases);
  std::memset(g_releases, 0, releases * sizeof(INPUT));
}

// Sends the replay's records, the last with the end mark; the user's keys wait behind
// them until the hook has seen it. Part of a replay is released again, and the guard
// goes on at once, owing a beep when a press of the user's was lost.
void SendReplay(UINT count) {
  KeyGuard& guard = g_key_guard;
  KillGuardTimer(guard.bound_timer);
  if (count == 0) return;
  MarkReplayEnd(g_replay, count);
  guard.replay_count = count;
  const UINT inserted = SendMarkedInput(count, g_replay);
  if (inserted < count) {
    ReleasePart(inserted);
    const bool lost = HoldsUserPress(inserted, count);
    {
      GuardLock lock;
      guard.phase = OnReplayPartLost(guard.phase, lost);
    }
    PostThreadMessageW(GetCurrentThreadId(), MessageOf(GuardMessage::ReplaySeen), 0, 0);
    return;
  }
  RestartGuardTimer(guard.replay_timer, kReplayPatienceMs);
}

// The layout of the window in front, for the scan codes of the modifiers a replay
// presses.
HKL LayoutOf(HWND front) {
  return GetKeyboardLayout(front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0);
}

// Builds the replay's records from what is held and begins it, under the lock; their
// count. Nothing for no replay.
UINT BeginReplay(KeyGuard& guard, const Replay& replay, HWND front, HKL layout) {
  if (!replay.send) return 0;
  bool dropped = false;
  const ReplayPlan plan = {front, layout, replay.drop_presses, BringsInStep(replay)};
  const UINT count = AppendReplay(guard.held, guard.chord, plan, g_replay, dropped);
  guard.phase = OnReplayBegins(guard.phase, count, replay.after, dropped);
  return count;
}

}  // namespace

void ReplayAsDecided(Replay (*decide)(GuardPhase& phase)) {
  KeyGuard& guard = g_key_guard;
  const HWND front = GetForegroundWindow();
  const HKL layout = LayoutOf(front);
  UINT count = 0;
  {
    GuardLock lock;
    count = BeginReplay(guard, decide(guard.phase), front, layout);
  }
  SendReplay(count);
}

void ReplayUnseen() {
  KeyGuard& guard = g_key_guard;
  ReleasePart(guard.replay_count);
  GuardLock lock;
  guard.phase = OnReplayUnseen(guard.phase);
}

void ForgetReplay() {
  KeyGuard& guard = g_key_guard;
  std::memset(g_replay, 0, guard.replay_count * sizeof(INPUT));
  guard.replay_count = 0;
}

void SendMask() {
  const HWND front = GetForegroundWindow();
  const HKL layout = LayoutOf(front);
  INPUT mask[2] = {MarkedKey(layout, kNuvrelMaskKey, 0),
                   MarkedKey(layout, kNuvrelMaskKey, KEYEVENTF_KEYUP)};
  SendMarkedInput(2, mask);
}

}  // namespace key_guard_internal
