// Simulated threads, events, locks, thread messages and thread timers.
//
// Each simulated thread runs on a host thread of its own, but they take turns with the
// program's thread: exactly one runs at any time, the others wait for it to hand over.
// A thread runs when it is created, when a message is posted to it and when its timer
// fires, each time until it waits for its next message or ends; the thread that woke
// it then goes on. So what a thread does happens at a defined simulated time, and no
// test depends on how the host schedules its threads. The scheduled actions of the
// simulated clock run on the program's thread.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

constexpr DWORD kProgramThread = 1;

struct Thread {
  DWORD id = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  std::thread host;
  std::deque<MSG> queue;
  std::deque<std::function<void()>> sent;  // messages sent to its windows, not handled yet
  bool ended = false;
  bool waiting = false;  // waiting for a message
  bool quit = false;     // Reset ends it: GetMessageW gives WM_QUIT
  bool handle_closed = false;
  DWORD woken_by = kProgramThread;
  bool blocked = false;       // inside a call that waits for the clock (WaitOnThisThread)
  std::uint64_t busy_ms = 0;  // out of its loop this long before it takes its next message
  int sent_depth = 0;         // handling a message sent to it
};

struct Event {
  bool manual_reset;
  bool signaled;
};

struct Timer {
  DWORD thread;
  UINT elapse;
  bool alive;
};

struct ThreadState {
  std::map<HANDLE, std::unique_ptr<Thread>> threads;
  // Each handle to an event; a duplicate shares the event of its source.
  std::map<HANDLE, std::shared_ptr<Event>> events;
  std::map<UINT_PTR, Timer> timers;
  DWORD next_id = 0x100;
  UINT_PTR next_timer = 1;
  std::uintptr_t next_handle = 0x7000;
};

// Never destroyed: a host thread still waiting at the program's exit must not find it
// gone.
ThreadState& Threads() {
  static ThreadState* const state = new ThreadState;
  return *state;
}

// The turn: which simulated thread may run.
std::mutex turn_mutex;
std::condition_variable turn_changed;
DWORD running = kProgramThread;
thread_local DWORD this_thread = kProgramThread;

// Hands the turn to `to` and waits until it comes back to this thread.
void HandTurnTo(DWORD to) {
  std::unique_lock lock(turn_mutex);
  running = to;
  turn_changed.notify_all();
  turn_changed.wait(lock, [] { return running == this_thread; });
}

Thread* ThreadById(DWORD id) {
  for (auto& [handle, thread] : Threads().threads)
    if (thread->id == id) return thread.get();
  return nullptr;
}

// Lets a waiting thread run until it waits again or ends.
void RunThread(Thread& thread) {
  if (thread.ended || !thread.waiting || thread.id == this_thread) return;
  thread.woken_by = this_thread;
  HandTurnTo(thread.id);
}

std::uint64_t Deadline(DWORD milliseconds) {
  return milliseconds == INFINITE ? UINT64_MAX : Now() + milliseconds;
}

// Lets simulated time run until `done` or the deadline, as a wait on the program's
// thread does. False at the deadline.
template <typename Done>
bool WaitUntil(std::uint64_t deadline, Done done) {
  while (!done()) {
    const std::optional<std::uint64_t> next = internal::NextScheduledTime();
    if (!next || *next > deadline) {
      if (deadline == UINT64_MAX) {
        internal::Violation("WaitForSingleObject would wait forever");
        return false;
      }
      AdvanceTo(deadline);
      return done();
    }
    RunNextScheduled();
  }
  return true;
}

void FireTimer(UINT_PTR id) {
  auto found = Threads().timers.find(id);
  if (found == Threads().timers.end() || !found->second.alive) return;
  Thread* thread = ThreadById(found->second.thread);
  if (thread == nullptr || thread->ended) return;
  thread->queue.push_back(MakeMessage(nullptr, WM_TIMER, id, 0));
  After(found->second.elapse, [id] { FireTimer(id); });
  RunThread(*thread);
}

}  // namespace

void ThreadsAreBusyFor(std::uint64_t duration_ms) {
  for (auto& [handle, thread] : Threads().threads)
    if (!thread->ended) thread->busy_ms = duration_ms;
}

std::size_t ThreadsRunning() {
  std::size_t count = 0;
  for (auto& [handle, thread] : Threads().threads)
    if (!thread->ended) ++count;
  return count;
}

namespace internal {

void ResetThreads() {
  ThreadState& state = Threads();
  for (auto& [handle, thread] : state.threads) {
    if (!thread->ended) {
      thread->quit = true;
      RunThread(*thread);
    }
    if (thread->host.joinable()) thread->host.join();
  }
  state.threads.clear();
  state.events.clear();
  state.timers.clear();
}

bool CloseKernelObject(HANDLE handle) {
  ThreadState& state = Threads();
  if (state.events.erase(handle) != 0) return true;
  auto found = state.threads.find(handle);
  if (found == state.threads.end()) return false;
  found->second->handle_closed = true;
  if (found->second->ended) {
    found->second->host.join();
    state.threads.erase(found);
  }
  return true;
}

}  // namespace internal
}  // namespace sim

using sim::internal::Record;
using sim::internal::Violation;

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, DWORD* thread_id) {
  Record("CreateThread");
  sim::ThreadState& state = sim::Threads();
  state.next_handle += 4;
  const HANDLE handle = reinterpret_cast<HANDLE>(state.next_handle);
  auto thread = std::make_unique<sim::Thread>();
  sim::Thread& record = *thread;
  record.id = state.next_id++;
  record.start = start;
  record.parameter = parameter;
  record.waiting = true;
  state.threads.emplace(handle, std::move(thread));
  if (thread_id != nullptr) *thread_id = record.id;
  record.host = std::thread([&record] {
    sim::this_thread = record.id;
    {
      std::unique_lock lock(sim::turn_mutex);
      sim::turn_changed.wait(lock, [&record] { return sim::running == record.id; });
    }
    record.waiting = false;
    record.start(record.parameter);
    record.ended = true;
    std::lock_guard lock(sim::turn_mutex);
    sim::running = record.woken_by;
    sim::turn_changed.notify_all();
  });
  sim::RunThread(record);
  return handle;
}

DWORD GetCurrentThreadId() { return sim::this_thread; }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  const bool known = thread == GetCurrentThread() || sim::Threads().threads.count(thread) != 0;
  Record("SetThreadPriority " + std::to_string(priority) +
         (thread == GetCurrentThread() ? " own" : ""));
  if (!known) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD, BOOL, DWORD options) {
  Record("DuplicateHandle");
  sim::ThreadState& state = sim::Threads();
  const auto event = state.events.find(source);
  if (source_process != GetCurrentProcess() || target_process != GetCurrentProcess() ||
      target == nullptr || (options & DUPLICATE_SAME_ACCESS) == 0 || event == state.events.end()) {
    if (event == state.events.end()) sim::SetError(ERROR_INVALID_HANDLE);
    if (event != state.events.end()) Violation("DuplicateHandle: only an event, same access");
    return FALSE;
  }
  state.next_handle += 4;
  *target = reinterpret_cast<HANDLE>(state.next_handle);
  state.events[*target] = event->second;
  return TRUE;
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manual_reset, BOOL initial_state, LPCWSTR) {
  sim::ThreadState& state = sim::Threads();
  state.next_handle += 4;
  const HANDLE handle = reinterpret_cast<HANDLE>(state.next_handle);
  state.events[handle] =
      std::make_shared<sim::Event>(sim::Event{manual_reset != FALSE, initial_state != FALSE});
  return handle;
}

BOOL SetEvent(HANDLE event) {
  auto found = sim::Threads().events.find(event);
  if (found == sim::Threads().events.end()) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  found->second->signaled = true;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  sim::ThreadState& state = sim::Threads();
  if (sim::this_thread != sim::kProgramThread) {
    Violation("WaitForSingleObject on a simulated thread");
    return WAIT_FAILED;
  }
  const std::uint64_t deadline = sim::Deadline(milliseconds);
  if (auto event = state.events.find(object); event != state.events.end()) {
    const std::shared_ptr<sim::Event> record = event->second;
    const bool signaled = sim::WaitUntil(deadline, [record] { return record->signaled; });
    if (!signaled) return WAIT_TIMEOUT;
    if (!record->manual_reset) record->signaled = false;
    return WAIT_OBJECT_0;
  }
  if (auto thread = state.threads.find(object); thread != state.threads.end()) {
    sim::Thread* record = thread->second.get();
    Record("WaitForSingleObject thread");
    return sim::WaitUntil(deadline, [record] { return record->ended; }) ? WAIT_OBJECT_0
                                                                        : WAIT_TIMEOUT;
  }
  sim::SetError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

void AcquireSRWLockExclusive(SRWLOCK* lock) {
  if (lock->Ptr != nullptr) Violation("a lock taken while it is held: it would never be released");
  lock->Ptr = lock;
}

void ReleaseSRWLockExclusive(SRWLOCK* lock) {
  if (lock->Ptr == nullptr) Violation("a lock released that was not held");
  lock->Ptr = nullptr;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wParam, LPARAM lParam) {
  sim::Thread* thread = sim::ThreadById(thread_id);
  if (thread == nullptr || thread->ended) {
    sim::SetError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  Record("PostThreadMessageW " + sim::Hex(message));
  thread->queue.push_back(sim::MakeMessage(nullptr, message, wParam, lParam));
  sim::RunThread(*thread);
  return TRUE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR, UINT elapse_ms, TIMERPROC procedure) {
  if (window != nullptr || procedure != nullptr || sim::ThreadById(sim::this_thread) == nullptr) {
    Violation("SetTimer: only a simulated thread's own timer is simulated");
    return 0;
  }
  const UINT_PTR id = sim::Threads().next_timer++;
  sim::Threads().timers[id] = {sim::this_thread, elapse_ms, true};
  sim::After(elapse_ms, [id] { sim::FireTimer(id); });
  return id;
}

BOOL KillTimer(HWND, UINT_PTR id) {
  auto found = sim::Threads().timers.find(id);
  if (found == sim::Threads().timers.end() || found->second.thread != sim::this_thread)
    return FALSE;
  found->second.alive = false;
  return TRUE;
}

// A simulated thread's message loop: without a message it hands the turn back to the
// thread that woke it.
namespace sim::internal {

bool OnSimulatedThread() { return this_thread != kProgramThread; }

// Messages sent to the thread's windows are handled inside its wait for a message, as
// on Windows, before any posted one is taken.
void HandleSentMessages(Thread& self) {
  while (!self.sent.empty()) {
    const std::function<void()> handle = std::move(self.sent.front());
    self.sent.pop_front();
    ++self.sent_depth;
    handle();
    --self.sent_depth;
  }
}

bool HandlingSentMessage() {
  const Thread* self = ThreadById(this_thread);
  return self != nullptr && self->sent_depth > 0;
}

void WaitOnThisThread(std::uint64_t ms) {
  Thread* self = ThreadById(this_thread);
  if (self == nullptr) {
    if (ms == kNever) {
      Violation("the program's thread would wait forever");
      return;
    }
    AdvanceTo(Now() + ms);
    return;
  }
  self->blocked = true;
  const DWORD id = self->id;
  if (ms != kNever) {
    After(ms, [id] {
      Thread* thread = ThreadById(id);
      if (thread == nullptr || !thread->blocked) return;
      thread->blocked = false;
      RunThread(*thread);
    });
  }
  // A message posted meanwhile wakes the thread too: it waits on.
  while (self->blocked && !self->quit) {
    self->waiting = true;
    HandTurnTo(self->woken_by);
    self->waiting = false;
  }
  self->blocked = false;
}

void RunOnThread(DWORD thread_id, const std::function<void()>& action) {
  Thread* thread = ThreadById(thread_id);
  if (thread == nullptr || thread->ended || !thread->waiting || thread_id == this_thread) {
    action();
    return;
  }
  thread->sent.push_back(action);
  RunThread(*thread);
}

BOOL ThreadGetMessage(MSG* message) {
  Thread* self = ThreadById(this_thread);
  if (self == nullptr) return -1;
  HandleSentMessages(*self);
  while (self->queue.empty() && !self->quit) {
    self->waiting = true;
    HandTurnTo(self->woken_by);
    self->waiting = false;
    HandleSentMessages(*self);
  }
  if (self->busy_ms != 0 && !self->quit) {
    const std::uint64_t busy = self->busy_ms;
    self->busy_ms = 0;
    WaitOnThisThread(busy);
  }
  if (self->queue.empty()) {
    *message = MakeMessage(nullptr, WM_QUIT, 0, 0);
    return 0;
  }
  *message = self->queue.front();
  self->queue.pop_front();
  return message->message == WM_QUIT ? 0 : 1;
}

bool PostToSimulatedThread(DWORD thread_id, const MSG& message) {
  Thread* thread = ThreadById(thread_id);
  if (thread == nullptr || thread->ended) return false;
  thread->queue.push_back(message);
  RunThread(*thread);
  return true;
}

BOOL ThreadPeekMessage(MSG* message, UINT first, UINT last, bool remove) {
  Thread* self = ThreadById(this_thread);
  if (self == nullptr) return FALSE;
  HandleSentMessages(*self);
  for (auto it = self->queue.begin(); it != self->queue.end(); ++it) {
    if ((first != 0 || last != 0) && (it->message < first || it->message > last)) continue;
    *message = *it;
    if (remove) self->queue.erase(it);
    return TRUE;
  }
  return FALSE;
}

}  // namespace sim::internal
