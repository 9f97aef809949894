// e2e_standin: a throw-away resident program with the same outward behaviour as
// nuvrel.exe (mutex, message-only window, Alt+Shift+H, tray icon with balloon and a
// one-item menu, the conversion through copy and paste). It exists only to check the
// end-to-end harness itself: `NUVREL_EXE=.../e2e_standin.exe tests/wine/run.sh` runs
// the scenarios against it, so that a harness fault is not mistaken for a program
// fault. It shares no code with the program: of the stand-ins it takes only the mark of
// its keys, which the helper's key log knows.
//
// E2E_STANDIN_FAULT (passed through Wine's environment) makes it misbehave in one way,
// to show that the scenarios catch it: no-restore, double, no-fallback, exit-1,
// no-mutex, keep-icon, icon-first, no-mask-key (the hotkey's keys released without the
// unassigned key press before them), no-retry (one attempt at opening the clipboard),
// no-marks (texts placed without the clipboard history's marks), no-wait (keys sent
// without waiting for a free clipboard), terminal (keys sent into terminal windows),
// line-copy (an editor's marked line copy taken for the selection), no-app-wait (no
// wait for the application after a copy or a paste), no-front-check (chords sent to
// whatever window is in front), no-guard (the user's keys during a cycle let through,
// and no wait for the chord's release), text-only (only the clipboard's text kept across
// a cycle, and a cycle run when the clipboard cannot be read).

// windows.h first: the other platform headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstring>
#include <string>
#include <vector>

#include "standins/standins.h"

namespace {

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kExitCommand = 1001;
NOTIFYICONDATAW g_icon = {};

bool Fault(const wchar_t* name) {
  wchar_t value[64] = {};
  GetEnvironmentVariableW(L"E2E_STANDIN_FAULT", value, 64);
  return wcscmp(value, name) == 0;
}

const wchar_t kLatin[] = L"qwertyuiopasdfghjkl;'zxcvbnm,./";
const wchar_t kHebrew[] =
    L"/'\u05E7\u05E8\u05D0\u05D8\u05D5\u05DF\u05DD\u05E4\u05E9\u05D3\u05D2\u05DB\u05E2\u05D9"
    L"\u05D7\u05DC\u05DA\u05E3,\u05D6\u05E1\u05D1\u05D4\u05E0\u05DE\u05E6\u05EA\u05E5.";

// The boxes' Hebrew sentences read right to left.
constexpr UINT kBoxLayout = MB_RTLREADING | MB_RIGHT;

std::wstring Convert(const std::wstring& text) {
  bool hebrew = false;
  for (wchar_t c : text) hebrew = hebrew || (c >= 0x05D0 && c <= 0x05EA);
  std::wstring out = text;
  for (wchar_t& c : out) {
    const wchar_t* from = hebrew ? kHebrew : kLatin;
    const wchar_t* to = hebrew ? kLatin : kHebrew;
    wchar_t key = c;
    if (!hebrew && key >= L'A' && key <= L'Z') key = static_cast<wchar_t>(key - L'A' + L'a');
    if (hebrew && !(c >= 0x05D0 && c <= 0x05EA)) continue;
    for (size_t i = 0; i < 31; ++i) {
      if (from[i] == key) {
        c = to[i];
        break;
      }
    }
  }
  return out;
}

// Another program may hold the clipboard for a moment: tried every 10 ms for up to 1 s
// (5 s for the restore).
bool OpenClipboardPatiently(ULONGLONG patience = 1000) {
  if (OpenClipboard(nullptr)) return true;
  if (Fault(L"no-retry")) return false;
  const ULONGLONG start = GetTickCount64();
  while (GetTickCount64() - start + 10 <= patience) {
    Sleep(10);
    if (OpenClipboard(nullptr)) return true;
  }
  return false;
}

bool ReadClipboard(std::wstring& text) {
  if (!OpenClipboardPatiently()) return false;
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  const wchar_t* data = block ? static_cast<const wchar_t*>(GlobalLock(block)) : nullptr;
  if (data) {
    text = data;
    GlobalUnlock(block);
  }
  CloseClipboard();
  return data != nullptr;
}

void Place(UINT format, const void* bytes, SIZE_T size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (void* data = block ? GlobalLock(block) : nullptr) {
    memcpy(data, bytes, size);
    GlobalUnlock(block);
    if (!SetClipboardData(format, block)) GlobalFree(block);
  }
}

void PlaceMarks() {
  const DWORD zero = 0;
  for (const wchar_t* mark :
       {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory",
        L"CanUploadToCloudClipboard", L"Clipboard Viewer Ignore"}) {
    if (!Fault(L"no-marks")) Place(RegisterClipboardFormatW(mark), &zero, sizeof zero);
  }
}

void WriteClipboard(const std::wstring* text, ULONGLONG patience = 1000) {
  if (!OpenClipboardPatiently(patience)) return;
  EmptyClipboard();
  if (text) {
    Place(CF_UNICODETEXT, text->c_str(), (text->size() + 1) * sizeof(wchar_t));
    PlaceMarks();
  }
  CloseClipboard();
}

// The clipboard kept across a cycle: every format that is a memory block, in its order,
// but handle formats, private ones and OLE's markers.
struct SavedFormat {
  UINT format;
  std::vector<BYTE> bytes;
};

bool KeptAcross(UINT format) {
  if (Fault(L"text-only")) return format == CF_UNICODETEXT;
  if (format == CF_BITMAP || format == CF_METAFILEPICT || format == CF_PALETTE ||
      format == CF_ENHMETAFILE || format == CF_OWNERDISPLAY ||
      (format >= CF_DSPBITMAP && format <= CF_DSPENHMETAFILE) ||
      (format >= CF_PRIVATEFIRST && format <= CF_GDIOBJLAST))
    return false;
  for (const wchar_t* marker : {L"DataObject", L"Ole Private Data", L"Wine Marshalled DataObject"})
    if (format == RegisterClipboardFormatW(marker)) return false;
  return true;
}

bool SaveClipboard(std::vector<SavedFormat>& saved) {
  if (!OpenClipboardPatiently()) return false;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    if (!KeptAcross(format)) continue;
    HANDLE block = GetClipboardData(format);
    const SIZE_T size = block ? GlobalSize(block) : 0;
    const BYTE* data = size ? static_cast<const BYTE*>(GlobalLock(block)) : nullptr;
    if (!data) continue;
    saved.push_back({format, std::vector<BYTE>(data, data + size)});
    GlobalUnlock(block);
  }
  CloseClipboard();
  return true;
}

void RestoreClipboard(const std::vector<SavedFormat>& saved) {
  if (!OpenClipboardPatiently(5000)) return;
  EmptyClipboard();
  for (const SavedFormat& format : saved)
    Place(format.format, format.bytes.data(), format.bytes.size());
  if (!saved.empty()) PlaceMarks();
  CloseClipboard();
}

void WaitForFreeClipboard() {
  if (Fault(L"no-wait")) return;
  if (OpenClipboardPatiently()) CloseClipboard();
}

bool ForegroundIsTerminal() {
  wchar_t name[64] = {};
  HWND window = GetForegroundWindow();
  if (window == nullptr || GetClassNameW(window, name, 64) <= 0) return false;
  for (const wchar_t* terminal : {L"ConsoleWindowClass", L"CASCADIA_HOSTING_WINDOW_CLASS",
                                  L"WineConsoleClass", L"PuTTY", L"PuTTYtel", L"pterm", L"KiTTY",
                                  L"mintty", L"VirtualConsoleClass", L"org.wezfurlong.wezterm"}) {
    if (wcscmp(name, terminal) == 0) return true;
  }
  return false;
}

// Whether the clipboard changed since `before`, as a copy that is not an editor's marked
// copy of its whole line; `changed` notes any change.
bool Copied(DWORD before, bool& changed) {
  if (GetClipboardSequenceNumber() == before) return false;
  changed = true;
  if (Fault(L"line-copy")) return true;
  for (const wchar_t* mark :
       {L"MSDEVLineSelect", L"VisualStudioEditorOperationsLineCutCopyClipboardTag"}) {
    if (IsClipboardFormatAvailable(RegisterClipboardFormatW(mark))) return false;
  }
  return true;
}

struct Key {
  WORD vk;
  bool up;
  DWORD flags = 0;
};

// Marks the stand-in's own keys for its keyboard hook (and for the helper's key log), and
// the last key of a replay as the program marks it.
constexpr ULONG_PTR kOwnKeys = standins::kStandInKeyMark;
constexpr ULONG_PTR kReplayEnd = 0x4E757673;

void Keys(std::initializer_list<Key> keys) {
  INPUT events[12] = {};
  UINT count = 0;
  for (const Key& key : keys) {
    events[count].type = INPUT_KEYBOARD;
    events[count].ki.wVk = key.vk;
    events[count].ki.wScan = static_cast<WORD>(MapVirtualKeyW(key.vk, MAPVK_VK_TO_VSC) & 0xFF);
    events[count].ki.dwFlags = (key.up ? KEYEVENTF_KEYUP : 0) | key.flags |
                               (key.vk == VK_LEFT ? KEYEVENTF_EXTENDEDKEY : 0);
    events[count].ki.dwExtraInfo = kOwnKeys;
    ++count;
  }
  SendInput(count, events, sizeof(INPUT));
}

// The user's keys during a cycle: a low-level hook on a thread of its own keeps them,
// and the cycle types them at its end. Keys already down at the start (the chord) may
// come up; their repeats are dropped.
struct Guard {
  CRITICAL_SECTION lock;
  std::vector<INPUT> kept;
  bool held_at_start[256];
  bool on = false;
  DWORD thread = 0;
  HANDLE handle = nullptr;
  HANDLE started = nullptr;
} g_guard;

LRESULT CALLBACK GuardHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if (code != HC_ACTION || key->dwExtraInfo == kOwnKeys || key->dwExtraInfo == kReplayEnd)
    return CallNextHookEx(nullptr, code, wParam, lParam);
  bool keep = false;
  EnterCriticalSection(&g_guard.lock);
  if (g_guard.on) {
    const bool up = (key->flags & LLKHF_UP) != 0;
    BYTE vk = static_cast<BYTE>(key->vkCode);
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) vk = VK_SHIFT;
    if (vk == VK_LMENU || vk == VK_RMENU) vk = VK_MENU;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) vk = VK_CONTROL;
    if (g_guard.held_at_start[vk]) {
      if (up) g_guard.held_at_start[vk] = false;
      keep = !up;  // a repeat: dropped
    } else {
      INPUT event = {};
      event.type = INPUT_KEYBOARD;
      event.ki.wVk = static_cast<WORD>(key->vkCode);
      event.ki.wScan = static_cast<WORD>(key->scanCode);
      event.ki.dwFlags =
          (up ? KEYEVENTF_KEYUP : 0) | ((key->flags & LLKHF_EXTENDED) ? KEYEVENTF_EXTENDEDKEY : 0);
      event.ki.dwExtraInfo = kOwnKeys;
      g_guard.kept.push_back(event);
      keep = true;
    }
  }
  LeaveCriticalSection(&g_guard.lock);
  return keep ? 1 : CallNextHookEx(nullptr, code, wParam, lParam);
}

DWORD WINAPI GuardThread(LPVOID) {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, GuardHook, GetModuleHandleW(nullptr), 0);
  SetEvent(g_guard.started);
  while (hook && GetMessageW(&message, nullptr, 0, 0) > 0) {
  }
  if (hook) UnhookWindowsHookEx(hook);
  return 0;
}

void StartGuard() {
  if (Fault(L"no-guard")) return;
  EnterCriticalSection(&g_guard.lock);
  for (int vk = 0; vk < 256; ++vk) g_guard.held_at_start[vk] = (GetAsyncKeyState(vk) & 0x8000) != 0;
  g_guard.kept.clear();
  g_guard.on = true;
  LeaveCriticalSection(&g_guard.lock);
  g_guard.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_guard.handle = CreateThread(nullptr, 0, GuardThread, nullptr, 0, &g_guard.thread);
  WaitForSingleObject(g_guard.started, 1000);
  for (int waited = 0; waited < 1000; waited += 10) {
    if (!(GetAsyncKeyState('H') & 0x8000) && !(GetAsyncKeyState(VK_MENU) & 0x8000) &&
        !(GetAsyncKeyState(VK_SHIFT) & 0x8000))
      break;
    Sleep(10);
  }
}

void StopGuard() {
  if (g_guard.handle == nullptr) return;
  for (;;) {
    EnterCriticalSection(&g_guard.lock);
    std::vector<INPUT> kept;
    kept.swap(g_guard.kept);
    if (kept.empty()) g_guard.on = false;
    LeaveCriticalSection(&g_guard.lock);
    if (kept.empty()) break;
    kept.back().ki.dwExtraInfo = kReplayEnd;
    SendInput(static_cast<UINT>(kept.size()), kept.data(), sizeof(INPUT));
  }
  PostThreadMessageW(g_guard.thread, WM_QUIT, 0, 0);
  WaitForSingleObject(g_guard.handle, 5000);
  CloseHandle(g_guard.handle);
  CloseHandle(g_guard.started);
  g_guard.handle = nullptr;
}

// The hotkey's keys, still held, are released by each hand's own code; a press of the
// unassigned key 0xE8 first keeps the Alt key-up from being a lone Alt tap, which would
// put the application into its menu bar.
void ReleaseHotkeyKeys() {
  if (!Fault(L"no-mask-key")) Keys({{0xE8, false}, {0xE8, true}});
  Keys({{VK_LMENU, true},
        {VK_RMENU, true, KEYEVENTF_EXTENDEDKEY},
        {VK_LSHIFT, true},
        {VK_RSHIFT, true},
        {VK_LCONTROL, true},
        {VK_RCONTROL, true, KEYEVENTF_EXTENDEDKEY},
        {0x48, true}});
}

void Chord(WORD second, WORD key) {
  if (second) {
    Keys({{VK_CONTROL, false},
          {second, false},
          {key, false},
          {key, true},
          {second, true},
          {VK_CONTROL, true}});
  } else {
    Keys({{VK_CONTROL, false}, {key, false}, {key, true}, {VK_CONTROL, true}});
  }
}

// The window in front at the hotkey: the only one that gets the chords, and the one
// waited for after each copy and paste.
HWND g_application = nullptr;
bool g_left = false;

bool ChordToApplication(WORD second, WORD key) {
  if (!Fault(L"no-front-check") && (g_left || GetForegroundWindow() != g_application)) {
    g_left = true;
    return false;
  }
  Chord(second, key);
  return true;
}

void WaitForApplication() {
  if (Fault(L"no-app-wait") || g_application == nullptr) return;
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(g_application, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, 2000, &answer);
}

void CycleSteps();

void Cycle() {
  if (ForegroundIsTerminal() && !Fault(L"terminal")) return;
  StartGuard();
  CycleSteps();
  StopGuard();
}

void CycleSteps() {
  g_application = GetForegroundWindow();
  g_left = false;
  ReleaseHotkeyKeys();
  Sleep(40);
  std::vector<SavedFormat> backup;
  if (!SaveClipboard(backup) && !Fault(L"text-only")) return;
  WaitForFreeClipboard();
  DWORD before = GetClipboardSequenceNumber();
  if (!ChordToApplication(0, 'C')) return;
  Sleep(120);
  WaitForApplication();
  bool changed = false;
  if (!Copied(before, changed)) {
    if (!ChordToApplication(VK_SHIFT, VK_LEFT)) {
      if (changed && !Fault(L"no-restore")) RestoreClipboard(backup);
      return;
    }
    Sleep(40);
    WaitForFreeClipboard();
    before = GetClipboardSequenceNumber();
    const bool sent = ChordToApplication(0, 'C');
    if (sent) {
      Sleep(120);
      WaitForApplication();
    }
    if (!sent || !Copied(before, changed) || Fault(L"no-fallback")) {
      if (changed && !Fault(L"no-restore")) RestoreClipboard(backup);
      return;
    }
  }
  std::wstring copied;
  if (ReadClipboard(copied)) {
    std::wstring converted = Convert(copied);
    WriteClipboard(&converted);
    Sleep(60);
    WaitForFreeClipboard();
    if (ChordToApplication(0, 'V')) {
      Sleep(120);
      WaitForApplication();
    }
  }
  if (!Fault(L"no-restore")) RestoreClipboard(backup);
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      g_icon.cbSize = sizeof(g_icon);
      g_icon.hWnd = window;
      g_icon.uID = 1;
      g_icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
      g_icon.uCallbackMessage = kTrayMessage;
      g_icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
      wcscpy(g_icon.szTip, L"Nuvrel (Alt+Shift+H)");
      wcscpy(g_icon.szInfoTitle, L"Nuvrel פעיל");
      wcscpy(g_icon.szInfo, L"Alt+Shift+H ממיר טקסט בכל תוכנה");
      g_icon.dwInfoFlags = NIIF_INFO;
      bool icon_first = Fault(L"icon-first");
      if (icon_first) Shell_NotifyIconW(NIM_ADD, &g_icon);
      if (!RegisterHotKey(window, 1, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 0x48)) {
        MessageBoxW(nullptr,
                    L"Nuvrel: לא הצלחתי לרשום את הקיצור Alt+Shift+H.\n"
                    L"כנראה תוכנה אחרת (או מדיניות ארגונית) כבר תופסת את הצירוף הזה.",
                    L"שגיאה ברישום קיצור", MB_ICONWARNING | kBoxLayout);
      }
      if (!icon_first) Shell_NotifyIconW(NIM_ADD, &g_icon);
      return 0;
    }
    case WM_DESTROY:
      UnregisterHotKey(window, 1);
      if (!Fault(L"keep-icon")) Shell_NotifyIconW(NIM_DELETE, &g_icon);
      PostQuitMessage(0);
      return 0;
    case WM_HOTKEY:
      if (wParam == 1) Cycle();
      if (wParam == 1 && Fault(L"double")) Cycle();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kExitCommand) DestroyWindow(window);
      return 0;
    case kTrayMessage:
      if (lParam == WM_RBUTTONUP) {
        POINT p = {};
        GetCursorPos(&p);
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, kExitCommand, L"יציאה");
        SetForegroundWindow(window);
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
        PostMessageW(window, WM_NULL, 0, 0);
        DestroyMenu(menu);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  InitializeCriticalSection(&g_guard.lock);
  CreateMutexW(nullptr, TRUE, Fault(L"no-mutex") ? nullptr : L"NuvrelMutex_v1");
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    MessageBoxW(nullptr,
                L"Nuvrel כבר רץ ברקע (חפשו אייקון בשעון המערכת).\n"
                L"Alt+Shift+H כבר פעיל — אין צורך לפתוח עותק נוסף.",
                L"כבר פעיל", MB_ICONINFORMATION | kBoxLayout);
    return 0;
  }
  WNDCLASSW cls = {};
  cls.lpfnWndProc = Proc;
  cls.hInstance = instance;
  cls.lpszClassName = L"NuvrelWnd";
  RegisterClassW(&cls);
  if (!CreateWindowExW(0, L"NuvrelWnd", L"Nuvrel", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                       nullptr)) {
    return 0;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return Fault(L"exit-1") ? 1 : 0;
}
