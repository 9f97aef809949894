// Simulated clock, scheduler, records, faults and the program's heap.
#include <cstdlib>
#include <map>
#include <tuple>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_windows.h"

namespace sim {
namespace {

struct Scheduled {
  std::uint64_t time;
  std::uint64_t order;
  std::function<void()> action;
};

// Reset assigns a fresh value over the whole struct, so a field added here is cleared with the
// rest and needs no reset code of its own.
struct CoreState {
  std::uint64_t now = 0;
  std::uint64_t next_order = 0;
  // Keyed by due time, then by the order number At hands out, so begin() is the next action to
  // run. Two actions due at 50 with orders 3 and 4 run in that order.
  std::multimap<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> scheduled;
  std::vector<InputBatch> batches;
  std::vector<std::uint64_t> sleeps;
  std::vector<Beep> beeps;
  std::vector<std::string> trace;
  std::vector<std::string> violations;
  std::map<Call, int> call_counts;
  std::map<Call, std::vector<int>> failing_ordinals;
  std::map<Call, bool> failing_always;
};

CoreState& Core() {
  static CoreState state;
  return state;
}

// Kept apart from CoreState because blocks can outlive a Reset: their later free must still find
// them here.
struct HeapState {
  std::map<void*, int> live;  // each live block with the number it is traced under
  std::size_t peak = 0;
  int next_id = 1;
};

HeapState& Heap() {
  static HeapState state;
  return state;
}

}  // namespace

void Reset() {
  internal::ResetThreads();
  internal::ResetHooks();
  // Drops pending actions without running them, along with the trace, the call counts and the
  // faults set so far.
  Core() = CoreState{};
  internal::ResetClipboard();
  internal::ResetEditor();
  internal::ResetKeyboard();
  internal::ResetWindowKeys();
  internal::ResetFront();
  internal::ResetShell();
  internal::ResetClipboardOwners();
  // Blocks still live carry over, so the peak restarts from their number and not from 0.
  Heap().peak = Heap().live.size();
}

std::uint64_t Now() { return Core().now; }

void At(std::uint64_t time_ms, std::function<void()> action) {
  CoreState& core = Core();
  // A time already past is raised to now, so the clock never runs backwards: At(5) when the clock
  // shows 20 is queued for 20.
  core.scheduled.emplace(std::pair{std::max(time_ms, core.now), core.next_order++},
                         std::move(action));
}

void After(std::uint64_t delay_ms, std::function<void()> action) {
  At(Core().now + delay_ms, std::move(action));
}

void AdvanceTo(std::uint64_t time_ms) {
  CoreState& core = Core();
  // The front of the queue is looked up afresh each round, since an action may schedule more. In
  // AdvanceTo(100), an action run at 30 that calls After(20) has its follow-up run at 50 in the
  // same call.
  while (!core.scheduled.empty() && core.scheduled.begin()->first.first <= time_ms) {
    auto first = core.scheduled.begin();
    core.now = first->first.first;
    // Taken out of the queue before it runs: the action may itself advance the clock or change the
    // queue, and must not be found there again.
    std::function<void()> action = std::move(first->second);
    core.scheduled.erase(first);
    action();
  }
  // An action that advanced the clock further than time_ms keeps its later time; a time_ms in the
  // past changes nothing.
  core.now = std::max(core.now, time_ms);
}

bool RunNextScheduled() {
  CoreState& core = Core();
  if (core.scheduled.empty()) return false;
  AdvanceTo(core.scheduled.begin()->first.first);
  return true;
}

const std::vector<InputBatch>& InputBatches() { return Core().batches; }
const std::vector<std::uint64_t>& SleepDurations() { return Core().sleeps; }
const std::vector<Beep>& Beeps() { return Core().beeps; }
const std::vector<std::string>& Trace() { return Core().trace; }
const std::vector<std::string>& Violations() { return Core().violations; }

void FailCall(Call kind, int ordinal) { Core().failing_ordinals[kind].push_back(ordinal); }
// Switching this off leaves the ordinals given to FailCall in force.
void FailEveryCall(Call kind, bool fail) { Core().failing_always[kind] = fail; }

std::size_t LiveHeapBlocks() { return Heap().live.size(); }
std::size_t PeakHeapBlocks() { return Heap().peak; }
void ResetPeakHeapBlocks() { Heap().peak = Heap().live.size(); }

namespace internal {

std::optional<std::uint64_t> NextScheduledTime() {
  const CoreState& core = Core();
  if (core.scheduled.empty()) return std::nullopt;
  return core.scheduled.begin()->first.first;
}

void Record(std::string entry) { Core().trace.push_back(std::move(entry)); }
void Violation(std::string what) { Core().violations.push_back(std::move(what)); }

// Every call is counted, even while all of its kind fail, so ordinals keep their meaning. After
// two Malloc calls, FailCall(Call::Malloc, 3) hits the next one; an ordinal already passed has no
// effect.
bool ShouldFail(Call kind) {
  CoreState& core = Core();
  const int ordinal = ++core.call_counts[kind];
  if (core.failing_always[kind]) return true;
  for (int failing : core.failing_ordinals[kind]) {
    if (failing == ordinal) return true;
  }
  return false;
}

}  // namespace internal
}  // namespace sim

using sim::internal::Record;
using sim::internal::Violation;

UINT SendInput(UINT count, INPUT* inputs, int record_size) {
  sim::CoreState& core = sim::Core();
  Record("SendInput " + std::to_string(count));
  // Another thread of the program's holding it (a reader left behind) is as another
  // program holding it: the keys it types then are the user's, held back.
  if (sim::internal::ClipboardOpenByThisThread())
    Violation("keystrokes sent with the clipboard open");
  if (record_size != static_cast<int>(sizeof(INPUT)))
    Violation("SendInput with a wrong record size");
  std::vector<INPUT> events(inputs, inputs + count);
  // Recorded before the outcome is known: InputBatches shows what was asked for, including batches
  // that fail or are inserted only in part.
  core.batches.push_back({core.now, events, record_size});
  if (sim::internal::ShouldFail(sim::Call::SendInput)) {
    sim::internal::InsertedEvents(count);
    return 0;
  }
  const UINT inserted = sim::internal::InsertedEvents(count);
  events.resize(inserted);
  sim::internal::DeliverKeys(events);
  return inserted;
}

BOOL MessageBeep(UINT type) {
  Record("MessageBeep " + std::to_string(type));
  sim::Core().beeps.push_back({sim::Core().now, type});
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  Record("Sleep " + std::to_string(milliseconds));
  if (sim::internal::ClipboardOpenByThisThread()) Violation("slept with the clipboard open");
  sim::Core().sleeps.push_back(milliseconds);
  // A thread of the program's own waits for the clock; one handling a message sent to
  // it runs on the sender's turn, as the clock's actions do.
  if (sim::internal::OnSimulatedThread() && !sim::internal::HandlingSentMessage()) {
    sim::internal::WaitOnThisThread(milliseconds);
    return;
  }
  // Actions due during the sleep run here, on the caller's stack, before Sleep returns.
  sim::AdvanceTo(sim::Core().now + milliseconds);
}

std::uint64_t GetTickCount64() { return sim::Core().now; }

// The program's heap. The host build links the program with --wrap=malloc,free so that
// its allocations come here: they can be made to fail, and every block is counted.
extern "C" {
void* __real_malloc(std::size_t bytes);
void __real_free(void* block);

void* __wrap_malloc(std::size_t bytes) {
  if (sim::internal::ShouldFail(sim::Call::Malloc)) {
    Record("malloc " + std::to_string(bytes) + " -> null");
    return nullptr;
  }
  void* block = __real_malloc(bytes);
  if (block != nullptr) {
    sim::HeapState& heap = sim::Heap();
    // Numbers are not reused, even across Reset, so a trace tells apart two blocks that got the
    // same address.
    const int id = heap.next_id++;
    heap.live[block] = id;
    heap.peak = std::max(heap.peak, heap.live.size());
    sim::internal::HeapBlockAllocated(block, bytes);
    Record("malloc " + std::to_string(bytes) + " -> #" + std::to_string(id));
  }
  return block;
}

void __wrap_free(void* block) {
  sim::HeapState& heap = sim::Heap();
  // Null, or a block that __wrap_malloc did not hand out, is not in the map and goes to the real
  // free untraced.
  const auto found = heap.live.find(block);
  if (found != heap.live.end()) {
    // Must come before __real_free, while the block's contents can still be read.
    sim::internal::HeapBlockFreed(block);
    Record("free #" + std::to_string(found->second));
    heap.live.erase(found);
  }
  __real_free(block);
}
}
