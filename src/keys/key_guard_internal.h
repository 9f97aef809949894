// What the key guard's files share: the guard's record, its lock, the thread's
// messages, and the steps each file carries out for the others. The hook
// (key_guard_hook.cpp) runs on the guard's thread (key_guard_thread.cpp), which also sends
// the replays (key_guard_replay.cpp); the cycle calls key_guard.cpp on the window's thread.
#pragma once

#include <cstdint>

#include "keys/chord_keys.h"
#include "keys/held_keys.h"
#include "keys/key_guard_states.h"
#include "platform/windows_api.h"

namespace key_guard_internal {

// The hook procedure has no argument of its own, so the guard's record is shared. `lock`
// guards every field of the first group; the second is the guard's thread's alone, and
// only while it serves the running start; the third is the cycle's thread's alone.
struct KeyGuard {
  SRWLOCK lock = SRWLOCK_INIT;
  GuardPhase phase;
  ChordKeys chord = {};
  HeldKeys held = {};
  std::uint64_t marked_seen = 0;   // Nuvrel's events the hook saw
  std::uint64_t sent_at_hook = 0;  // Nuvrel's events sent before the hook came
  DWORD thread_id = 0;
  HWND hotkey_window = nullptr;
  WPARAM hotkey_id = 0;
  // The guard's thread's own: its timers and the replay's records on their way.
  UINT_PTR bound_timer = 0;
  UINT_PTR chord_timer = 0;
  UINT_PTR replay_timer = 0;
  UINT replay_count = 0;
  // The cycle's thread's own.
  HANDLE thread = nullptr;
  HANDLE started = nullptr;  // set by the thread once it has its hook, or none
  HANDLE stopped = nullptr;  // set by the thread once it has typed the keys at the stop
};

extern KeyGuard g_key_guard;

// The guard's lock for a scope.
class GuardLock {
 public:
  GuardLock() { AcquireSRWLockExclusive(&g_key_guard.lock); }
  ~GuardLock() { ReleaseSRWLockExclusive(&g_key_guard.lock); }
  GuardLock(const GuardLock&) = delete;
  GuardLock& operator=(const GuardLock&) = delete;
};

// The thread messages of the guard's thread: the hook's, one for each GuardMessage
// (WM_APP itself is None's, never posted), and the cycle's own two after them.
constexpr UINT MessageOf(GuardMessage message) { return WM_APP + static_cast<UINT>(message); }
constexpr UINT kStopMessage = WM_APP + 0x10;  // the cycle is over
constexpr UINT kEndMessage = WM_APP + 0x11;   // a new guard replaces this one

// The thread's start record: its own handles to the events it sets, which it closes
// itself, so that a thread that starts late never sets the next cycle's events, and the
// start it serves. The thread copies it under the lock as it begins; no new start
// overwrites it before then (`taken`, the handshake between the two threads).
struct GuardStart {
  HANDLE started;
  HANDLE stopped;
  unsigned generation;
  bool taken;
};
extern GuardStart g_start;

// key_guard_hook.cpp: the low-level keyboard hook.
LRESULT CALLBACK KeyGuardHook(int code, WPARAM wParam, LPARAM lParam);

// key_guard_replay.cpp: the replay's sending, on the guard's thread.
// Decides a replay by the phase, under the lock, and sends it.
void ReplayAsDecided(Replay (*decide)(GuardPhase& phase));
// The hook never saw the replay go by: what it pressed is released.
void ReplayUnseen();
// Forgets the replay's records once the hook has seen them go by.
void ForgetReplay();
// A hotkey swallowed while keys pass: the mask key goes after it.
void SendMask();

// key_guard_thread.cpp: the guard's thread, its timers and its messages.
DWORD WINAPI RunKeyGuard(LPVOID parameter);
void KillGuardTimer(UINT_PTR& timer);
void RestartGuardTimer(UINT_PTR& timer, Milliseconds elapse);
// Counts Nuvrel's events the hook saw against those sent, into the phase. Under the lock.
void CountOwnEvents(KeyGuard& guard);

}  // namespace key_guard_internal
