#include "clipboard/clipboard_owner.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "clipboard/clipboard_access.h"
#include "clipboard/clipboard_reader.h"
#include "cycle_timings.h"

namespace {

constexpr WCHAR kOwnerClassName[] = NUVREL_TEXT("NuvrelClipboardOwner");
// The thread message that tells the owner's thread to destroy its window and end.
constexpr UINT kStopOwnerMessage = WM_APP;
// The thread message that has it start (wParam 1) or stop (0) listening for changes.
constexpr UINT kListenMessage = WM_APP + 1;
// The thread messages that hand it a restore for later (lParam: the LaterRestore, now the
// owner's thread's), end the watch after a cycle, and tell it the reader is back.
constexpr UINT kKeepMessage = WM_APP + 2;
constexpr UINT kEndWatchMessage = WM_APP + 3;
constexpr UINT kReaderBackMessage = WM_APP + 4;

// The window procedure has no argument of its own, so the owner's state is the file's.
// It needs no lock: the text is kept while the cycle has the clipboard open, rendered
// only while a reader has it open, and forgotten by the owner's thread when an emptying
// (under someone's open clipboard) tells it, so the clipboard itself keeps those steps
// apart. The cycle only reads the flags and counts that the owner's thread sets; they
// are atomic, so that each read sees a whole value.
struct ClipboardOwner {
  std::atomic<char16_t*> text{nullptr};  // the text offered; it may be a password
  std::atomic<std::size_t> bytes{0};
  std::atomic<bool> awaiting{false};  // offered and not read yet
  std::atomic<unsigned> reads{0};
  std::atomic<unsigned> endings{0};  // WM_DESTROYCLIPBOARD heard
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> listening{false};
  std::atomic<unsigned> updates{0};  // WM_CLIPBOARDUPDATE heard while listening
  // Whose changes and reads count as the application's: its process, while listening.
  std::atomic<DWORD> application{0};
  std::atomic<bool> awaiting_copy{false};  // a copy of the cycle's is awaited now
  std::atomic<bool> unanswered{false};     // a copy of the cycle's went unanswered
  // The sequence number at the end of the last copy's wait that a change answered: the
  // news of that change may be heard only after the wait has ended.
  std::atomic<DWORD> answered_sequence{0};
  std::atomic<unsigned> other_changes{0};  // another program's, since listening started
  std::atomic<unsigned> late_answers{0};   // the application's, after an unanswered copy
  // On the owner's thread only: what it puts back later, and until when it watches.
  LaterRestore* later = nullptr;
  std::uint64_t watch_end = 0;
  bool listener_added = false;
  // Set once the thread has made its window (or failed to), then at each read and when
  // the text is forgotten.
  HANDLE read = nullptr;
  // Set at each change heard, and once listening has started (or failed to).
  HANDLE changed = nullptr;
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
};

ClipboardOwner g_owner;

enum class ChangeMaker { Application, Nuvrel, Unknown, Other };

// Whose window `window` is: the application's, Nuvrel's own, or another program's; a null
// window cannot be told.
ChangeMaker MakerOfWindow(HWND window) {
  if (window == nullptr) return ChangeMaker::Unknown;
  DWORD process = 0;
  if (GetWindowThreadProcessId(window, &process) == 0) return ChangeMaker::Unknown;
  if (process == GetCurrentProcessId()) return ChangeMaker::Nuvrel;
  return process == g_owner.application ? ChangeMaker::Application : ChangeMaker::Other;
}

// The change just heard is the one made by the owner of the clipboard's content now.
ChangeMaker MakerOfChange() { return MakerOfWindow(GetClipboardOwner()); }

// Only the application, Nuvrel and a reader with no window (which cannot be told) get the
// text while a conversion listens: another program's read leaves it on offer, so that
// the application's read can still be seen.
bool RendersFor(HWND reader) {
  if (!g_owner.listening) return true;
  const ChangeMaker maker = MakerOfWindow(reader);
  return maker != ChangeMaker::Other;
}

// Wipes and frees the restore kept for later, if any; the listener stays as it is.
void DiscardLaterRestore() {
  LaterRestore* const later = g_owner.later;
  g_owner.later = nullptr;
  if (later != nullptr) {
    later->discard(later->snapshot);
    std::free(later);
  }
}

// Ends the restore kept for later, and the listener with it once no cycle listens.
void EndLaterRestore() {
  DiscardLaterRestore();
  const HWND window = g_owner.window;
  if (!g_owner.listening && g_owner.listener_added && window != nullptr) {
    RemoveClipboardFormatListener(window);
    g_owner.listener_added = false;
  }
}

// The restore kept for later puts the user's clipboard back over what is there now, if
// that is still the change at `sequence`.
void PutBackLater(DWORD sequence) {
  LaterRestore* const later = g_owner.later;
  if (later != nullptr) later->put_back(later->snapshot, sequence);
  EndLaterRestore();
}

bool UserGaveInputSince(DWORD input_mark) {
  LASTINPUTINFO input{};
  input.cbSize = sizeof input;
  return GetLastInputInfo(&input) == FALSE || input.dwTime != input_mark;
}

// A change heard while the watch after a cycle runs: a late answer of the application's
// (its own window owning the change) is replaced by the user's clipboard; any other
// program's change, one that cannot be told, the user's input or the watch's end leave
// the clipboard alone and end the watch. Nuvrel's own restore is no news.
void WatchHearsChange() {
  LaterRestore* const later = g_owner.later;
  if (later == nullptr || later->kind != LaterKind::Watch) return;
  const ChangeMaker maker = MakerOfChange();
  if (maker == ChangeMaker::Nuvrel) return;
  if (maker == ChangeMaker::Application && GetTickCount64() < g_owner.watch_end &&
      !UserGaveInputSince(later->input_mark)) {
    // Each Ctrl+C of the cycle's may answer late: the watch goes on to its end.
    later->put_back(later->snapshot, GetClipboardSequenceNumber());
    return;
  }
  EndLaterRestore();
}

// The news of a change while a conversion listens, judged as it is heard.
void ListenerHearsChange() {
  switch (MakerOfChange()) {
    case ChangeMaker::Other:
      ++g_owner.other_changes;
      break;
    case ChangeMaker::Application:
    case ChangeMaker::Unknown:
      // Each Ctrl+C is answered by one change, in its wait: one made outside a wait (the
      // clipboard no longer as a wait's end saw it), after a copy that went unanswered,
      // answers that copy late.
      if (!g_owner.awaiting_copy && g_owner.unanswered &&
          GetClipboardSequenceNumber() != g_owner.answered_sequence)
        ++g_owner.late_answers;
      break;
    case ChangeMaker::Nuvrel:
      break;
  }
}

// Wipes and frees the text kept; on the owner's thread only (or before it runs).
void ForgetOfferedText() {
  char16_t* const text = g_owner.text.exchange(nullptr);
  if (text == nullptr) return;
  g_owner.awaiting = false;
  WipeBytes(text, g_owner.bytes);
  std::free(text);
  // A wait for its read ends: no one can read it any more.
  if (g_owner.read != nullptr) SetEvent(g_owner.read);
}

// Places the text kept as the clipboard's CF_UNICODETEXT: inside WM_RENDERFORMAT, where
// the reader has the clipboard open, or on the clipboard opened here. A read by another
// program is counted.
void RenderKeptText(bool for_a_reader) {
  char16_t* const text = g_owner.text;
  if (text == nullptr || !PlaceClipboardBlock(CF_UNICODETEXT, text, g_owner.bytes)) return;
  g_owner.awaiting = false;
  if (for_a_reader) ++g_owner.reads;
  SetEvent(g_owner.read);
}

LRESULT CALLBACK ClipboardOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_RENDERFORMAT:
      // The reader waits meanwhile; the clipboard is open for it, not to be opened here.
      if (wParam == CF_UNICODETEXT && RendersFor(GetOpenClipboardWindow())) RenderKeptText(true);
      return 0;
    case WM_RENDERALLFORMATS:
      // The window goes while it still offers the text (a restore that could not open the
      // clipboard): the text stays on the clipboard as data, unless another program has
      // taken the clipboard meanwhile.
      if (OpenClipboardToWrite(window, kClipboardStepPatienceMs)) {
        if (GetClipboardOwner() == window) RenderKeptText(false);
        CloseClipboard();
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      ++g_owner.endings;
      ForgetOfferedText();
      return 0;
    case WM_CLIPBOARDUPDATE:
      if (g_owner.listening) {
        ListenerHearsChange();
        ++g_owner.updates;
        SetEvent(g_owner.changed);
      } else {
        WatchHearsChange();
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

DWORD WINAPI RunClipboardOwner(LPVOID) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ClipboardOwnerProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kOwnerClassName;
  RegisterClassW(&window_class);
  const HWND window = CreateWindowExW(0, kOwnerClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, window_class.hInstance, nullptr);
  g_owner.window = window;
  SetEvent(g_owner.read);
  if (window == nullptr) return 0;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kStopOwnerMessage) {
      g_owner.listening = false;
      EndLaterRestore();
      g_owner.window = nullptr;
      DestroyWindow(window);
      break;
    }
    if (message.hwnd == nullptr && message.message == kKeepMessage) {
      // The cycle stops listening right after it hands a restore over, and a busy thread
      // may take this up only after that: the listener stays for the watch, and the stop
      // that follows in the queue leaves it to the watch too.
      DiscardLaterRestore();
      g_owner.later = reinterpret_cast<LaterRestore*>(message.lParam);
      if (g_owner.later->kind == LaterKind::Watch) {
        g_owner.watch_end = GetTickCount64() + kLateAnswerWatchMs;
        SetTimer(nullptr, 0, Win32Ms(kLateAnswerWatchMs), nullptr);
      } else if (!ClipboardReaderLeftBehind()) {
        // The reader came back before the restore was handed over: its news went by.
        PutBackLater(g_owner.later->sequence);
      }
      continue;
    }
    if (message.hwnd == nullptr &&
        (message.message == kEndWatchMessage || message.message == WM_TIMER)) {
      if (g_owner.later != nullptr && g_owner.later->kind == LaterKind::Watch &&
          (message.message == kEndWatchMessage || GetTickCount64() >= g_owner.watch_end))
        EndLaterRestore();
      continue;
    }
    if (message.hwnd == nullptr && message.message == kReaderBackMessage) {
      if (g_owner.later != nullptr && g_owner.later->kind == LaterKind::ReaderBack)
        PutBackLater(g_owner.later->sequence);
      continue;
    }
    if (message.hwnd == nullptr && message.message == kListenMessage) {
      // Windows posts the news of a change in the window's queue, behind what was posted
      // before: news of a change made before the start is taken before it, and ignored.
      if (message.wParam != 0) {
        if (!g_owner.listener_added)
          g_owner.listener_added = AddClipboardFormatListener(window) != FALSE;
        g_owner.listening = g_owner.listener_added;
        SetEvent(g_owner.changed);
      } else {
        // A start taken up after the stop listens no more; a watch kept for later goes on
        // hearing the changes until it ends.
        g_owner.listening = false;
        if (g_owner.later == nullptr || g_owner.later->kind != LaterKind::Watch) {
          RemoveClipboardFormatListener(window);
          g_owner.listener_added = false;
        }
      }
      continue;
    }
    DispatchMessageW(&message);
  }
  // What the window still kept is no one's now.
  ForgetOfferedText();
  return 0;
}

void CloseOwnerHandles() {
  if (g_owner.thread != nullptr) CloseHandle(g_owner.thread);
  if (g_owner.read != nullptr) CloseHandle(g_owner.read);
  if (g_owner.changed != nullptr) CloseHandle(g_owner.changed);
  g_owner.thread = nullptr;
  g_owner.read = nullptr;
  g_owner.changed = nullptr;
  g_owner.listening = false;
  g_owner.thread_id = 0;
  g_owner.window = nullptr;
}

}  // namespace

bool StartClipboardOwner() {
  if (g_owner.thread != nullptr) return ClipboardOwnerWindow() != nullptr;
  // Auto-reset: each wait takes one read.
  g_owner.read = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_owner.changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_owner.read != nullptr && g_owner.changed != nullptr)
    g_owner.thread = CreateThread(nullptr, 0, RunClipboardOwner, nullptr, 0, &g_owner.thread_id);
  if (g_owner.thread == nullptr) {
    CloseOwnerHandles();
    return false;
  }
  // A thread still starting by then makes its window later, and it is used from then on.
  WaitForSingleObject(g_owner.read, Win32Ms(kOwnerStartPatienceMs));
  return ClipboardOwnerWindow() != nullptr;
}

void StopClipboardOwner() {
  if (g_owner.thread == nullptr) return;
  PostThreadMessageW(g_owner.thread_id, kStopOwnerMessage, 0, 0);
  // A thread that has not ended may still render or forget its text and set its event:
  // both stay, for the process's end to take.
  if (WaitForSingleObject(g_owner.thread, Win32Ms(kOwnerEndPatienceMs)) != WAIT_OBJECT_0) return;
  CloseOwnerHandles();
}

HWND ClipboardOwnerWindow() { return g_owner.window; }

bool OfferTextForRendering(const char16_t* text, std::size_t bytes) {
  const HWND window = ClipboardOwnerWindow();
  if (window == nullptr) return false;
  auto* kept = static_cast<char16_t*>(std::malloc(bytes));
  if (kept == nullptr) return false;
  std::memcpy(kept, text, bytes);
  // Null is its answer on success too: the owner and the format tell. No one can ask for
  // the text before the clipboard is closed, so it is kept only once the offer took.
  SetClipboardData(CF_UNICODETEXT, nullptr);
  if (GetClipboardOwner() != window || !IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    WipeBytes(kept, bytes);
    std::free(kept);
    return false;
  }
  // The emptying before the offer had the owner's thread forget an earlier text; one
  // still kept is no longer on the clipboard (the window did not own it).
  if (char16_t* const earlier = g_owner.text.exchange(nullptr)) {
    WipeBytes(earlier, g_owner.bytes);
    std::free(earlier);
  }
  g_owner.bytes = bytes;
  g_owner.awaiting = true;
  g_owner.text = kept;
  return true;
}

ClipboardPlacement MarkClipboardPlacement(HWND owner) {
  return {owner != nullptr && GetClipboardOwner() == owner ? owner : nullptr, g_owner.endings, 0, 0,
          0};
}

void CompleteClipboardPlacement(ClipboardPlacement& placement) {
  placement.sequence = GetClipboardSequenceNumber();
}

bool ClipboardStillHoldsPlacement(const ClipboardPlacement& placement) {
  if (placement.owner != nullptr)
    return GetClipboardOwner() == placement.owner && g_owner.endings == placement.endings;
  return GetClipboardSequenceNumber() == placement.sequence;
}

ClipboardReadMark MarkClipboardReads() {
  // A read noted before the mark is no read since it.
  if (g_owner.read != nullptr) WaitForSingleObject(g_owner.read, 0);
  return {g_owner.reads, g_owner.awaiting};
}

bool WaitForClipboardRead(ClipboardReadMark mark, std::uint64_t deadline) {
  if (!mark.awaiting || g_owner.read == nullptr) return false;
  for (;;) {
    if (g_owner.reads != mark.reads) return true;
    const std::uint64_t now = GetTickCount64();
    if (g_owner.text == nullptr || now >= deadline) return false;
    WaitForSingleObject(g_owner.read, static_cast<DWORD>(deadline - now));
  }
}

bool StartClipboardListening(DWORD application_process) {
  g_owner.application = application_process;
  g_owner.awaiting_copy = false;
  g_owner.unanswered = false;
  g_owner.other_changes = 0;
  g_owner.late_answers = 0;
  g_owner.answered_sequence = 0;
  if (g_owner.changed == nullptr || ClipboardOwnerWindow() == nullptr) return false;
  // The watch after the last cycle ends with this hotkey.
  PostThreadMessageW(g_owner.thread_id, kEndWatchMessage, 0, 0);
  WaitForSingleObject(g_owner.changed, 0);
  if (!PostThreadMessageW(g_owner.thread_id, kListenMessage, 1, 0)) return false;
  WaitForSingleObject(g_owner.changed, Win32Ms(kListenStartPatienceMs));
  return g_owner.listening;
}

bool ClipboardListening() { return g_owner.listening; }

void StopClipboardListening() {
  if (g_owner.thread == nullptr) return;
  g_owner.listening = false;
  // Also after a start that the owner's thread has not taken up yet: it takes the two in
  // order, and listens no more.
  PostThreadMessageW(g_owner.thread_id, kListenMessage, 0, 0);
}

ClipboardChangeMark MarkClipboardChanges(DWORD sequence) {
  // A change heard before the mark is no change since it.
  if (g_owner.changed != nullptr) WaitForSingleObject(g_owner.changed, 0);
  g_owner.awaiting_copy = true;
  return {g_owner.updates, sequence};
}

void EndClipboardCopyWait(bool answered, DWORD sequence) {
  if (answered) g_owner.answered_sequence = sequence;
  g_owner.awaiting_copy = false;
  if (!answered) g_owner.unanswered = true;
}

ClipboardCycleNews ClipboardNewsSinceListening() {
  return {g_owner.other_changes, g_owner.late_answers, g_owner.unanswered};
}

void KeepRestoreForLater(LaterRestore* later) {
  if (later == nullptr) return;
  if (g_owner.thread == nullptr ||
      !PostThreadMessageW(g_owner.thread_id, kKeepMessage, 0, reinterpret_cast<LPARAM>(later))) {
    later->discard(later->snapshot);
    std::free(later);
  }
}

void ClipboardReaderIsBack() {
  if (g_owner.thread != nullptr) PostThreadMessageW(g_owner.thread_id, kReaderBackMessage, 0, 0);
}

bool WaitForClipboardChange(ClipboardChangeMark mark, std::uint64_t deadline, DWORD quiet_ms) {
  if (!g_owner.listening) return false;
  for (;;) {
    if (g_owner.updates != mark.updates && GetClipboardSequenceNumber() != mark.sequence) break;
    const std::uint64_t now = GetTickCount64();
    if (now >= deadline || !g_owner.listening) return false;
    WaitForSingleObject(g_owner.changed, static_cast<DWORD>(deadline - now));
  }
  // Quiet for `quiet_ms`: the change is complete.
  for (;;) {
    const std::uint64_t now = GetTickCount64();
    if (now >= deadline) return true;
    const std::uint64_t quiet_end = now + quiet_ms;
    const DWORD wait = static_cast<DWORD>((quiet_end < deadline ? quiet_end : deadline) - now);
    if (WaitForSingleObject(g_owner.changed, wait) != WAIT_OBJECT_0) return true;
  }
}
