// e2e_helper: the end-to-end harness's hands inside a Wine prefix.
//
// It drives real Windows programs through the real Windows API: Wine's notepad (text
// and selection), the clipboard (put, read, empty, hold open), a rival hotkey
// registration, message boxes, popup menus, tooltips (the tray icon's tooltip and the
// start-up balloon live in explorer's tooltip windows) and Nuvrel's message window.
//
// Two ways to run it:
//   e2e_helper.exe serve DIR          long-lived agent: executes request files
//                                     DIR\<n>.req (n = 1, 2, ...) in order and answers
//                                     each in DIR\<n>.resp; pumps its message queue
//                                     between requests, so a hotkey it holds and the
//                                     clipboard it holds open stay with one thread.
//   e2e_helper.exe once OUT CMD ARGS  runs one command, answer written to OUT.
//   e2e_helper.exe exit N             ends at once with exit code N.
//
// A request file holds the command on its first line and one argument per further
// line; an answer holds "ok" or "error <why>" on its first line and "key=value" lines
// after it. Values are escaped (backslash, \n, \r, \t, \xHH) and files are UTF-8.
// Nothing is ever written to standard output or standard error.

// windows.h first: the other platform headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::wstring>;

struct Reply {
  bool ok = true;
  std::wstring error;
  std::vector<std::pair<std::wstring, std::wstring>> values;

  void Add(const std::wstring& key, const std::wstring& value) { values.emplace_back(key, value); }
  void Fail(const std::wstring& why) {
    ok = false;
    error = why;
  }
};

// ---------------------------------------------------------------- text helpers

std::wstring Escape(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'\\':
        out += L"\\\\";
        break;
      case L'\n':
        out += L"\\n";
        break;
      case L'\r':
        out += L"\\r";
        break;
      case L'\t':
        out += L"\\t";
        break;
      default:
        if (c < 0x20) {
          wchar_t buf[8];
          wsprintfW(buf, L"\\x%02X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::wstring Unescape(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c != L'\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    wchar_t n = text[++i];
    if (n == L'n') {
      out += L'\n';
    } else if (n == L'r') {
      out += L'\r';
    } else if (n == L't') {
      out += L'\t';
    } else if (n == L'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<wchar_t>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else if (n == L'u' && i + 4 < text.size()) {
      int value = 0;
      bool good = true;
      for (size_t k = 1; k <= 4; ++k) {
        int d = HexDigit(text[i + k]);
        if (d < 0) good = false;
        value = value * 16 + (d < 0 ? 0 : d);
      }
      if (good) {
        out += static_cast<wchar_t>(value);
        i += 4;
      } else {
        out += n;
      }
    } else {
      out += n;
    }
  }
  return out;
}

std::wstring FromUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  int count =
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), count);
  return out;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string out(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count,
                      nullptr, nullptr);
  return out;
}

std::wstring Num(unsigned long long value) { return std::to_wstring(value); }

std::wstring Hwnd(HWND window) {
  return Num(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
}

HWND ParseHwnd(const std::wstring& text) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(text.c_str(), nullptr, 0)));
}

std::wstring Join(const std::vector<std::wstring>& fields) {
  std::wstring out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += L'\t';
    out += Escape(fields[i]);
  }
  return out;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Window text of a window of another process, with a timeout so that a hung program
// cannot hold the harness.
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 3000, &length)) {
    return {};
  }
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                      reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 3000, &copied);
  text.resize(static_cast<size_t>(copied));
  return text;
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

std::wstring RectOf(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return Num(static_cast<unsigned long long>(r.left)) + L"," +
         Num(static_cast<unsigned long long>(r.top)) + L"," +
         Num(static_cast<unsigned long long>(r.right)) + L"," +
         Num(static_cast<unsigned long long>(r.bottom));
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// ---------------------------------------------------------------- agent state

struct State {
  bool clipboardHeld = false;
  bool hotkeyHeld = false;
  unsigned hotkeyMessages = 0;
};

State g_state;

// Milliseconds on the performance counter since the agent started.
double NowMs() {
  static LARGE_INTEGER frequency = {};
  static LARGE_INTEGER start = {};
  if (frequency.QuadPart == 0) {
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
  }
  LARGE_INTEGER t = {};
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart - start.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

// ---------------------------------------------------------------- the H key going down

// The moment the H key goes down, on NowMs(), seen through raw input: a window of ours
// gets WM_INPUT for every key (RIDEV_INPUTSINK) without standing in the input's way. A
// low-level keyboard hook would: under Wine every key injected while one is installed
// waits for the hook's thread to answer (about 0.6 ms a key, measured), and that would
// count in the timed cycle. The program injects key-ups of H only, so the first H
// key-down after the watch is armed is the user's.
double g_hKeyDown = -1;
HWND g_keyWatcher = nullptr;

LRESULT CALLBACK KeyWatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INPUT && g_hKeyDown < 0) {
    RAWINPUT input = {};
    UINT size = sizeof(input);
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &input, &size,
                        sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
        input.header.dwType == RIM_TYPEKEYBOARD && input.data.keyboard.VKey == 0x48 &&
        (input.data.keyboard.Flags & RI_KEY_BREAK) == 0) {
      g_hKeyDown = NowMs();
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

constexpr USHORT kGenericDesktopPage = 1;
constexpr USHORT kKeyboardUsage = 6;

bool ArmKeyDownWatch() {
  if (!g_keyWatcher) {
    WNDCLASSW cls = {};
    cls.lpfnWndProc = KeyWatcherProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"E2EKeyWatcher";
    RegisterClassW(&cls);
    g_keyWatcher = CreateWindowExW(0, L"E2EKeyWatcher", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   cls.hInstance, nullptr);
    if (!g_keyWatcher) return false;
  }
  g_hKeyDown = -1;
  RAWINPUTDEVICE device = {kGenericDesktopPage, kKeyboardUsage, RIDEV_INPUTSINK, g_keyWatcher};
  return RegisterRawInputDevices(&device, 1, sizeof(device)) != FALSE;
}

void DisarmKeyDownWatch() {
  RAWINPUTDEVICE device = {kGenericDesktopPage, kKeyboardUsage, RIDEV_REMOVE, nullptr};
  RegisterRawInputDevices(&device, 1, sizeof(device));
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_HOTKEY && msg.hwnd == nullptr) {
      ++g_state.hotkeyMessages;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// ---------------------------------------------------------------- notepad

bool FindNotepad(HWND& main, HWND& edit) {
  main = FindWindowW(L"Notepad", nullptr);
  edit = main ? FindWindowExW(main, nullptr, L"Edit", nullptr) : nullptr;
  return main != nullptr && edit != nullptr;
}

void CmdNotepad(const Args& args, Reply& reply) {
  DWORD timeout = args.size() > 1 ? static_cast<DWORD>(wcstoul(args[1].c_str(), nullptr, 10)) : 0;
  DWORD start = GetTickCount();
  HWND main = nullptr;
  HWND edit = nullptr;
  while (!FindNotepad(main, edit)) {
    if (GetTickCount() - start >= timeout) {
      reply.Fail(L"no notepad window");
      return;
    }
    PumpMessages();
    Sleep(20);
  }
  reply.Add(L"main", Hwnd(main));
  reply.Add(L"edit", Hwnd(edit));
  reply.Add(L"pid", Num(ProcessOf(main)));
  reply.Add(L"visible", Num(IsWindowVisible(main) ? 1 : 0));
  reply.Add(L"foreground", Num(GetForegroundWindow() == main ? 1 : 0));
}

HWND NotepadEdit(Reply& reply) {
  HWND main = nullptr;
  HWND edit = nullptr;
  if (!FindNotepad(main, edit)) {
    reply.Fail(L"no notepad window");
    return nullptr;
  }
  return edit;
}

void CmdSetText(const Args& args, Reply& reply) {
  HWND edit = NotepadEdit(reply);
  if (!edit) return;
  std::wstring text = args.size() > 1 ? args[1] : L"";
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                           SMTO_ABORTIFHUNG, 5000, &result)) {
    reply.Fail(L"WM_SETTEXT timed out");
  }
}

void CmdGetText(const Args&, Reply& reply) {
  HWND edit = NotepadEdit(reply);
  if (!edit) return;
  reply.Add(L"text", TextOf(edit));
  DWORD start = 0;
  DWORD end = 0;
  SendMessageTimeoutW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                      reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG, 3000, nullptr);
  reply.Add(L"selstart", Num(start));
  reply.Add(L"selend", Num(end));
}

void CmdSetSel(const Args& args, Reply& reply) {
  HWND edit = NotepadEdit(reply);
  if (!edit) return;
  if (args.size() < 3) {
    reply.Fail(L"setsel START END");
    return;
  }
  long start = wcstol(args[1].c_str(), nullptr, 10);
  long end = wcstol(args[2].c_str(), nullptr, 10);
  SendMessageTimeoutW(edit, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end),
                      SMTO_ABORTIFHUNG, 3000, nullptr);
}

void CmdFront(const Args& args, Reply& reply) {
  HWND main = nullptr;
  HWND edit = nullptr;
  HWND target = args.size() > 1 ? ParseHwnd(args[1]) : nullptr;
  if (!target) {
    if (!FindNotepad(main, edit)) {
      reply.Fail(L"no notepad window");
      return;
    }
    target = main;
  }
  SetForegroundWindow(target);
  reply.Add(L"foreground", Num(GetForegroundWindow() == target ? 1 : 0));
}

// ---------------------------------------------------------------- clipboard

bool OpenClipboardRetrying() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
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
  SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  void* data = block ? GlobalLock(block) : nullptr;
  if (data) {
    memcpy(data, text.c_str(), bytes);
    GlobalUnlock(block);
    if (!SetClipboardData(CF_UNICODETEXT, block)) reply.Fail(L"SetClipboardData failed");
  } else {
    reply.Fail(L"GlobalAlloc failed");
  }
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
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  const wchar_t* data = block ? static_cast<const wchar_t*>(GlobalLock(block)) : nullptr;
  if (data) {
    SIZE_T limit = GlobalSize(block) / sizeof(wchar_t);
    SIZE_T length = 0;
    while (length < limit && data[length] != L'\0') ++length;
    reply.Add(L"state", L"text");
    reply.Add(L"text", std::wstring(data, length));
    GlobalUnlock(block);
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

// ---------------------------------------------------------------- hotkey

constexpr UINT kHotkeyModifiers = MOD_ALT | MOD_SHIFT | MOD_NOREPEAT;
constexpr UINT kHotkeyKey = 0x48;  // 'H'
constexpr int kHotkeyId = 7;

void CmdHotkeyTake(const Args&, Reply& reply) {
  if (g_state.hotkeyHeld) return;
  if (!RegisterHotKey(nullptr, kHotkeyId, kHotkeyModifiers, kHotkeyKey)) {
    reply.Fail(L"RegisterHotKey failed, error " + Num(GetLastError()));
    return;
  }
  g_state.hotkeyHeld = true;
  g_state.hotkeyMessages = 0;
}

void CmdHotkeyFree(const Args&, Reply&) {
  if (g_state.hotkeyHeld) UnregisterHotKey(nullptr, kHotkeyId);
  g_state.hotkeyHeld = false;
}

// Whether Alt+Shift+H can be registered right now (registers and gives it back).
void CmdHotkeyTry(const Args&, Reply& reply) {
  BOOL got = RegisterHotKey(nullptr, kHotkeyId + 1, kHotkeyModifiers, kHotkeyKey);
  DWORD error = got ? 0 : GetLastError();
  if (got) UnregisterHotKey(nullptr, kHotkeyId + 1);
  reply.Add(L"free", Num(got ? 1 : 0));
  reply.Add(L"error", Num(error));
}

void CmdHotkeyCount(const Args&, Reply& reply) {
  PumpMessages();
  reply.Add(L"held", Num(g_state.hotkeyHeld ? 1 : 0));
  reply.Add(L"count", Num(g_state.hotkeyMessages));
}

// ---------------------------------------------------------------- windows of others

// Message boxes: visible top-level dialogs (class "#32770") with their caption, the
// texts of their static controls and their buttons.
void CmdBoxes(const Args&, Reply& reply) {
  for (HWND window : TopLevelWindows()) {
    if (ClassOf(window) != L"#32770" || !IsWindowVisible(window)) continue;
    std::wstring text;
    std::wstring buttons;
    for (HWND child : ChildWindows(window)) {
      std::wstring cls = ClassOf(child);
      std::wstring childText = TextOf(child);
      if (cls == L"Static" && !childText.empty()) {
        if (!text.empty()) text += L"\n";
        text += childText;
      } else if (cls == L"Button") {
        if (!buttons.empty()) buttons += L"|";
        buttons += childText;
      }
    }
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    reply.Add(L"box", Join({Hwnd(window), Num(ProcessOf(window)), TextOf(window), text, buttons,
                            RectOf(window), Num(static_cast<unsigned long long>(style))}));
  }
}

void CmdBoxClose(const Args& args, Reply& reply) {
  if (args.size() < 2) {
    reply.Fail(L"boxclose HWND");
    return;
  }
  HWND window = ParseHwnd(args[1]);
  if (!IsWindow(window)) {
    reply.Fail(L"no such window");
    return;
  }
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Nuvrel's message-only windows, found among the message-only windows of the desktop.
void CmdNuvrel(const Args&, Reply& reply) {
  unsigned count = 0;
  HWND after = nullptr;
  while ((after = FindWindowExW(HWND_MESSAGE, after, L"NuvrelWnd", nullptr)) != nullptr) {
    ++count;
    reply.Add(L"window", Join({Hwnd(after), Num(ProcessOf(after)), TextOf(after)}));
    if (count > 64) break;
  }
  reply.Add(L"count", Num(count));
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"NuvrelMutex_v1");
  reply.Add(L"mutex", Num(mutex ? 1 : 0));
  if (mutex) CloseHandle(mutex);
}

// Popup menus that are open right now (class "#32768").
void CmdMenus(const Args&, Reply& reply) {
  for (HWND window : TopLevelWindows()) {
    if (ClassOf(window) != L"#32768" || !IsWindowVisible(window)) continue;
    reply.Add(L"menu", Join({Hwnd(window), Num(ProcessOf(window)), RectOf(window)}));
  }
}

// Every top-level window, for diagnostics.
void CmdWindows(const Args&, Reply& reply) {
  for (HWND window : TopLevelWindows()) {
    reply.Add(L"window",
              Join({Hwnd(window), Num(ProcessOf(window)), ClassOf(window), TextOf(window),
                    Num(IsWindowVisible(window) ? 1 : 0), RectOf(window)}));
    for (HWND child : ChildWindows(window)) {
      reply.Add(L"child", Join({Hwnd(child), Hwnd(window), ClassOf(child), TextOf(child),
                                Num(IsWindowVisible(child) ? 1 : 0), RectOf(child)}));
    }
  }
}

// Tooltip windows and the tools they hold (Wine 8 answers no TTM_GETTITLE, so a
// balloon's title is seen on screenshots only). Tooltip messages carry pointers that the
// receiving process dereferences, so the records live in a block of memory allocated
// inside the tooltip's own process.
class RemoteBlock {
 public:
  RemoteBlock(DWORD pid, SIZE_T size) : size_(size) {
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_) {
      base_ = static_cast<char*>(
          VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
  }
  ~RemoteBlock() {
    if (base_) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;

  bool Valid() const { return base_ != nullptr; }
  char* At(SIZE_T offset) const { return base_ + offset; }
  bool Write(SIZE_T offset, const void* data, SIZE_T bytes) const {
    SIZE_T done = 0;
    return offset + bytes <= size_ &&
           WriteProcessMemory(process_, base_ + offset, data, bytes, &done) && done == bytes;
  }
  bool Read(SIZE_T offset, void* data, SIZE_T bytes) const {
    SIZE_T done = 0;
    return offset + bytes <= size_ &&
           ReadProcessMemory(process_, base_ + offset, data, bytes, &done) && done == bytes;
  }

 private:
  HANDLE process_ = nullptr;
  char* base_ = nullptr;
  SIZE_T size_;
};

constexpr SIZE_T kToolOffset = 0;
constexpr SIZE_T kTextOffset = 1024;
constexpr SIZE_T kTextChars = 1024;
constexpr SIZE_T kBlockSize = 4096;

std::wstring ReadRemoteString(const RemoteBlock& block, SIZE_T offset, SIZE_T chars) {
  std::wstring text(chars, L'\0');
  if (!block.Read(offset, text.data(), chars * sizeof(wchar_t))) return {};
  text.resize(wcsnlen(text.c_str(), chars));
  return text;
}

void CmdTips(const Args&, Reply& reply) {
  for (HWND window : TopLevelWindows()) {
    if (ClassOf(window) != L"tooltips_class32") continue;
    DWORD pid = ProcessOf(window);
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    bool balloon = (style & TTS_BALLOON) != 0;
    DWORD_PTR count = 0;
    SendMessageTimeoutW(window, TTM_GETTOOLCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
    RemoteBlock block(pid, kBlockSize);
    reply.Add(L"tipwindow", Join({Hwnd(window), Num(pid), Num(IsWindowVisible(window) ? 1 : 0),
                                  Num(balloon ? 1 : 0), Num(count), RectOf(window)}));
    for (DWORD_PTR index = 0; block.Valid() && index < count && index < 256; ++index) {
      TTTOOLINFOW info = {};
      info.cbSize = sizeof(info);
      block.Write(kToolOffset, &info, sizeof(info));
      DWORD_PTR found = 0;
      SendMessageTimeoutW(window, TTM_ENUMTOOLSW, index,
                          reinterpret_cast<LPARAM>(block.At(kToolOffset)), SMTO_ABORTIFHUNG, 2000,
                          &found);
      if (!found || !block.Read(kToolOffset, &info, sizeof(info))) continue;
      std::wstring empty(kTextChars, L'\0');
      block.Write(kTextOffset, empty.data(), kTextChars * sizeof(wchar_t));
      info.lpszText = reinterpret_cast<LPWSTR>(block.At(kTextOffset));
      block.Write(kToolOffset, &info, sizeof(info));
      SendMessageTimeoutW(window, TTM_GETTEXTW, kTextChars,
                          reinterpret_cast<LPARAM>(block.At(kToolOffset)), SMTO_ABORTIFHUNG, 2000,
                          nullptr);
      std::wstring text = ReadRemoteString(block, kTextOffset, kTextChars);
      reply.Add(L"tool", Join({Hwnd(window), Hwnd(info.hwnd), Num(info.uId), text,
                               Num(static_cast<unsigned long long>(info.rect.left)) + L"," +
                                   Num(static_cast<unsigned long long>(info.rect.top)) + L"," +
                                   Num(static_cast<unsigned long long>(info.rect.right)) + L"," +
                                   Num(static_cast<unsigned long long>(info.rect.bottom))}));
    }
  }
}

void CmdPoint(const Args& args, Reply& reply) {
  // Converts client coordinates of a window to screen coordinates.
  if (args.size() < 4) {
    reply.Fail(L"point HWND X Y");
    return;
  }
  POINT p = {wcstol(args[2].c_str(), nullptr, 10), wcstol(args[3].c_str(), nullptr, 10)};
  ClientToScreen(ParseHwnd(args[1]), &p);
  reply.Add(L"x", Num(static_cast<unsigned long long>(p.x)));
  reply.Add(L"y", Num(static_cast<unsigned long long>(p.y)));
}

void CmdCursor(const Args&, Reply& reply) {
  POINT p = {};
  GetCursorPos(&p);
  reply.Add(L"x", Num(static_cast<unsigned long long>(p.x)));
  reply.Add(L"y", Num(static_cast<unsigned long long>(p.y)));
}

// Times one conversion cycle as seen from outside: from the moment the H key goes down
// (seen through raw input, as the hotkey is dispatched) to the editor's text changing (the
// paste) and to the clipboard's last change (the restore), polling every millisecond and
// woken at once by input. Returns once the text has changed and the clipboard has been
// quiet for QUIET ms, or after TIMEOUT ms.
void CmdWatch(const Args& args, Reply& reply) {
  HWND edit = NotepadEdit(reply);
  if (!edit) return;
  if (args.size() < 3) {
    reply.Fail(L"watch TIMEOUT_MS QUIET_MS");
    return;
  }
  double timeout = wcstod(args[1].c_str(), nullptr);
  double quiet = wcstod(args[2].c_str(), nullptr);
  const double start = NowMs();
  auto now = [&]() { return NowMs() - start; };
  std::wstring original = TextOf(edit);
  DWORD seq = GetClipboardSequenceNumber();
  double keyDown = -1;
  double paste = -1;
  double lastChange = -1;
  unsigned changes = 0;
  if (!ArmKeyDownWatch()) {
    reply.Fail(L"RegisterRawInputDevices failed, error " + Num(GetLastError()));
    return;
  }
  timeBeginPeriod(1);
  for (;;) {
    PumpMessages();
    double t = now();
    if (keyDown < 0 && g_hKeyDown >= 0) keyDown = g_hKeyDown - start;
    DWORD current = GetClipboardSequenceNumber();
    if (current != seq) {
      seq = current;
      ++changes;
      lastChange = t;
    }
    if (paste < 0 && TextOf(edit) != original) paste = t;
    if (paste >= 0 && t - (lastChange > paste ? lastChange : paste) >= quiet) break;
    if (t >= timeout) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  timeEndPeriod(1);
  DisarmKeyDownWatch();
  auto ms = [](double v) { return std::to_wstring(v); };
  reply.Add(L"keydown", ms(keyDown));
  reply.Add(L"paste", ms(paste));
  reply.Add(L"restore", ms(lastChange));
  reply.Add(L"changes", Num(changes));
  reply.Add(L"text", TextOf(edit));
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
  if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* data = static_cast<const wchar_t*>(GlobalLock(block))) {
      const SIZE_T limit = GlobalSize(block) / sizeof(wchar_t);
      SIZE_T length = 0;
      while (length < limit && data[length] != L'\0') ++length;
      entry.text.assign(data, length);
      GlobalUnlock(block);
    }
  }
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

// A window of ours registered under a terminal's class, in the foreground, noting every
// key that reaches it.
std::vector<unsigned> g_terminalKeys;
HWND g_terminal = nullptr;

LRESULT CALLBACK TerminalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
    g_terminalKeys.push_back(static_cast<unsigned>(wParam));
  return DefWindowProcW(window, message, wParam, lParam);
}

// termwindow CLASS: opens (replacing any earlier one) and brings to the front.
void CmdTermWindow(const Args& args, Reply& reply) {
  if (args.size() < 2) {
    reply.Fail(L"termwindow needs a class name");
    return;
  }
  if (g_terminal != nullptr) DestroyWindow(g_terminal);
  g_terminal = nullptr;
  static std::vector<std::wstring> classes;  // the names outlive their registration
  classes.push_back(args[1]);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = TerminalProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = classes.back().c_str();
  RegisterClassW(&windowClass);  // fails harmlessly once the class exists
  g_terminal =
      CreateWindowExW(0, classes.back().c_str(), L"terminal", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                      100, 400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (g_terminal == nullptr) {
    reply.Fail(L"CreateWindowExW failed");
    return;
  }
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != g_terminal; ++attempt) {
    SetForegroundWindow(g_terminal);
    SetFocus(g_terminal);
    Sleep(20);
  }
  g_terminalKeys.clear();
  reply.Add(L"foreground", Num(GetForegroundWindow() == g_terminal ? 1 : 0));
  reply.Add(L"class", ClassOf(GetForegroundWindow()));
}

// termkeys: the virtual-key codes that reached the window, and whether it is in front.
void CmdTermKeys(const Args&, Reply& reply) {
  std::wstring keys;
  for (unsigned key : g_terminalKeys) {
    if (!keys.empty()) keys += L",";
    keys += Num(key);
  }
  reply.Add(L"keys", keys);
  reply.Add(L"foreground", Num(g_terminal != nullptr && GetForegroundWindow() == g_terminal));
}

void CmdTermClose(const Args&, Reply&) {
  if (g_terminal != nullptr) DestroyWindow(g_terminal);
  g_terminal = nullptr;
}

// frontclass CLASS: brings the first top-level window of that class to the front.
void CmdFrontClass(const Args& args, Reply& reply) {
  HWND window = args.size() > 1 ? FindWindowW(args[1].c_str(), nullptr) : nullptr;
  if (window == nullptr) {
    reply.Fail(L"no window of that class");
    return;
  }
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != window; ++attempt) {
    SetForegroundWindow(window);
    Sleep(20);
  }
  reply.Add(L"foreground", Num(GetForegroundWindow() == window ? 1 : 0));
  reply.Add(L"class", ClassOf(GetForegroundWindow()));
}

// ---------------------------------------------------------------- dispatch

bool Execute(const Args& args, Reply& reply) {
  if (args.empty()) {
    reply.Fail(L"empty request");
    return true;
  }
  const std::wstring& name = args[0];
  struct Entry {
    const wchar_t* name;
    void (*run)(const Args&, Reply&);
  };
  static const Entry kCommands[] = {
      {L"ping", [](const Args&, Reply& r) { r.Add(L"pid", Num(GetCurrentProcessId())); }},
      {L"notepad", CmdNotepad},
      {L"settext", CmdSetText},
      {L"gettext", CmdGetText},
      {L"setsel", CmdSetSel},
      {L"front", CmdFront},
      {L"clipset", CmdClipSet},
      {L"clipempty", CmdClipEmpty},
      {L"clipget", CmdClipGet},
      {L"clipseq", [](const Args&, Reply& r) { r.Add(L"seq", Num(GetClipboardSequenceNumber())); }},
      {L"cliphold", CmdClipHold},
      {L"clipheld", CmdClipHeld},
      {L"clipfree",
       [](const Args&, Reply&) {
         EndTimedHold();
         LetGoOfClipboard();
       }},
      {L"hotkeytake", CmdHotkeyTake},
      {L"hotkeyfree", CmdHotkeyFree},
      {L"hotkeytry", CmdHotkeyTry},
      {L"hotkeycount", CmdHotkeyCount},
      {L"boxes", CmdBoxes},
      {L"boxclose", CmdBoxClose},
      {L"nuvrel", CmdNuvrel},
      {L"menus", CmdMenus},
      {L"windows", CmdWindows},
      {L"tips", CmdTips},
      {L"point", CmdPoint},
      {L"cursor", CmdCursor},
      {L"watch", CmdWatch},
      {L"viewerstart", CmdViewerStart},
      {L"viewerlog", CmdViewerLog},
      {L"viewerstop", CmdViewerStop},
      {L"termwindow", CmdTermWindow},
      {L"termkeys", CmdTermKeys},
      {L"termclose", CmdTermClose},
      {L"frontclass", CmdFrontClass},
  };
  if (name == L"quit") return false;
  for (const Entry& entry : kCommands) {
    if (name == entry.name) {
      entry.run(args, reply);
      return true;
    }
  }
  reply.Fail(L"unknown command " + name);
  return true;
}

std::wstring Render(const Reply& reply) {
  std::wstring out = reply.ok ? L"ok\n" : L"error " + Escape(reply.error) + L"\n";
  for (const auto& [key, value] : reply.values) out += key + L"=" + value + L"\n";
  return out;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return true;
}

// Writes the answer under a temporary name and renames it, so that the harness never
// reads half an answer.
void WriteAnswer(const std::wstring& path, const std::wstring& text) {
  std::wstring temporary = path + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string bytes = ToUtf8(text);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

Args ParseRequest(const std::string& bytes) {
  std::wstring text = FromUtf8(bytes);
  Args args;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    args.push_back(Unescape(line));
    start = end + 1;
  }
  return args;
}

int Serve(const std::wstring& folder) {
  unsigned long long next = 1;
  std::wstring ready = folder + L"\\ready";
  WriteAnswer(ready, L"ok\npid=" + Num(GetCurrentProcessId()) + L"\n");
  for (;;) {
    ServiceTimedHold();
    std::wstring request = folder + L"\\" + Num(next) + L".req";
    std::string bytes;
    if (GetFileAttributesW(request.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReadWholeFile(request, bytes)) {
      DeleteFileW(request.c_str());
      Reply reply;
      bool goOn = Execute(ParseRequest(bytes), reply);
      WriteAnswer(folder + L"\\" + Num(next) + L".resp", Render(reply));
      ++next;
      if (!goOn) break;
      continue;
    }
    DWORD holdDue = ServiceTimedHold();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, holdDue > 0 && holdDue < 5 ? holdDue : 5,
                              QS_ALLINPUT);
    PumpMessages();
  }
  EndTimedHold();
  LetGoOfClipboard();
  Reply unused;
  CmdHotkeyFree({}, unused);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"serve") return Serve(argv[2]);
  if (argc >= 3 && std::wstring(argv[1]) == L"exit") {
    return static_cast<int>(wcstol(argv[2], nullptr, 10));
  }
  if (argc >= 4 && std::wstring(argv[1]) == L"once") {
    Args args(argv + 3, argv + argc);
    Reply reply;
    Execute(args, reply);
    WriteAnswer(argv[2], Render(reply));
    return reply.ok ? 0 : 1;
  }
  return 2;
}
