// End-to-end tests on the PC they run on: the nuvrel.exe beside this program is started,
// Alt+Shift+H is pressed through SendInput as a keyboard would press it, and what its
// user would see is checked: the text converted in the window in front, the clipboard
// text back, no key left down, no menu bar entered, typing going on. The windows typed
// into are this program's own (the standard edit control and the rich edit control, in
// a window with a menu bar) and, where it can be driven, the system's own Notepad. At the
// end Nuvrel is closed through its own Exit command.
//
// A desktop that is not clean (Nuvrel already running, Alt+Shift+H taken, the foreground
// refused) is reported and the tests it affects are skipped with the reason. No text
// that this program did not put on the clipboard itself is ever printed.
// windows.h first: the other platform headers build on it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract/contract_support.h"

namespace {

using contract::ErrorText;
using contract::LastErrorText;

constexpr UINT kExitCommand = 1001;  // the tray menu's Exit
constexpr WORD kMaskKey = 0xE8;
constexpr UINT kProbeHotkeyId = 0x7E57;
constexpr DWORD kSelectionWaits = 340;
constexpr DWORD kPreviousWordWaits = 500;

// ------------------------------------------------------------------------------ text

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return "";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

std::string Quoted(const std::wstring& text) {
  std::string quoted(1, '"');
  quoted += Utf8(text);
  quoted += '"';
  return quoted;
}

std::string ClassOf(HWND window) {
  WCHAR name[128] = {};
  GetClassNameW(window, name, 128);
  return Utf8(name);
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

// Handles this thread's messages for `milliseconds`: the test windows live on this
// thread, so they act on keys and on the clipboard only while it pumps.
void Pump(DWORD milliseconds) {
  const ULONGLONG until = GetTickCount64() + milliseconds;
  do {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  } while (GetTickCount64() < until);
}

// ------------------------------------------------------------------------- clipboard

// The clipboard's Unicode text; `readable` false when it could not be opened within
// 2 s (`why` then says who holds it).
struct ClipboardRead {
  bool readable = false;
  bool has_text = false;
  std::wstring text;
  std::string why;
};

ClipboardRead ReadClipboard() {
  ClipboardRead read;
  if (!contract::OpenClipboardWithin(2000, read.why)) return read;
  read.readable = true;
  if (const HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* locked = static_cast<const WCHAR*>(GlobalLock(block))) {
      const std::size_t capacity = GlobalSize(block) / sizeof(WCHAR);
      std::size_t length = 0;
      while (length < capacity && locked[length] != 0) ++length;
      read.text.assign(locked, length);
      read.has_text = true;
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return read;
}

bool PlaceClipboardText(const std::wstring& text, std::string& why) {
  if (!contract::OpenClipboardWithin(2000, why)) return false;
  EmptyClipboard();
  const SIZE_T bytes = (text.size() + 1) * sizeof(WCHAR);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool placed = false;
  if (block != nullptr) {
    if (void* locked = GlobalLock(block)) {
      std::memcpy(locked, text.c_str(), bytes);
      GlobalUnlock(block);
      placed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    }
    if (!placed) GlobalFree(block);
  }
  if (!placed) why = "SetClipboardData failed, " + LastErrorText();
  CloseClipboard();
  return placed;
}

// The user's clipboard text is kept while the tests use the clipboard, and put back.
class ClipboardTextKept : public testing::Environment {
 public:
  void SetUp() override {
    const ClipboardRead read = ReadClipboard();
    kept_ = read.has_text;
    text_ = read.text;
  }
  void TearDown() override {
    std::string why;
    if (kept_) PlaceClipboardText(text_, why);
    text_.assign(text_.size(), L'\0');
  }

 private:
  bool kept_ = false;
  std::wstring text_;
};

testing::Environment* const kClipboardTextKept =
    testing::AddGlobalTestEnvironment(new ClipboardTextKept);

// --------------------------------------------------------------------- screenshots

// Saves the whole screen as a 32-bit BMP file.
bool SaveScreen(const std::wstring& path) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0) return false;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, picture);
  BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT);
  SelectObject(memory, previous);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height) * 4);
  const int rows = GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(),
                             reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (rows != height) return false;
  BITMAPFILEHEADER file_header{};
  file_header.bfType = 0x4D42;  // "BM"
  file_header.bfOffBits = sizeof file_header + sizeof header;
  file_header.bfSize = static_cast<DWORD>(file_header.bfOffBits + pixels.size());
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  std::fwrite(&file_header, sizeof file_header, 1, file);
  std::fwrite(&header, sizeof header, 1, file);
  std::fwrite(pixels.data(), 1, pixels.size(), file);
  return std::fclose(file) == 0;
}

// With NUVREL_CHECKS_SCREENSHOTS naming a folder (CI sets it), the screen at a test's
// first failure is saved there as <suite>.<test>.bmp; without it nothing is written.
class ScreenAtFailure : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { saved_ = false; }
  void OnTestPartResult(const testing::TestPartResult& result) override {
    WCHAR folder[MAX_PATH] = {};
    if (saved_ || !result.failed() ||
        GetEnvironmentVariableW(L"NUVREL_CHECKS_SCREENSHOTS", folder, MAX_PATH) == 0)
      return;
    saved_ = true;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return;
    std::wstring path(folder);
    path.push_back(L'\\');
    for (const char* c = test->test_suite_name(); *c != 0; ++c)
      path.push_back(static_cast<WCHAR>(*c));
    path.push_back(L'.');
    for (const char* c = test->name(); *c != 0; ++c) path.push_back(static_cast<WCHAR>(*c));
    path.append(L".bmp");
    std::printf("[ NOTE     ] the screen at this failure: %s\n",
                SaveScreen(path) ? Utf8(path).c_str() : "could not be saved");
  }

 private:
  bool saved_ = false;
};

const bool kScreenAtFailure = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ScreenAtFailure);
  return true;
}();

// ---------------------------------------------------------------------------- keys

void Key(WORD key, bool up) {
  INPUT event{};
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = key;
  event.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  const bool extended = key == VK_RMENU || key == VK_RCONTROL;
  event.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0u) | (extended ? KEYEVENTF_EXTENDEDKEY : 0u);
  SetLastError(0);
  const UINT inserted = SendInput(1, &event, static_cast<int>(sizeof(INPUT)));
  EXPECT_EQ(inserted, 1u) << "SendInput refused a key, " << LastErrorText()
                          << " (a window of a program running as administrator in front "
                             "blocks injected keys)";
}

// How the user's hands press Alt+Shift+H.
enum class Hands { kAltFirst, kShiftFirst, kRightShift };

const char* Describe(Hands hands) {
  switch (hands) {
    case Hands::kAltFirst:
      return "Alt, then Shift, then H";
    case Hands::kShiftFirst:
      return "Shift, then Alt, then H";
    case Hands::kRightShift:
      return "Alt, then the right-hand Shift, then H";
  }
  return "";
}

// Presses and lets go of Alt+Shift+H one key at a time, with short pauses as a hand
// makes them, pumping meanwhile. Returns the moment the H went down.
LARGE_INTEGER PressHotkey(Hands hands) {
  const WORD alt = VK_LMENU;
  const WORD shift = hands == Hands::kRightShift ? VK_RSHIFT : VK_LSHIFT;
  const WORD first = hands == Hands::kShiftFirst ? shift : alt;
  const WORD second = hands == Hands::kShiftFirst ? alt : shift;
  Key(first, false);
  Pump(30);
  Key(second, false);
  Pump(30);
  const LARGE_INTEGER pressed = Now();
  Key('H', false);
  Pump(50);
  Key('H', true);
  Pump(15);
  Key(second, true);
  Pump(15);
  Key(first, true);
  return pressed;
}

struct Modifier {
  const char* name;
  int code;
};

const Modifier kWatchedKeys[] = {
    {"Shift", VK_SHIFT},  {"left Shift", VK_LSHIFT},  {"right Shift", VK_RSHIFT},
    {"Ctrl", VK_CONTROL}, {"left Ctrl", VK_LCONTROL}, {"right Ctrl", VK_RCONTROL},
    {"Alt", VK_MENU},     {"left Alt", VK_LMENU},     {"right Alt", VK_RMENU},
    {"H", 'H'},           {"the mask key", kMaskKey},
};

// The keys still down, or empty.
std::string KeysDown() {
  std::string down;
  for (const Modifier& key : kWatchedKeys)
    if ((GetAsyncKeyState(key.code) & 0x8000) != 0)
      down += std::string(down.empty() ? "" : ", ") + key.name;
  return down;
}

// -------------------------------------------------------------------- foreground

// Brings `window` to the foreground, escalating step by step, and says which step won,
// or (`ok` false) what kept it from the foreground.
struct Foreground {
  bool ok = false;
  std::string step;
};

bool IsForeground(HWND window, DWORD within_ms) {
  const ULONGLONG until = GetTickCount64() + within_ms;
  for (;;) {
    if (GetForegroundWindow() == window) return true;
    if (GetTickCount64() >= until) return false;
    Pump(10);
  }
}

Foreground BringToForeground(HWND window) {
  if (GetForegroundWindow() == window) return {true, "already in the foreground"};
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  if (IsForeground(window, 300)) return {true, "ShowWindow and SetForegroundWindow"};

  const HWND other = GetForegroundWindow();
  const DWORD other_thread = GetWindowThreadProcessId(other, nullptr);
  const DWORD own_thread = GetCurrentThreadId();
  if (other != nullptr && other_thread != own_thread &&
      AttachThreadInput(own_thread, other_thread, TRUE)) {
    BringWindowToTop(window);
    SetForegroundWindow(window);
    AttachThreadInput(own_thread, other_thread, FALSE);
    if (IsForeground(window, 300)) return {true, "AttachThreadInput to the foreground thread"};
  }

  // An input event of our own lets this process set the foreground; the tap reaches the
  // window in front now, never ours.
  Key(VK_MENU, false);
  Key(VK_MENU, true);
  SetForegroundWindow(window);
  if (IsForeground(window, 500)) return {true, "a short Alt tap"};

  const HWND holder = GetForegroundWindow();
  DWORD holder_process = 0;
  GetWindowThreadProcessId(holder, &holder_process);
  return {false, "this desktop is not clean: the foreground is refused (a window of class \"" +
                     ClassOf(holder) + "\" of process " + std::to_string(holder_process) +
                     " keeps it after ShowWindow and SetForegroundWindow, AttachThreadInput and "
                     "an Alt tap), so keys typed here would go to another window"};
}

// -------------------------------------------------------------------- Nuvrel itself

std::wstring OwnFolder() {
  WCHAR path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The SHA-256 of a file, in lower-case hex, or a sentence saying why there is none.
std::string Sha256OfFile(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot be read, " + LastErrorText() + ")";
  std::string hex = "(no SHA-256: BCrypt failed)";
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
      BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
    UCHAR buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      BCryptHashData(hash, buffer, got, 0);
    UCHAR digest[32];
    if (BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
      hex.clear();
      for (const UCHAR byte : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
      }
    }
  }
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  return hex;
}

// Whether another registration holds Alt+Shift+H now (probed by trying to take it).
bool HotkeyTaken(std::string& why) {
  SetLastError(0);
  if (RegisterHotKey(nullptr, kProbeHotkeyId, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'H')) {
    UnregisterHotKey(nullptr, kProbeHotkeyId);
    return false;
  }
  why = ErrorText(GetLastError());
  return true;
}

HWND NuvrelWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"NuvrelWnd", nullptr); }

struct BoxSearch {
  DWORD process;
  HWND box;
};

// A message box that a process shows, or null.
HWND BoxOf(DWORD process) {
  BoxSearch search{process, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* found = reinterpret_cast<BoxSearch*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == found->process && ClassOf(window) == "#32770" && IsWindowVisible(window)) {
          found->box = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.box;
}

// The one Nuvrel of these tests, started by the first test and ended by the last.
struct Nuvrel {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
  std::string not_clean;  // why the desktop does not allow the tests
  // Why Nuvrel is not there to be tested.
  std::string not_running =
      "Nuvrel was not started (EndToEndStart.NuvrelStartsAndTakesAltShiftH did not run)";
  std::vector<double> selection_ms;
  std::vector<double> previous_word_ms;
};

Nuvrel& TheNuvrel() {
  static Nuvrel nuvrel;
  return nuvrel;
}

// Ends our Nuvrel through its Exit command, forcing it after 5 s; says whether the command
// ended it, with its exit code, or (`why`) what happened instead.
bool EndThroughExit(Nuvrel& nuvrel, DWORD& exit_code, std::string& why) {
  if (nuvrel.process.hProcess == nullptr) {
    why = "Nuvrel was not started";
    return false;
  }
  if (!PostMessageW(nuvrel.window, WM_COMMAND, MAKEWPARAM(kExitCommand, 0), 0)) {
    why = "its window takes no message, " + LastErrorText();
  } else if (WaitForSingleObject(nuvrel.process.hProcess, 5000) != WAIT_OBJECT_0) {
    why = "it was still running 5 s after its Exit command";
  }
  const bool ended = WaitForSingleObject(nuvrel.process.hProcess, 0) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(nuvrel.process.hProcess, 1);
  GetExitCodeProcess(nuvrel.process.hProcess, &exit_code);
  CloseHandle(nuvrel.process.hProcess);
  CloseHandle(nuvrel.process.hThread);
  nuvrel.process = PROCESS_INFORMATION{};
  nuvrel.window = nullptr;
  return ended;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void ReportTimes(const char* path, const std::vector<double>& times, DWORD waits) {
  if (times.empty()) return;
  char line[256];
  std::snprintf(line, sizeof line,
                "%s: hotkey to the user's clipboard text back %.0f ms (median of %zu; %.0f to "
                "%.0f), fixed waits %lu ms",
                path, Median(times), times.size(), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), static_cast<unsigned long>(waits));
  std::printf("[ TIMES    ] %s\n", line);
  testing::Test::RecordProperty(
      std::string("cycle_") + (waits == kSelectionWaits ? "selection" : "previous_word"), line);
}

// Whichever tests ran, the Nuvrel started here does not outlive the program.
class NuvrelEnded : public testing::Environment {
 public:
  void TearDown() override {
    DWORD code = 0;
    std::string why;
    if (TheNuvrel().process.hProcess != nullptr) EndThroughExit(TheNuvrel(), code, why);
  }
};

testing::Environment* const kNuvrelEnded = testing::AddGlobalTestEnvironment(new NuvrelEnded);

// ------------------------------------------------------------------ windows to type in

struct Inbox {
  std::vector<std::string> menu_entries;
};

Inbox& TheInbox() {
  static Inbox inbox;
  return inbox;
}

// The editor's frame: records (and then refuses) every way into its menu bar, so that a
// case that opens it fails alone and the next one finds the window as it should be.
LRESULT CALLBACK EditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU) {
        TheInbox().menu_entries.push_back("WM_SYSCOMMAND SC_KEYMENU");
        return 0;
      }
      break;
    case WM_ENTERMENULOOP:
      TheInbox().menu_entries.push_back("WM_ENTERMENULOOP");
      break;
    case WM_INITMENU:
      TheInbox().menu_entries.push_back("WM_INITMENU");
      EndMenu();
      break;
    case WM_SIZE: {
      const int height = HIWORD(lParam) / 2;
      MoveWindow(GetDlgItem(window, 1), 0, 0, LOWORD(lParam), height, TRUE);
      MoveWindow(GetDlgItem(window, 2), 0, height, LOWORD(lParam), height, TRUE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window of ours with a menu bar and the two controls to type into.
class Editor {
 public:
  Editor() {
    rich_library_ = LoadLibraryW(L"Msftedit.dll");
    if (rich_library_ == nullptr) rich_problem_ = "Msftedit.dll does not load, " + LastErrorText();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = EditorProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    window_class.lpszClassName = L"NuvrelEndToEndEditor";
    RegisterClassW(&window_class);  // fails harmlessly once the class exists
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 1, L"&Close");
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    frame_ = CreateWindowExW(0, window_class.lpszClassName, L"Nuvrel end-to-end test",
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 560, 300, nullptr, bar,
                             window_class.hInstance, nullptr);
    if (frame_ == nullptr) {
      problem_ = "CreateWindowExW failed for the test window, " + LastErrorText();
      return;
    }
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL;
    edit_ = CreateWindowExW(0, L"EDIT", L"", style, 0, 0, 540, 120, frame_,
                            reinterpret_cast<HMENU>(1), window_class.hInstance, nullptr);
    if (edit_ == nullptr) problem_ = "the edit control was not created, " + LastErrorText();
    if (rich_library_ != nullptr) {
      rich_ = CreateWindowExW(0, L"RICHEDIT50W", L"", style, 0, 120, 540, 120, frame_,
                              reinterpret_cast<HMENU>(2), window_class.hInstance, nullptr);
      if (rich_ == nullptr)
        rich_problem_ = "the rich edit control (RICHEDIT50W) was not created, " + LastErrorText();
    }
    RECT area;
    GetClientRect(frame_, &area);
    SendMessageW(frame_, WM_SIZE, 0, MAKELPARAM(area.right, area.bottom));
    Pump(50);
  }

  ~Editor() {
    if (frame_ != nullptr) DestroyWindow(frame_);
    Pump(20);
    if (rich_library_ != nullptr) FreeLibrary(rich_library_);
  }

  HWND frame() const { return frame_; }
  HWND control(bool rich) const { return rich ? rich_ : edit_; }
  const std::string& problem(bool rich) const {
    return problem_.empty() && rich ? rich_problem_ : problem_;
  }

 private:
  HMODULE rich_library_ = nullptr;
  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
  HWND rich_ = nullptr;
  std::string problem_;
  std::string rich_problem_;
};

// ------------------------------------------------------------------------- a cycle

struct Word {
  const wchar_t* typed;
  const wchar_t* meant;
  const char* direction;
};

const Word kLatinTyped = {L"akuo", L"\u05E9\u05DC\u05D5\u05DD", "English keys to Hebrew"};
const Word kHebrewTyped = {L"\u05D9\u05E7\u05DA\u05DA\u05DD", L"hello", "Hebrew keys to English"};
const wchar_t kBefore[] = L"12 ";
const wchar_t kAfter[] = L" 34";
const wchar_t kUsersClipboardText[] = L"the user's own clipboard text, 42";

// How to reach the text of the window typed into: our own control (pumped on this
// thread) or another program's (asked with a time limit).
struct Target {
  HWND top;
  HWND control;
  bool ours;
};

std::wstring TextOf(const Target& target) {
  WCHAR buffer[512] = {};
  if (target.ours) {
    GetWindowTextW(target.control, buffer, 512);
  } else {
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(target.control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer),
                        SMTO_ABORTIFHUNG, 500, &copied);
  }
  std::wstring text(buffer);
  text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
  return text;
}

bool SetUpText(const Target& target, const std::wstring& text, bool select_word,
               std::size_t word_start, std::size_t word_end) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(target.control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                      SMTO_ABORTIFHUNG, 1000, &ignored);
  SendMessageTimeoutW(target.control, EM_SETSEL, select_word ? word_start : word_end,
                      static_cast<LPARAM>(word_end), SMTO_ABORTIFHUNG, 1000, &ignored);
  if (target.ours) Pump(20);
  return TextOf(target) == text;
}

// In a user's words, what the clipboard holds instead of the user's text.
std::string ClipboardInstead(const ClipboardRead& read, const Word& word) {
  if (!read.readable) return "the clipboard cannot be read: " + read.why;
  if (!read.has_text) return "the clipboard holds no text: the user's clipboard text is gone";
  if (read.text == word.meant)
    return "the clipboard holds the conversion instead of the user's text";
  if (read.text == word.typed)
    return "the clipboard holds the copied word instead of the user's text";
  return "the clipboard holds another text (" + std::to_string(read.text.size()) +
         " code units), not the user's";
}

struct Case {
  const char* path;  // "a selection" or "the caret behind the word"
  bool select_word;
  const Word* word;
  Hands hands;
};

// One press of the hotkey, checked as its user would see it. A timed cycle that went
// right records the time from the H key going down to the last clipboard change (the
// user's text coming back). Skips the test when the foreground is refused.
void RunCycle(const Target& target, const Case& test, Nuvrel& nuvrel,
              const std::function<bool()>& before_hotkey = nullptr, DWORD settle_ms = 0,
              bool timed = true) {
  SCOPED_TRACE(std::string(test.path) + ", " + test.word->direction + ", hotkey pressed as " +
               Describe(test.hands));
  const std::wstring typed = test.word->typed;
  const std::wstring before_text = kBefore + typed + kAfter;
  const std::size_t start = std::wcslen(kBefore);
  const std::wstring expected = kBefore + std::wstring(test.word->meant) + kAfter;
  const std::wstring typed_on =
      kBefore + std::wstring(test.word->meant) + L" " + std::wstring(kAfter);

  if (!SetUpText(target, before_text, test.select_word, start, start + typed.size())) {
    ADD_FAILURE() << "the " << ClassOf(target.control) << " control does not take the text "
                  << Quoted(before_text) << "; it holds " << Quoted(TextOf(target));
    return;
  }
  std::string why;
  if (!PlaceClipboardText(kUsersClipboardText, why)) {
    if (why.rfind("OpenClipboard failed", 0) == 0)
      GTEST_SKIP() << "this desktop is not clean: another program keeps the clipboard open: "
                   << why;
    ADD_FAILURE() << "the user's clipboard text could not be placed: " << why;
    return;
  }
  Pump(settle_ms);

  const Foreground foreground = BringToForeground(target.top);
  if (!foreground.ok) {
    GTEST_SKIP() << foreground.step;
  }
  if (foreground.step != "already in the foreground")
    std::printf("[ NOTE     ] foreground: won by %s\n", foreground.step.c_str());
  if (before_hotkey && !before_hotkey()) return;
  // Whatever ran just now, the keys must go to the window under test.
  if (GetForegroundWindow() != target.top) {
    const Foreground again = BringToForeground(target.top);
    if (!again.ok) GTEST_SKIP() << again.step;
    std::printf("[ NOTE     ] foreground, again: won by %s\n", again.step.c_str());
  }
  TheInbox().menu_entries.clear();

  DWORD sequence = GetClipboardSequenceNumber();
  const LARGE_INTEGER pressed = PressHotkey(test.hands);
  LARGE_INTEGER last_change = pressed;
  bool changed = false;
  // Waits for the cycle by watching only the text and the clipboard's sequence number
  // (opening the clipboard now would get in the way of Nuvrel's own steps): it is over
  // when the text is converted and the clipboard has been quiet for 600 ms.
  const ULONGLONG deadline = GetTickCount64() + 4000;
  for (;;) {
    if (target.ours) {
      Pump(1);
    } else {
      Sleep(1);
    }
    const DWORD now_sequence = GetClipboardSequenceNumber();
    if (now_sequence != sequence) {
      sequence = now_sequence;
      last_change = Now();
      changed = true;
    }
    const bool quiet = Milliseconds(last_change, Now()) > 600;
    if (quiet && changed && TextOf(target) == expected) break;
    if (GetTickCount64() > deadline) break;
  }
  if (target.ours) Pump(20);

  bool right = true;
  const std::wstring after = TextOf(target);
  if (after != expected) {
    right = false;
    ADD_FAILURE() << "the text is " << Quoted(after) << ", not " << Quoted(expected)
                  << (after == before_text ? (changed ? ": nothing was pasted"
                                                      : ": Nuvrel copied nothing (the clipboard "
                                                        "never changed), so nothing converted")
                                           : "")
                  << " - a user of this PC would see Alt+Shift+H leave the text wrong";
  }
  const ClipboardRead clipboard = ReadClipboard();
  if (!(clipboard.has_text && clipboard.text == kUsersClipboardText)) {
    right = false;
    ADD_FAILURE() << ClipboardInstead(clipboard, *test.word)
                  << " - a user of this PC would lose what they had copied";
  }
  const std::string down = KeysDown();
  if (!down.empty()) {
    right = false;
    ADD_FAILURE() << "still down after the cycle: " << down
                  << " - a user of this PC would find that key held: the keys typed next "
                     "run shortcuts";
  }
  if (!TheInbox().menu_entries.empty()) {
    right = false;
    std::string entries;
    for (const std::string& entry : TheInbox().menu_entries) entries += " " + entry;
    ADD_FAILURE() << "the window entered its menu bar (" << entries
                  << " ) - a user of this PC would see the menu take the keys typed next";
  }
  if (target.ours) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(target.top, nullptr), &info) &&
        (info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE)) != 0) {
      right = false;
      ADD_FAILURE() << "the program is in menu mode after the cycle - a user of this PC would "
                       "see the menu take the keys typed next";
    }
  }

  // Typing goes on into the text, at the caret behind the conversion.
  if (after == expected) {
    const Foreground again = BringToForeground(target.top);
    if (!again.ok) GTEST_SKIP() << again.step;
    Key(VK_SPACE, false);
    Pump(20);
    Key(VK_SPACE, true);
    const ULONGLONG typed_deadline = GetTickCount64() + 2000;
    while (TextOf(target) != typed_on && GetTickCount64() < typed_deadline) Pump(5);
    if (TextOf(target) != typed_on) {
      right = false;
      ADD_FAILURE() << "a space typed after the cycle gave " << Quoted(TextOf(target)) << ", not "
                    << Quoted(typed_on)
                    << " - a user of this PC would see the keys typed next go elsewhere";
    }
  }
  if (!right) return;
  if (!timed) return;
  const double ms = Milliseconds(pressed, last_change);
  std::printf("[ CYCLE    ] %s, %s, %s: clipboard text back %.0f ms after the hotkey\n", test.path,
              test.word->direction, Describe(test.hands), ms);
  (test.select_word ? nuvrel.selection_ms : nuvrel.previous_word_ms).push_back(ms);
}

const Case kCases[] = {
    {"a selection", true, &kLatinTyped, Hands::kAltFirst},
    {"the caret behind the word", false, &kHebrewTyped, Hands::kAltFirst},
    {"a selection", true, &kHebrewTyped, Hands::kShiftFirst},
    {"the caret behind the word", false, &kLatinTyped, Hands::kShiftFirst},
    {"a selection", true, &kLatinTyped, Hands::kRightShift},
    {"the caret behind the word", false, &kHebrewTyped, Hands::kRightShift},
};

// -------------------------------------------------------------------------- the tests

class EndToEnd : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    Nuvrel& nuvrel = TheNuvrel();
    ReportTimes("selection", nuvrel.selection_ms, kSelectionWaits);
    ReportTimes("previous word", nuvrel.previous_word_ms, kPreviousWordWaits);
  }

  void SetUp() override {
    Nuvrel& nuvrel = TheNuvrel();
    if (!nuvrel.not_clean.empty()) GTEST_SKIP() << nuvrel.not_clean;
    if (!nuvrel.not_running.empty()) GTEST_SKIP() << nuvrel.not_running;
  }
};

// A suite of its own, registered first so that it runs first: it starts Nuvrel.
TEST(EndToEndStart, NuvrelStartsAndTakesAltShiftH) {
  Nuvrel& nuvrel = TheNuvrel();
  nuvrel.not_running = "Nuvrel did not start (see EndToEndStart.NuvrelStartsAndTakesAltShiftH)";
  const std::wstring program = OwnFolder() + L"nuvrel.exe";
  std::printf(
      "[ NOTE     ] nuvrel.exe beside this program: SHA-256 %s (the same as its line "
      "in SHA256SUMS when it is the released program)\n",
      Sha256OfFile(program).c_str());

  std::string why;
  const HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, L"NuvrelMutex_v1");
  if (running != nullptr || NuvrelWindow() != nullptr) {
    if (running != nullptr) CloseHandle(running);
    nuvrel.not_clean =
        "this desktop is not clean: Nuvrel is already running; end it (right-click "
        "its icon, choose Exit) and run the checks again";
    GTEST_SKIP() << nuvrel.not_clean;
  }
  if (HotkeyTaken(why)) {
    nuvrel.not_clean = "this desktop is not clean: another program holds Alt+Shift+H (" + why +
                       "), so Nuvrel could not take it";
    GTEST_SKIP() << nuvrel.not_clean;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring command = L"\"" + program + L"\"";
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &nuvrel.process)) {
    nuvrel.process = PROCESS_INFORMATION{};
    FAIL() << "nuvrel.exe does not start, " << LastErrorText()
           << " - a user of this PC would double-click it and see nothing happen";
  }
  // Ready: its window is there, it holds Alt+Shift+H and it waits for messages.
  WaitForInputIdle(nuvrel.process.hProcess, 5000);
  const ULONGLONG deadline = GetTickCount64() + 10000;
  for (;;) {
    nuvrel.window = NuvrelWindow();
    std::string ignored;
    if (nuvrel.window != nullptr && HotkeyTaken(ignored)) break;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(nuvrel.process.hProcess, &code);
    if (code != STILL_ACTIVE)
      FAIL() << "nuvrel.exe ended at start with exit code " << code
             << " - a user of this PC would see it start and vanish";
    if (const HWND box = BoxOf(nuvrel.process.dwProcessId)) {
      WCHAR title[128] = {};
      GetWindowTextW(box, title, 128);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      FAIL() << "nuvrel.exe shows a box at start, titled " << Quoted(title)
             << ", instead of waiting for Alt+Shift+H";
    }
    if (GetTickCount64() > deadline)
      FAIL() << "10 s after its start nuvrel.exe "
             << (nuvrel.window == nullptr ? "has no message window of class \"NuvrelWnd\""
                                          : "does not hold Alt+Shift+H")
             << " - a user of this PC would press Alt+Shift+H and see nothing happen";
    Sleep(20);
  }
  WaitForInputIdle(nuvrel.process.hProcess, 5000);
  nuvrel.not_running.clear();
}

TEST_F(EndToEnd, ConvertsInTheEditControl) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  for (const Case& test : kCases) {
    RunCycle(target, test, TheNuvrel());
    if (IsSkipped()) return;
  }
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether Ctrl+C with nothing selected changes the clipboard in a control: the cycle
// then takes that for the copy and never tries the word before the caret.
bool CopyOfNothingChangesClipboard(const Target& target) {
  SetUpText(target, L"12 akuo", false, 7, 7);
  const Foreground foreground = BringToForeground(target.top);
  if (!foreground.ok) return false;
  const DWORD before = GetClipboardSequenceNumber();
  Key(VK_CONTROL, false);
  Pump(10);
  Key('C', false);
  Pump(10);
  Key('C', true);
  Pump(10);
  Key(VK_CONTROL, true);
  Pump(200);
  return GetClipboardSequenceNumber() != before;
}

TEST_F(EndToEnd, ConvertsInTheRichEditControl) {
  Editor editor;
  ASSERT_TRUE(editor.problem(true).empty()) << editor.problem(true);
  const Target target{editor.frame(), editor.control(true), true};
  SetFocus(target.control);
  // Wine's rich edit control (Wine 8) puts an empty text on the clipboard for Ctrl+C with
  // nothing selected; Windows' leaves the clipboard alone.
  bool caret_path = true;
  if (CopyOfNothingChangesClipboard(target)) {
    if (UnderWine()) {
      caret_path = false;
      std::printf(
          "[ NOTE     ] Wine's rich edit control copies an empty text for Ctrl+C "
          "with nothing selected: the caret behind a word is not tried in it\n");
    } else {
      ADD_FAILURE() << "Ctrl+C with nothing selected changes the clipboard in the rich edit "
                       "control - a user of this PC would press Alt+Shift+H with the caret "
                       "behind a word in WordPad and programs like it and see nothing convert";
    }
  }
  for (const Case& test : kCases) {
    if (!test.select_word && !caret_path) continue;
    RunCycle(target, test, TheNuvrel());
    if (IsSkipped()) return;
  }
}

// Starts one of the kit's helper programs from this folder; `ready` names the event it
// sets when it is in place.
class Helper {
 public:
  Helper(const wchar_t* name, const std::wstring& arguments, const wchar_t* ready) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, ready);
    if (ready_ != nullptr) ResetEvent(ready_);
    const std::wstring program = OwnFolder() + name;
    std::wstring command = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process_)) {
      process_ = PROCESS_INFORMATION{};
      problem_ = Utf8(name) + " does not start, " + LastErrorText();
    } else if (WaitForSingleObject(ready_, 5000) != WAIT_OBJECT_0) {
      problem_ = Utf8(name) + " did not get ready within 5 s";
    }
  }
  ~Helper() {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    if (ready_ != nullptr) CloseHandle(ready_);
  }
  const std::string& problem() const { return problem_; }

 private:
  HANDLE ready_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::string problem_;
};

TEST_F(EndToEnd, ConvertsWhileAnotherProgramHoldsTheClipboardAtTheHotkey) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  // Another program takes the clipboard for 250 ms right before the hotkey, as a
  // clipboard history that has just seen a change does.
  std::unique_ptr<Helper> holder;
  const auto hold = [&holder]() {
    holder = std::make_unique<Helper>(L"clipboard_holder.exe", L"250",
                                      L"Local\\NuvrelContractClipboardHeld");
    if (!holder->problem().empty()) {
      ADD_FAILURE() << holder->problem();
      return false;
    }
    EXPECT_NE(GetOpenClipboardWindow(), nullptr)
        << "clipboard_holder.exe let go of the clipboard before the hotkey";
    return true;
  };
  for (const Case& test :
       {Case{"a selection", true, &kLatinTyped, Hands::kAltFirst},
        Case{"the caret behind the word", false, &kHebrewTyped, Hands::kShiftFirst}}) {
    RunCycle(target, test, TheNuvrel(), hold, 0, false);
    if (IsSkipped()) return;
  }
}

TEST_F(EndToEnd, ConvertsWithAClipboardViewerRunning) {
  Editor editor;
  ASSERT_TRUE(editor.problem(false).empty()) << editor.problem(false);
  const Target target{editor.frame(), editor.control(false), true};
  SetFocus(target.control);
  // The viewer reads every change and holds the clipboard 80 ms each time.
  Helper viewer(L"clipboard_viewer.exe", L"80", L"Local\\NuvrelEndToEndViewerListening");
  ASSERT_TRUE(viewer.problem().empty()) << viewer.problem();
  for (const Case& test :
       {Case{"a selection", true, &kHebrewTyped, Hands::kAltFirst},
        Case{"the caret behind the word", false, &kLatinTyped, Hands::kRightShift}}) {
    RunCycle(target, test, TheNuvrel(), nullptr, 300, false);
    if (IsSkipped()) break;
  }
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, L"Local\\NuvrelEndToEndViewerStop");
  SetEvent(stop);
  CloseHandle(stop);
}

// ------------------------------------------------------------------ the system's Notepad

struct WindowSearch {
  std::vector<HWND> found;
  const char* class_name;
};

std::vector<HWND> TopWindowsOfClass(const char* class_name) {
  WindowSearch search{{}, class_name};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* wanted = reinterpret_cast<WindowSearch*>(context);
        if (ClassOf(window) == wanted->class_name && IsWindowVisible(window))
          wanted->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Notepad's text area: "Edit" in the classic one, "RichEditD2DPT" in the newer one.
HWND TextAreaOf(HWND notepad, std::string& seen) {
  struct Search {
    HWND area;
    std::string* seen;
  } search{nullptr, &seen};
  EnumChildWindows(
      notepad,
      [](HWND child, LPARAM context) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(context);
        const std::string name = ClassOf(child);
        *wanted->seen += (wanted->seen->empty() ? "" : ", ") + name;
        if (name == "Edit" || name == "RichEditD2DPT") {
          wanted->area = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.area;
}

TEST_F(EndToEnd, ConvertsInTheSystemsNotepad) {
  WCHAR folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  std::wstring program = std::wstring(folder) + L"\\notepad.exe";
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GetWindowsDirectoryW(folder, MAX_PATH);
    program = std::wstring(folder) + L"\\notepad.exe";
  }
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this PC has no notepad.exe in the system folders";

  const std::vector<HWND> before = TopWindowsOfClass("Notepad");
  std::wstring command = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << "notepad.exe does not start, " << LastErrorText();
  WaitForInputIdle(process.hProcess, 5000);
  HWND notepad = nullptr;
  for (const ULONGLONG deadline = GetTickCount64() + 10000;
       notepad == nullptr && GetTickCount64() < deadline; Sleep(50)) {
    for (HWND window : TopWindowsOfClass("Notepad"))
      if (std::find(before.begin(), before.end(), window) == before.end()) notepad = window;
  }
  std::string seen;
  const HWND area = notepad != nullptr ? TextAreaOf(notepad, seen) : nullptr;
  DWORD notepad_process = 0;
  if (notepad != nullptr) GetWindowThreadProcessId(notepad, &notepad_process);

  std::string cannot;
  if (notepad == nullptr) {
    cannot =
        "Notepad opened no window of its own within 10 s (the newer Notepad may have "
        "opened a tab in a window that was open already)";
  } else if (area == nullptr) {
    cannot = "Notepad's text area was not found (its windows: " + seen + ")";
  } else if (!SetUpText({notepad, area, false}, L"probe", false, 0, 5)) {
    cannot = "Notepad's text area (" + ClassOf(area) + ") takes no text from another program";
  }
  if (cannot.empty()) {
    std::printf("[ NOTE     ] driving %s (text area of class \"%s\")\n", Utf8(program).c_str(),
                ClassOf(area).c_str());
    const Target target{notepad, area, false};
    for (const Case& test :
         {Case{"a selection", true, &kLatinTyped, Hands::kAltFirst},
          Case{"the caret behind the word", false, &kHebrewTyped, Hands::kShiftFirst}}) {
      RunCycle(target, test, TheNuvrel(), nullptr, 0, false);
      if (IsSkipped()) break;
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(area, EM_SETMODIFY, FALSE, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
  }
  // Closed without saving; ended only when it is the process started here and a
  // question keeps it open.
  if (notepad != nullptr) PostMessageW(notepad, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0 &&
      (notepad_process == 0 || notepad_process == process.dwProcessId))
    TerminateProcess(process.hProcess, 0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!cannot.empty()) GTEST_SKIP() << cannot;
}

TEST_F(EndToEnd, ExitCommandEndsNuvrelWithCodeZeroAndFreesAltShiftH) {
  Nuvrel& nuvrel = TheNuvrel();
  DWORD code = 0;
  std::string why;
  const bool ended = EndThroughExit(nuvrel, code, why);
  nuvrel.not_running = "Nuvrel has been ended";
  ASSERT_TRUE(ended) << why << " - a user of this PC would choose Exit and find it still running";
  EXPECT_EQ(code, 0u) << "nuvrel.exe ended with exit code " << code;
  std::string taken;
  EXPECT_FALSE(HotkeyTaken(taken))
      << "Alt+Shift+H is still taken after Nuvrel ended (" << taken
      << ") - a user of this PC would find the combination unusable for other programs";
}

}  // namespace
