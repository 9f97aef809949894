// Simulated clipboard owners of other programs, the threads that open the clipboard, an
// EmptyClipboard that fails, and a watch on what the program's freed heap blocks held.
//
// As on Windows: the window that emptied the clipboard last owns it until the next
// emptying. Another program's owner window answers sent messages, or its thread hangs
// (SendMessageTimeout with SMTO_ABORTIFHUNG fails at once, any other send waits out its
// time-out), or it has gone (no window any more; what it offered for rendering on
// request cannot be had). The clipboard is open for the thread that opened it: another
// thread's OpenClipboard fails meanwhile, and only that thread may read, empty and
// close it.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

struct OwnersState {
  bool other_owns = false;
  HWND window = nullptr;  // the window that owns, while other_owns
  OtherOwner state = OtherOwner::Answers;
  DWORD open_thread = 0;
  int empty_failures = 0;
  std::vector<std::vector<BYTE>> watched;  // texts looked for in freed heap blocks
  int freed_holding = 0;
  std::map<void*, std::size_t> sizes;  // live heap blocks, while texts are watched
};

OwnersState& Owners() {
  static OwnersState state;
  return state;
}

HWND OwnerWindow() {
  // A handle no simulated window is ever given, as the other application's.
  static HWND__* const kOwner = reinterpret_cast<HWND>(std::uintptr_t{0x07E50000});
  return kOwner;
}

}  // namespace

void OtherProgramOwnsClipboard(OtherOwner state) {
  Owners().other_owns = true;
  Owners().window = OwnerWindow();
  Owners().state = state;
}

void OtherClipboardOwnerBecomes(OtherOwner state) { Owners().state = state; }

HWND OtherProgramOwnerWindow() { return OwnerWindow(); }

void EmptyClipboardFails(int count) { Owners().empty_failures = count; }

void WatchFreedHeapFor(const std::u16string& text) {
  std::vector<BYTE> bytes(text.size() * sizeof(char16_t));
  std::memcpy(bytes.data(), text.data(), bytes.size());
  Owners().watched.push_back(std::move(bytes));
}

int FreedHeapBlocksHoldingWatched() { return Owners().freed_holding; }

namespace internal {

void ResetClipboardOwners() { Owners() = OwnersState{}; }

HWND OtherClipboardOwner() { return Owners().other_owns ? Owners().window : nullptr; }

void OtherOwnerLosesClipboard() { Owners().other_owns = false; }

void OtherOwnerTakesClipboard(HWND window) {
  Owners().other_owns = true;
  Owners().window = window;
  Owners().state = OtherOwner::Answers;
}

bool OtherOwnerGone() {
  return Owners().other_owns && Owners().window == OwnerWindow() &&
         Owners().state == OtherOwner::Gone;
}

bool IsLiveOtherOwner(HWND window) {
  return window == OwnerWindow() && Owners().state != OtherOwner::Gone;
}

bool IsOtherOwner(HWND window) { return window == OwnerWindow(); }

LRESULT OtherOwnerAnswers(UINT flags, UINT timeout_ms, DWORD_PTR* result) {
  switch (Owners().state) {
    case OtherOwner::Answers:
      if (result != nullptr) *result = 0;
      return 1;
    case OtherOwner::Hung:
      if ((flags & SMTO_ABORTIFHUNG) == 0) WaitOnThisThread(timeout_ms);
      SetError(ERROR_TIMEOUT);
      return 0;
    case OtherOwner::Gone:
      SetError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
  }
  return 0;
}

void ClipboardOpenedOnThread(DWORD thread) { Owners().open_thread = thread; }

bool ClipboardOpenByThisThread() {
  return ClipboardOpenByProgram() && Owners().open_thread == GetCurrentThreadId();
}

bool EmptyClipboardShouldFail() {
  if (Owners().empty_failures == 0) return false;
  --Owners().empty_failures;
  return true;
}

void HeapBlockAllocated(void* block, std::size_t bytes) {
  if (!Owners().watched.empty()) Owners().sizes[block] = bytes;
}

void HeapBlockFreed(void* block) {
  OwnersState& owners = Owners();
  const auto found = owners.sizes.find(block);
  if (found == owners.sizes.end()) return;
  const BYTE* begin = static_cast<const BYTE*>(block);
  const BYTE* end = begin + found->second;
  owners.sizes.erase(found);
  for (const std::vector<BYTE>& text : owners.watched) {
    if (!text.empty() && std::search(begin, end, text.begin(), text.end()) != end) {
      ++owners.freed_holding;
      return;
    }
  }
}

}  // namespace internal
}  // namespace sim
