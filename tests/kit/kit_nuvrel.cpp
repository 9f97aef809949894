// The Nuvrel that the kit's tests start: its file, its window and hotkey, its boxes, its
// end through the Exit command, and the cycle times it showed.
#include "kit/kit_support.h"

// clang-format off
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdio>

#include "contract/contract_support.h"

namespace kit {

using contract::ErrorText;
using contract::LastErrorText;

namespace {

constexpr UINT kExitCommand = 1001;  // the tray menu's Exit
// With no window given, the id belongs to this thread, and it is in use only between the two calls
// in HotkeyTaken.
constexpr UINT kProbeHotkeyId = 0x7E57;

}  // namespace

std::wstring OwnFolder() {
  WCHAR path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring folder(path, length);
  // The trailing separator is kept, so a file name can be appended directly: C:\kit\tests.exe
  // gives C:\kit\.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::string Sha256OfFile(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot be read, " + LastErrorText() + ")";
  // Stands as the answer until a digest is complete; a failure at any BCrypt step before that
  // leaves this sentence in place.
  std::string hex = "(no SHA-256: BCrypt failed)";
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The hash is created only if the provider opened. Both handles start null, so the clean-up
  // below closes just what was obtained.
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
        // Two digits and the terminator. The zero padding matters: byte 10 must give "0a", or the
        // text would be shorter than 64 characters.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
      }
    }
  }
  // The hash goes before the provider it was created from.
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  return hex;
}

bool HotkeyTaken(std::string& why) {
  SetLastError(0);
  if (RegisterHotKey(nullptr, kProbeHotkeyId, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'H')) {
    // Given back at once; a probe that kept the combination would itself stop Nuvrel from taking
    // it.
    UnregisterHotKey(nullptr, kProbeHotkeyId);
    return false;
  }
  // Any refusal counts as taken, and `why` carries the system's reason; it is left untouched when
  // the hotkey is free.
  why = ErrorText(GetLastError());
  return true;
}

// A message-only window is not among the top-level windows, so it has to be searched for under
// HWND_MESSAGE. The match is by class alone, whatever the process.
HWND NuvrelWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"NuvrelWnd", nullptr); }

namespace {

// Carried through EnumWindows as its LPARAM, because a callback lambda can capture nothing:
// `process` goes in, `box` comes out.
struct BoxSearch {
  DWORD process;
  HWND box;
};

}  // namespace

HWND BoxOf(DWORD process) {
  BoxSearch search{process, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* found = reinterpret_cast<BoxSearch*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // "#32770" is the system's class for dialog boxes, message boxes included. Returning FALSE
        // ends the enumeration at the first match.
        if (owner == found->process && ClassOf(window) == "#32770" && IsWindowVisible(window)) {
          found->box = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.box;
}

Nuvrel& TheNuvrel() {
  // Made on the first call and kept until the program ends, so separate tests share the same
  // process and timings.
  static Nuvrel nuvrel;
  return nuvrel;
}

void StartNuvrel(const std::wstring& program, Nuvrel& nuvrel) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write into its command line, hence a string of our own; the quotes keep a
  // path with spaces as one argument.
  std::wstring command = L"\"" + program + L"\"";
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &nuvrel.process)) {
    // Cleared so that EndThroughExit sees a null process and reports that nothing was started.
    // FAIL then returns from this function only, so a caller has to check for the failure itself.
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
    // The window alone is not enough, as the hotkey may be registered after it; both must hold in
    // the same pass.
    if (nuvrel.window != nullptr && HotkeyTaken(ignored)) break;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(nuvrel.process.hProcess, &code);
    if (code != STILL_ACTIVE)
      FAIL() << "nuvrel.exe ended at start with exit code " << code
             << " - a user of this PC would see it start and vanish";
    // The title is read before OK is posted, as the box may close at once. Posting does not wait
    // for the box to react.
    if (const HWND box = BoxOf(nuvrel.process.dwProcessId)) {
      WCHAR title[128] = {};
      GetWindowTextW(box, title, 128);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      FAIL() << "nuvrel.exe shows a box at start, titled " << Quoted(title)
             << ", instead of waiting for Alt+Shift+H";
    }
    // Tested last, so the final pass still looks for success, an early exit and a box before
    // giving up.
    if (GetTickCount64() > deadline)
      FAIL() << "10 s after its start nuvrel.exe "
             << (nuvrel.window == nullptr ? "has no message window of class \"NuvrelWnd\""
                                          : "does not hold Alt+Shift+H")
             << " - a user of this PC would press Alt+Shift+H and see nothing happen";
    Sleep(20);
  }
  WaitForInputIdle(nuvrel.process.hProcess, 5000);
}

bool EndThroughExit(Nuvrel& nuvrel, DWORD& exit_code, std::string& why) {
  if (nuvrel.process.hProcess == nullptr) {
    why = "Nuvrel was not started";
    return false;
  }
  // Posted, not sent: the call returns at once, and the wait below sets the 5 s limit.
  if (!PostMessageW(nuvrel.window, WM_COMMAND, MAKEWPARAM(kExitCommand, 0), 0)) {
    why = "its window takes no message, " + LastErrorText();
  } else if (WaitForSingleObject(nuvrel.process.hProcess, 5000) != WAIT_OBJECT_0) {
    why = "it was still running 5 s after its Exit command";
  }
  // The process itself is asked again, so one that ended just after the limit, or before the
  // message could be posted, still counts as ended and is not terminated.
  const bool ended = WaitForSingleObject(nuvrel.process.hProcess, 0) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(nuvrel.process.hProcess, 1);
  GetExitCodeProcess(nuvrel.process.hProcess, &exit_code);
  CloseHandle(nuvrel.process.hProcess);
  CloseHandle(nuvrel.process.hThread);
  // The handles are closed now; clearing them makes a second call answer "Nuvrel was not started"
  // instead of using them again.
  nuvrel.process = PROCESS_INFORMATION{};
  nuvrel.window = nullptr;
  return ended;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// middle two: 10, 20, 30, 40 gives index 2, which is 30.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void ReportTimes(const char* path, const std::vector<double>& times, DWORD waits) {
  // Without this, the smallest and largest below would be read from an empty range.
  if (times.empty()) return;
  char line[256];
  std::snprintf(line, sizeof line,
                "%s: hotkey to the user's clipboard text back %.0f ms (median of %zu; %.0f to "
                "%.0f), its waits' bound %lu ms",
                path, Median(times), times.size(), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), static_cast<unsigned long>(waits));
  std::printf("[ TIMES    ] %s\n", line);
  // Adds the line to the test's XML report. `waits` also chooses the property's name: 340 gives
  // "cycle_selection", any other value "cycle_previous_word".
  testing::Test::RecordProperty(
      std::string("cycle_") + (waits == kSelectionWaits ? "selection" : "previous_word"), line);
}

}  // namespace kit
