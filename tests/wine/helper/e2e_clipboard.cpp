// e2e_helper: the clipboard, set, read, emptied and held open by another program, and a
// clipboard viewer reading every change.

#include <cstring>

#include "e2e_helper.h"

namespace e2e {

// ---------------------------------------------------------------- clipboard

bool OpenClipboardRetrying() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

// Places `size` bytes as `format` on the clipboard this thread has open, in a movable
// block of their own; a block the clipboard refused is freed.
bool PlaceBlock(UINT format, const void* bytes, SIZE_T size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return false;
  void* locked = GlobalLock(block);
  if (locked == nullptr) {
    GlobalFree(block);
    return false;
  }
  memcpy(locked, bytes, size);
  GlobalUnlock(block);
  if (SetClipboardData(format, block) == nullptr) {
    GlobalFree(block);
    return false;
  }
  return true;
}

void CmdClipSet(const Args& args, Reply& reply) {
  if (g_state.clipboardHeld) {
    reply.Fail(L"clipboard is held by this helper");
    return;
  }
  std::wstring text = args.size() > 1 ? args[1] : L"";
  if (!OpenClipboardRetrying()) {
    reply.Fail(L"OpenClipboard failed");
    return;
  }
  EmptyClipboard();
  if (!PlaceBlock(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t)))
    reply.Fail(L"GlobalAlloc, GlobalLock or SetClipboardData failed");
  CloseClipboard();
  reply.Add(L"seq", Num(GetClipboardSequenceNumber()));
}

void CmdClipEmpty(const Args&, Reply& reply) {
  if (g_state.clipboardHeld) {
    reply.Fail(L"clipboard is held by this helper");
    return;
  }
  if (!OpenClipboardRetrying()) {
    reply.Fail(L"OpenClipboard failed");
    return;
  }
  EmptyClipboard();
  CloseClipboard();
  reply.Add(L"seq", Num(GetClipboardSequenceNumber()));
}

// The Unicode text of the clipboard this thread has open, up to its first NUL or the end
// of its block; false when there is none.
bool ReadOpenClipboardText(std::wstring& text) {
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  const wchar_t* data = block ? static_cast<const wchar_t*>(GlobalLock(block)) : nullptr;
  if (!data) return false;
  const SIZE_T limit = GlobalSize(block) / sizeof(wchar_t);
  SIZE_T length = 0;
  while (length < limit && data[length] != L'\0') ++length;
  text.assign(data, length);
  GlobalUnlock(block);
  return true;
}

void CmdClipGet(const Args&, Reply& reply) {
  reply.Add(L"seq", Num(GetClipboardSequenceNumber()));
  bool opened = g_state.clipboardHeld || OpenClipboardRetrying();
  if (!opened) {
    reply.Fail(L"OpenClipboard failed");
    return;
  }
  std::wstring formats;
  UINT format = 0;
  while ((format = EnumClipboardFormats(format)) != 0) {
    if (!formats.empty()) formats += L",";
    formats += Num(format);
  }
  reply.Add(L"formats", formats);
  std::wstring text;
  if (ReadOpenClipboardText(text)) {
    reply.Add(L"state", L"text");
    reply.Add(L"text", text);
  } else {
    reply.Add(L"state", L"none");
  }
  if (!g_state.clipboardHeld) CloseClipboard();
}

// Holds the clipboard open until clipfree. It is opened for a window of ours: Wine 8
// lets a second opener in whenever both name the same owner window, so an open with no
// owner window would not keep out the programs that also open it with none.
void TakeClipboard(Reply& reply) {
  if (g_state.clipboardHeld) return;
  static HWND owner = CreateWindowExW(0, L"STATIC", L"e2e clipboard holder", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, nullptr, nullptr);
  bool opened = false;
  for (int attempt = 0; attempt < 100 && !opened; ++attempt) {
    opened = OpenClipboard(owner) != FALSE;
    if (!opened) Sleep(10);
  }
  if (!opened) {
    reply.Fail(L"OpenClipboard failed");
    return;
  }
  g_state.clipboardHeld = true;
}

void LetGoOfClipboard() {
  if (g_state.clipboardHeld) CloseClipboard();
  g_state.clipboardHeld = false;
}

// A hold timed from a key press: taken at once, let go a set time after the H key goes
// down, or after kTimedHoldLimit ms if no press comes. Times in ms on NowMs(); the serve
// loop lets go (ServiceTimedHold).
constexpr double kTimedHoldLimit = 5000;

struct TimedHold {
  bool active = false;
  double length = 0;
  double taken = -1;
  double keyDown = -1;
  double freed = -1;
};

TimedHold g_timedHold;

void EndTimedHold() {
  if (!g_timedHold.active) return;
  LetGoOfClipboard();
  g_timedHold.freed = NowMs();
  g_timedHold.keyDown = g_hKeyDown;
  DisarmKeyDownWatch();
  g_timedHold.active = false;
  timeEndPeriod(1);
}

// Milliseconds until the timed hold is due to end (0: now or none is running).
DWORD ServiceTimedHold() {
  if (!g_timedHold.active) return 0;
  double now = NowMs();
  double due =
      g_hKeyDown >= 0 ? g_hKeyDown + g_timedHold.length : g_timedHold.taken + kTimedHoldLimit;
  if (now >= due) {
    EndTimedHold();
    return 0;
  }
  return static_cast<DWORD>(due - now) + 1;
}

// cliphold: holds the clipboard until clipfree; cliphold MS: from now until MS ms after
// H goes down.
void CmdClipHold(const Args& args, Reply& reply) {
  if (args.size() < 2) {
    TakeClipboard(reply);
    return;
  }
  if (g_state.clipboardHeld || g_timedHold.active) {
    reply.Fail(L"the clipboard is already held by this helper");
    return;
  }
  TakeClipboard(reply);
  if (!reply.ok) return;
  g_timedHold = TimedHold{};
  g_timedHold.length = wcstod(args[1].c_str(), nullptr);
  if (!ArmKeyDownWatch()) {
    LetGoOfClipboard();
    reply.Fail(L"RegisterRawInputDevices failed, error " + Num(GetLastError()));
    return;
  }
  timeBeginPeriod(1);
  g_timedHold.taken = NowMs();
  g_timedHold.active = true;
}

// How the last timed hold went: when H went down and when the clipboard was let go, in
// ms after it was taken (-1: not yet, or no press seen).
void CmdClipHeld(const Args&, Reply& reply) {
  const TimedHold& hold = g_timedHold;
  auto since = [&](double t) { return std::to_wstring(t < 0 ? -1.0 : t - hold.taken); };
  reply.Add(L"active", Num(hold.active ? 1 : 0));
  reply.Add(L"keydown", since(hold.active ? g_hKeyDown : hold.keyDown));
  reply.Add(L"freed", since(hold.freed));
}

// ---------------------------------------------------------------- clipboard neighbours

// A clipboard viewer, as clipboard histories are: a hidden window of its own thread
// that hears of every change, opens the clipboard for itself, notes what it finds and
// keeps the clipboard open for a set time. The texts it notes are the tests' own.
struct ViewerEntry {
  DWORD seq;
  std::wstring text;   // the Unicode text, or empty
  std::wstring marks;  // "name=value" of each privacy mark found, comma-separated
};

struct Viewer {
  CRITICAL_SECTION lock;
  std::vector<ViewerEntry> entries;
  DWORD hold_ms = 0;
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HANDLE ready = nullptr;
};

Viewer& TheViewer() {
  static Viewer viewer = [] {
    Viewer v;
    InitializeCriticalSection(&v.lock);
    return v;
  }();
  return viewer;
}

const wchar_t* const kMarkNames[] = {
    L"ExcludeClipboardContentFromMonitorProcessing",
    L"CanIncludeInClipboardHistory",
    L"CanUploadToCloudClipboard",
    L"Clipboard Viewer Ignore",
};

void ViewerReads(HWND window) {
  Viewer& viewer = TheViewer();
  bool opened = false;
  for (int attempt = 0; attempt < 1000 && !opened; ++attempt) {
    opened = OpenClipboard(window) != 0;
    if (!opened) Sleep(1);
  }
  if (!opened) return;
  ViewerEntry entry{GetClipboardSequenceNumber(), L"", L""};
  ReadOpenClipboardText(entry.text);
  for (const wchar_t* name : kMarkNames) {
    const UINT format = RegisterClipboardFormatW(name);
    HANDLE block = format != 0 ? GetClipboardData(format) : nullptr;
    if (block == nullptr) continue;
    std::wstring value = L"?";
    if (const void* data = GlobalLock(block)) {
      DWORD number = 0;
      if (GlobalSize(block) >= sizeof number) {
        memcpy(&number, data, sizeof number);
        value = Num(number);
      }
      GlobalUnlock(block);
    }
    if (!entry.marks.empty()) entry.marks += L",";
    entry.marks += std::wstring(name) + L"=" + value;
  }
  EnterCriticalSection(&viewer.lock);
  viewer.entries.push_back(entry);
  const DWORD hold = viewer.hold_ms;
  LeaveCriticalSection(&viewer.lock);
  if (hold != 0) Sleep(hold);
  CloseClipboard();
}

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLIPBOARDUPDATE) {
    ViewerReads(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI ViewerThread(void*) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ViewerProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"E2EClipboardViewer";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"E2EClipboardViewer", L"viewer", 0, 0, 0, 0, 0, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  const bool listening = window != nullptr && AddClipboardFormatListener(window);
  SetEvent(TheViewer().ready);
  if (!listening) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  RemoveClipboardFormatListener(window);
  DestroyWindow(window);
  return 0;
}

// viewerstart HOLD_MS: the viewer runs (or goes on running) and holds for HOLD_MS.
void CmdViewerStart(const Args& args, Reply& reply) {
  Viewer& viewer = TheViewer();
  EnterCriticalSection(&viewer.lock);
  viewer.hold_ms = args.size() > 1 ? static_cast<DWORD>(_wtoi(args[1].c_str())) : 0;
  viewer.entries.clear();
  LeaveCriticalSection(&viewer.lock);
  if (viewer.thread != nullptr) return;
  viewer.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  viewer.thread = CreateThread(nullptr, 0, ViewerThread, nullptr, 0, &viewer.thread_id);
  if (viewer.thread == nullptr || WaitForSingleObject(viewer.ready, 5000) != WAIT_OBJECT_0) {
    reply.Fail(L"the viewer did not start");
    return;
  }
  DWORD code = STILL_ACTIVE;
  if (GetExitCodeThread(viewer.thread, &code) && code != STILL_ACTIVE)
    reply.Fail(L"the viewer could not listen for clipboard changes");
}

// viewerlog: every change the viewer read, in order: entry=seq, text, marks.
void CmdViewerLog(const Args&, Reply& reply) {
  Viewer& viewer = TheViewer();
  EnterCriticalSection(&viewer.lock);
  for (const ViewerEntry& entry : viewer.entries)
    reply.Add(L"entry", Join({Num(entry.seq), entry.text, entry.marks}));
  LeaveCriticalSection(&viewer.lock);
}

void CmdViewerStop(const Args&, Reply&) {
  Viewer& viewer = TheViewer();
  if (viewer.thread == nullptr) return;
  PostThreadMessageW(viewer.thread_id, WM_QUIT, 0, 0);
  WaitForSingleObject(viewer.thread, 5000);
  CloseHandle(viewer.thread);
  CloseHandle(viewer.ready);
  viewer.thread = nullptr;
}

}  // namespace e2e
