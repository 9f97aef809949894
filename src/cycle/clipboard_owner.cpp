#include "cycle/clipboard_owner.h"

#include <cstdlib>
#include <cstring>

#include "cycle/clipboard_text.h"

namespace {

constexpr WCHAR kOwnerClassName[] = NUVREL_TEXT("NuvrelClipboardOwner");
// The thread message that tells the owner's thread to destroy its window and end.
constexpr UINT kStopOwnerMessage = WM_APP;
constexpr DWORD kOwnerStartPatienceMs = 1000;
constexpr DWORD kOwnerEndPatienceMs = 5000;

// The window procedure has no argument of its own, so the owner's state is the file's.
// The renders run on the owner's thread and the cycle on the message window's: `lock`
// guards the text and its reads. It is never held across a clipboard call: the cycle's
// EmptyClipboard and a reader's GetClipboardData both wait for the owner's thread, which
// takes the lock to answer them.
struct ClipboardOwner {
  SRWLOCK lock = SRWLOCK_INIT;
  char16_t* text = nullptr;  // the text offered; it may be a password
  std::size_t bytes = 0;
  bool awaiting = false;  // offered and not read yet
  unsigned reads = 0;
  HWND window = nullptr;
  // Set once the thread has made its window (or failed to), then at each read and when
  // the text is forgotten.
  HANDLE read = nullptr;
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
};

ClipboardOwner g_owner;

void Wipe(void* bytes, std::size_t size) {
  volatile unsigned char* unit = static_cast<unsigned char*>(bytes);
  while (size-- > 0) *unit++ = 0;
}

// Places the text kept as the clipboard's CF_UNICODETEXT: inside WM_RENDERFORMAT, where
// the reader has the clipboard open, or on the clipboard opened here. True when placed.
bool RenderKeptText() {
  HGLOBAL block = nullptr;
  AcquireSRWLockExclusive(&g_owner.lock);
  if (g_owner.text != nullptr) block = GlobalAlloc(GMEM_MOVEABLE, g_owner.bytes);
  if (block != nullptr) {
    void* locked = GlobalLock(block);
    if (locked != nullptr) {
      std::memcpy(locked, g_owner.text, g_owner.bytes);
      GlobalUnlock(block);
    } else {
      GlobalFree(block);
      block = nullptr;
    }
  }
  ReleaseSRWLockExclusive(&g_owner.lock);
  if (block == nullptr) return false;
  if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    GlobalFree(block);
    return false;
  }
  return true;
}

void NoteRead(bool by_a_reader) {
  AcquireSRWLockExclusive(&g_owner.lock);
  g_owner.awaiting = false;
  if (by_a_reader) ++g_owner.reads;
  ReleaseSRWLockExclusive(&g_owner.lock);
  SetEvent(g_owner.read);
}

LRESULT CALLBACK ClipboardOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_RENDERFORMAT:
      // The reader waits meanwhile; the clipboard is open for it, not to be opened here.
      if (wParam == CF_UNICODETEXT && RenderKeptText()) NoteRead(true);
      return 0;
    case WM_RENDERALLFORMATS:
      // The window goes while it still offers the text (a restore that could not open the
      // clipboard): the text stays on the clipboard as data, unless another program has
      // taken the clipboard meanwhile.
      if (OpenClipboardToWrite(kClipboardStepPatienceMs)) {
        if (GetClipboardOwner() == window && RenderKeptText()) NoteRead(false);
        CloseClipboard();
      }
      return 0;
    case WM_DESTROYCLIPBOARD:
      ForgetOfferedText();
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
  AcquireSRWLockExclusive(&g_owner.lock);
  g_owner.window = window;
  ReleaseSRWLockExclusive(&g_owner.lock);
  SetEvent(g_owner.read);
  if (window == nullptr) return 0;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kStopOwnerMessage) {
      DestroyWindow(window);
      break;
    }
    DispatchMessageW(&message);
  }
  return 0;
}

void CloseOwnerHandles() {
  if (g_owner.thread != nullptr) CloseHandle(g_owner.thread);
  if (g_owner.read != nullptr) CloseHandle(g_owner.read);
  g_owner.thread = nullptr;
  g_owner.read = nullptr;
  g_owner.thread_id = 0;
  AcquireSRWLockExclusive(&g_owner.lock);
  g_owner.window = nullptr;
  ReleaseSRWLockExclusive(&g_owner.lock);
}

}  // namespace

bool StartClipboardOwner() {
  if (g_owner.thread != nullptr) return ClipboardOwnerWindow() != nullptr;
  // Auto-reset: each wait takes one read.
  g_owner.read = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_owner.read != nullptr)
    g_owner.thread = CreateThread(nullptr, 0, RunClipboardOwner, nullptr, 0, &g_owner.thread_id);
  if (g_owner.thread == nullptr) {
    CloseOwnerHandles();
    return false;
  }
  // A thread still starting by then makes its window later, and it is used from then on.
  WaitForSingleObject(g_owner.read, kOwnerStartPatienceMs);
  return ClipboardOwnerWindow() != nullptr;
}

void StopClipboardOwner() {
  if (g_owner.thread == nullptr) return;
  PostThreadMessageW(g_owner.thread_id, kStopOwnerMessage, 0, 0);
  WaitForSingleObject(g_owner.thread, kOwnerEndPatienceMs);
  CloseOwnerHandles();
  ForgetOfferedText();
}

HWND ClipboardOwnerWindow() {
  AcquireSRWLockExclusive(&g_owner.lock);
  const HWND window = g_owner.window;
  ReleaseSRWLockExclusive(&g_owner.lock);
  return window;
}

bool OfferTextForRendering(const char16_t* text, std::size_t bytes) {
  const HWND window = ClipboardOwnerWindow();
  if (window == nullptr) return false;
  auto* kept = static_cast<char16_t*>(std::malloc(bytes));
  if (kept == nullptr) return false;
  std::memcpy(kept, text, bytes);
  ForgetOfferedText();
  AcquireSRWLockExclusive(&g_owner.lock);
  g_owner.text = kept;
  g_owner.bytes = bytes;
  g_owner.awaiting = true;
  ReleaseSRWLockExclusive(&g_owner.lock);
  // Null is its answer on success too: the owner and the format tell.
  SetClipboardData(CF_UNICODETEXT, nullptr);
  if (GetClipboardOwner() == window && IsClipboardFormatAvailable(CF_UNICODETEXT)) return true;
  ForgetOfferedText();
  return false;
}

void ForgetOfferedText() {
  AcquireSRWLockExclusive(&g_owner.lock);
  char16_t* const text = g_owner.text;
  const std::size_t bytes = g_owner.bytes;
  g_owner.text = nullptr;
  g_owner.bytes = 0;
  g_owner.awaiting = false;
  ReleaseSRWLockExclusive(&g_owner.lock);
  if (text == nullptr) return;
  Wipe(text, bytes);
  std::free(text);
  // A wait for its read ends: no one can read it any more.
  if (g_owner.read != nullptr) SetEvent(g_owner.read);
}

ClipboardReadMark MarkClipboardReads() {
  // A read noted before the mark is no read since it.
  if (g_owner.read != nullptr) WaitForSingleObject(g_owner.read, 0);
  AcquireSRWLockExclusive(&g_owner.lock);
  const ClipboardReadMark mark{g_owner.reads, g_owner.awaiting};
  ReleaseSRWLockExclusive(&g_owner.lock);
  return mark;
}

bool WaitForClipboardRead(ClipboardReadMark mark, std::uint64_t deadline) {
  if (!mark.awaiting || g_owner.read == nullptr) return false;
  for (;;) {
    AcquireSRWLockExclusive(&g_owner.lock);
    const bool read = g_owner.reads != mark.reads;
    const bool offered = g_owner.text != nullptr;
    ReleaseSRWLockExclusive(&g_owner.lock);
    if (read) return true;
    const std::uint64_t now = GetTickCount64();
    if (!offered || now >= deadline) return false;
    WaitForSingleObject(g_owner.read, static_cast<DWORD>(deadline - now));
  }
}
