#include "clipboard/clipboard_reader.h"

#include <cstring>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_owner.h"

namespace {

enum ReaderState : int { kReading, kFinished, kLeftBehind };

// One read, shared by the cycle and the reader's thread until one of them lets go: the
// state decides who, in one exchange, so that exactly one of them closes its event and
// lets it go.
struct ReadJob {
  clipboard_reader_detail::Step step;
  clipboard_reader_detail::Discard discard;
  HANDLE done;  // set when the reader has finished in time
  std::uint64_t start;
  Milliseconds bound_ms;
  std::atomic<int> state;
  std::atomic<bool> left_behind;
  bool read;
  alignas(std::max_align_t) unsigned char result[kClipboardReadResultRoom];
};

// A reader is running (in time, or left behind).
std::atomic<bool> g_reader_running{false};
// The one read: there is one reader at a time, and a reader left behind keeps it until it
// lets go of g_reader_running. Static, so that a read takes no heap block beside what it
// reads.
ReadJob g_job;

// Opens the clipboard within the bound, trying again every 10 ms while another program
// holds it, and no longer once the reader is left behind.
bool OpenWithinBound(const ReadJob& job) {
  for (;;) {
    if (OpenClipboard(nullptr)) return true;
    if (job.left_behind || GetTickCount64() - job.start + kClipboardRetryIntervalMs > job.bound_ms)
      return false;
    Sleep(Win32Ms(kClipboardRetryIntervalMs));
  }
}

DWORD WINAPI RunReader(LPVOID parameter) {
  auto* job = static_cast<ReadJob*>(parameter);
  job->read = false;
  if (OpenWithinBound(*job)) {
    job->read = job->step(job->result, job->left_behind);
    CloseClipboard();
  }
  int reading = kReading;
  if (job->state.compare_exchange_strong(reading, kFinished)) {
    // The cycle takes the result; the job is its from here.
    SetEvent(job->done);
    return 0;
  }
  // Left behind: no one takes what was read.
  if (job->read) job->discard(job->result);
  CloseHandle(job->done);
  g_reader_running = false;
  // A restore kept until the reader is back can run now.
  ClipboardReaderIsBack();
  return 0;
}

bool OwnerAnswers() {
  const HWND owner = GetClipboardOwner();
  if (owner == nullptr || owner == ClipboardOwnerWindow()) return true;
  // WM_NULL does nothing; its answer only tells that the owner's thread reads its
  // messages, as it must to render. A window that has gone renders nothing: reading
  // waits for no one then.
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(owner, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                          Win32Ms(kClipboardOwnerAnswerMs), &answer) != 0)
    return true;
  return !IsWindow(owner);
}

}  // namespace

bool ClipboardReaderLeftBehind() { return g_reader_running; }

ClipboardRead clipboard_reader_detail::ReadBounded(Step step, Discard discard, void* result,
                                                   std::size_t result_size, std::uint64_t start,
                                                   Milliseconds bound_ms) {
  if (g_reader_running || !OwnerAnswers()) return ClipboardRead::Unreadable;
  ReadJob* const job = &g_job;
  job->step = step;
  job->discard = discard;
  job->done = nullptr;
  job->start = start;
  job->bound_ms = bound_ms;
  job->state = kReading;
  job->left_behind = false;
  job->read = false;
  // What the caller gives the step on the way in.
  std::memcpy(job->result, result, result_size);
  job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  if (job->done != nullptr) {
    g_reader_running = true;
    thread = CreateThread(nullptr, 0, RunReader, job, 0, nullptr);
  }
  if (thread == nullptr) {
    g_reader_running = false;
    if (job->done != nullptr) CloseHandle(job->done);
    return ClipboardRead::Unreadable;
  }
  CloseHandle(thread);
  const std::uint64_t elapsed = GetTickCount64() - start;
  const DWORD left = elapsed >= bound_ms ? 0 : Win32Ms(bound_ms - elapsed);
  if (WaitForSingleObject(job->done, left) != WAIT_OBJECT_0) {
    job->left_behind = true;
    int reading = kReading;
    if (job->state.compare_exchange_strong(reading, kLeftBehind)) return ClipboardRead::LeftBehind;
    // It finished just now: its event follows at once.
    WaitForSingleObject(job->done, INFINITE);
  }
  const bool read = job->read;
  if (read) std::memcpy(result, job->result, result_size);
  CloseHandle(job->done);
  g_reader_running = false;
  return read ? ClipboardRead::Done : ClipboardRead::Unreadable;
}

namespace {

// The reader's part of ClipboardBlockMarked: what it reads, by value, since a reader left
// behind runs on after the caller has returned.
struct BlockMarkRead {
  UINT format;
  ClipboardBlockTest test;
  std::size_t max_block;
  bool marked;
};

bool ReadBlockMark(BlockMarkRead& read, const std::atomic<bool>&) {
  read.marked = false;
  const HANDLE block = GetClipboardData(read.format);
  if (block == nullptr) return true;
  const SIZE_T size = GlobalSize(block);
  const void* locked = size <= read.max_block ? GlobalLock(block) : nullptr;
  if (locked != nullptr) {
    read.marked = read.test(static_cast<const unsigned char*>(locked), size);
    GlobalUnlock(block);
  }
  return true;
}

void DiscardBlockMark(BlockMarkRead&) {}

}  // namespace

bool ClipboardBlockMarked(const WCHAR* format_name, ClipboardBlockTest test,
                          std::size_t max_block) {
  const UINT format = RegisterClipboardFormatW(format_name);
  if (format == 0 || !IsClipboardFormatAvailable(format)) return false;
  BlockMarkRead read{format, test, max_block, false};
  return ReadClipboardBounded<BlockMarkRead, ReadBlockMark, DiscardBlockMark>(
             read, GetTickCount64()) == ClipboardRead::Done &&
         read.marked;
}
