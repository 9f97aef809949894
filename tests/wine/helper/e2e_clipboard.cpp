// e2e_helper: the clipboard, set, read, emptied and held open by another program, and a
// clipboard viewer reading every change.

#include <cstring>

#include "e2e_helper.h"

namespace e2e {

// ---------------------------------------------------------------- clipboard

bool OpenClipboardRetrying() { return standins::OpenClipboardWithin(nullptr, 1000); }

void CmdClipSet(const Args& args, Reply& reply) {
  if (g_state.clipboard_held) {
    reply.Fail(L"clipboard is held by this helper");
    return;
  }
  std::wstring text = args.size() > 1 ? args[1] : L"";
  if (!OpenClipboardRetrying()) {
    reply.Fail(L"OpenClipboard failed");
    return;
  }
  EmptyClipboard();
  if (!standins::PlaceText(text)) reply.Fail(L"GlobalAlloc, GlobalLock or SetClipboardData failed");
  CloseClipboard();
  reply.Add(L"seq", Num(GetClipboardSequenceNumber()));
}

void CmdClipEmpty(const Args&, Reply& reply) {
  if (g_state.clipboard_held) {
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

void CmdClipGet(const Args&, Reply& reply) {
  reply.Add(L"seq", Num(GetClipboardSequenceNumber()));
  bool opened = g_state.clipboard_held || OpenClipboardRetrying();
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
  if (standins::ReadOpenText(text)) {
    reply.Add(L"state", L"text");
    reply.Add(L"text", text);
  } else {
    reply.Add(L"state", L"none");
  }
  if (!g_state.clipboard_held) CloseClipboard();
}

// Holds the clipboard open until clipfree. It is opened for a window of ours: Wine 8
// lets a second opener in whenever both name the same owner window, so an open with no
// owner window would not keep out the programs that also open it with none.
void TakeClipboard(Reply& reply) {
  if (g_state.clipboard_held) return;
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
  g_state.clipboard_held = true;
}

void LetGoOfClipboard() {
  if (g_state.clipboard_held) CloseClipboard();
  g_state.clipboard_held = false;
}

// A hold timed from a key press: taken at once, let go a set time after the H key goes
// down, or after kTimedHoldLimit ms if no press comes. Times in ms on NowMs(); the serve
// loop lets go (ServiceTimedHold).
constexpr double kTimedHoldLimit = 5000;

struct TimedHold {
  bool active = false;
  double length = 0;
  double taken = -1;
  double key_down = -1;
  double freed = -1;
};

TimedHold g_timed_hold;

void EndTimedHold() {
  if (!g_timed_hold.active) return;
  LetGoOfClipboard();
  g_timed_hold.freed = NowMs();
  g_timed_hold.key_down = g_h_key_down;
  DisarmKeyDownWatch();
  g_timed_hold.active = false;
  timeEndPeriod(1);
}

// Milliseconds until the timed hold is due to end (0: now or none is running).
DWORD ServiceTimedHold() {
  if (!g_timed_hold.active) return 0;
  double now = NowMs();
  double due =
      g_h_key_down >= 0 ? g_h_key_down + g_timed_hold.length : g_timed_hold.taken + kTimedHoldLimit;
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
  if (g_state.clipboard_held || g_timed_hold.active) {
    reply.Fail(L"the clipboard is already held by this helper");
    return;
  }
  TakeClipboard(reply);
  if (!reply.ok) return;
  g_timed_hold = TimedHold{};
  g_timed_hold.length = wcstod(args[1].c_str(), nullptr);
  if (!ArmKeyDownWatch()) {
    LetGoOfClipboard();
    reply.Fail(L"RegisterRawInputDevices failed, error " + Num(GetLastError()));
    return;
  }
  timeBeginPeriod(1);
  g_timed_hold.taken = NowMs();
  g_timed_hold.active = true;
}

// How the last timed hold went: when H went down and when the clipboard was let go, in
// ms after it was taken (-1: not yet, or no press seen).
void CmdClipHeld(const Args&, Reply& reply) {
  const TimedHold& hold = g_timed_hold;
  auto since = [&](double t) { return std::to_wstring(t < 0 ? -1.0 : t - hold.taken); };
  reply.Add(L"active", Num(hold.active ? 1 : 0));
  reply.Add(L"keydown", since(hold.active ? g_h_key_down : hold.key_down));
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
  bool running = false;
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

// With the clipboard open: its sequence number, the text and the privacy marks found.
void NoteWhatTheViewerSees(const std::wstring& text) {
  ViewerEntry entry{GetClipboardSequenceNumber(), text, L""};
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
  Viewer& viewer = TheViewer();
  EnterCriticalSection(&viewer.lock);
  viewer.entries.push_back(entry);
  LeaveCriticalSection(&viewer.lock);
}

void ViewerReads(HWND listener) {
  Viewer& viewer = TheViewer();
  EnterCriticalSection(&viewer.lock);
  const DWORD hold = viewer.hold_ms;
  LeaveCriticalSection(&viewer.lock);
  standins::ViewClipboard(listener, hold, NoteWhatTheViewerSees);
}

// viewerstart HOLD_MS: the viewer runs (or goes on running) and holds for HOLD_MS.
void CmdViewerStart(const Args& args, Reply& reply) {
  Viewer& viewer = TheViewer();
  EnterCriticalSection(&viewer.lock);
  viewer.hold_ms = args.size() > 1 ? static_cast<DWORD>(_wtoi(args[1].c_str())) : 0;
  viewer.entries.clear();
  LeaveCriticalSection(&viewer.lock);
  if (viewer.running) return;
  std::string why;
  viewer.running = standins::StartClipboardListener(ViewerReads, why);
  if (!viewer.running) reply.Fail(FromUtf8(why));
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
  if (!viewer.running) return;
  standins::StopClipboardListener();
  viewer.running = false;
}

}  // namespace e2e
