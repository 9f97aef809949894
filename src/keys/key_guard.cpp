#include "keys/key_guard.h"

#include <initializer_list>

#include "keys/key_guard_internal.h"
#include "keys/key_input.h"

// What the cycle calls, on the window's thread: the guard's start, taking over a
// lingering one, and the cycle's news for it. Every phase change is a transition of
// key_guard_states.h; the hook, the replay and the thread are in key_guard_hook.cpp,
// key_guard_replay.cpp and key_guard_thread.cpp.

namespace key_guard_internal {

KeyGuard g_key_guard;
GuardStart g_start = {nullptr, nullptr, 0, true};

}  // namespace key_guard_internal

using namespace key_guard_internal;

namespace {

void CloseGuardHandles() {
  KeyGuard& guard = g_key_guard;
  for (HANDLE* handle : {&guard.thread, &guard.started, &guard.stopped}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
}

// A guard still waiting for the last chord's key-ups serves this cycle too: it holds
// keys back again, and its bound runs from this hotkey; its chord is the keys down in
// its record, which its hook has kept since the last one (Windows reads up those that
// the last cycle released). One whose hook missed keys ends, and a new one comes after
// it.
bool TakeOverGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return false;
  static const KeyStateReading kNothingRead = {};
  bool taken = false;
  DWORD thread_id = 0;
  {
    GuardLock lock;
    CountOwnEvents(guard);
    taken = CanBeTakenOver(guard.phase, guard.phase.news.missed_keys);
    if (taken) {
      NoteHotkey(guard.chord, kNothingRead);
      guard.phase = OnTakeOver(guard.phase, GetTickCount64());
    }
    thread_id = guard.thread_id;
  }
  if (taken) return true;
  PostThreadMessageW(thread_id, kEndMessage, 0, 0);
  WaitForSingleObject(guard.thread, Win32Ms(kHookEndPatienceMs));
  CloseGuardHandles();
  return false;
}

// An event for the guard's thread to set, and the thread's own handle to it.
bool MakeEvent(HANDLE& event, HANDLE& thread_copy) {
  event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event != nullptr && DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(),
                                             &thread_copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

}  // namespace

void KeyGuardPostsHotkeysTo(HWND window, WPARAM id) {
  KeyGuard& guard = g_key_guard;
  GuardLock lock;
  guard.hotkey_window = window;
  guard.hotkey_id = id;
}

bool StartKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (TakeOverGuard()) return true;
  unsigned generation = 0;
  {
    GuardLock lock;
    guard.phase = OnFreshStart(guard.phase, GetTickCount64());
    generation = guard.phase.generation;
    guard.held.count = 0;
    ForgetKeys(guard.chord);
  }

  GuardStart start = {nullptr, nullptr, generation, false};
  const bool made =
      MakeEvent(guard.started, start.started) && MakeEvent(guard.stopped, start.stopped);
  bool record_free = false;
  {
    GuardLock lock;
    // A thread from an earlier start that has not even begun: the system is stalled, and
    // its record is not overwritten.
    record_free = g_start.taken;
    if (made && record_free) g_start = start;
  }
  if (made && record_free)
    guard.thread = CreateThread(nullptr, 0, RunKeyGuard, &g_start, 0, nullptr);
  if (guard.thread == nullptr) {
    for (HANDLE handle : {start.started, start.stopped})
      if (handle != nullptr) CloseHandle(handle);
    if (made && record_free) {
      GuardLock lock;
      g_start.taken = true;
    }
    CloseGuardHandles();
    return false;
  }
  WaitForSingleObject(guard.started, Win32Ms(kHookStartPatienceMs));
  bool active = false;
  {
    GuardLock lock;
    active = WatchesUserKeys(guard.phase);
    // A thread that has not installed its hook by now removes it when it does.
    if (!active) guard.phase = OnStartGivenUp(guard.phase);
  }
  if (active) return true;
  CloseGuardHandles();
  return false;
}

bool KeyGuardLetsCycleType() {
  GuardLock lock;
  return LetsCycleType(g_key_guard.phase);
}

bool KeyGuardPasteGoesOut() {
  KeyGuard& guard = g_key_guard;
  GuardLock lock;
  const PasteStep step = OnPasteGoesOut(guard.phase);
  guard.phase = step.phase;
  return step.allowed;
}

void KeyGuardCollapseGoesOut(std::uint16_t arrow) {
  KeyGuard& guard = g_key_guard;
  GuardLock lock;
  guard.phase = OnCollapseGoesOut(guard.phase, arrow);
}

bool KeyGuardSawUserPress() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return true;
  GuardLock lock;
  return SawUserPress(guard.phase);
}

void StopKeyGuard() {
  KeyGuard& guard = g_key_guard;
  if (guard.thread == nullptr) return;
  bool running = false;
  DWORD thread_id = 0;
  {
    GuardLock lock;
    running = CycleRuns(guard.phase);
    thread_id = guard.thread_id;
  }
  // The thread types what it holds, then signals; the hook stays for the chord's key-ups.
  if (running && PostThreadMessageW(thread_id, kStopMessage, 0, 0))
    WaitForSingleObject(guard.stopped, Win32Ms(kHookEndPatienceMs));
  // Not on the hook's thread, which must answer Windows at once.
  BeepStep beep{};
  {
    GuardLock lock;
    beep = OnBeepTaken(guard.phase);
    guard.phase = beep.phase;
  }
  if (beep.beep) MessageBeep(MB_ICONWARNING);
}
