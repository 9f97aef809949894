// What the resident shell relies on of the platform's windows, messages, hotkeys,
// mutexes and notification area: held against the simulation on the host and against
// the real API under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "contract/contract_support.h"
#include "platform/windows_api.h"

namespace {

constexpr WCHAR kClassName[] = NUVREL_TEXT("NuvrelContractWnd");
// Works out as 0x1 | 0x4 | 0x4000 = 0x4005, the value the table of constants below checks.
constexpr UINT kAltShiftNoRepeat = MOD_ALT | MOD_SHIFT | MOD_NOREPEAT;
// Leaves MOD_NOREPEAT out, so the hotkey test can add it and show that the combination still
// counts as the same one.
constexpr UINT kTestCombo = MOD_CONTROL | MOD_ALT | MOD_SHIFT;
constexpr UINT kKeyF9 = 0x78;

// One log for every window of this class, and it outlives each test. A test clears it just before
// the step it watches, or messages from creation and from earlier tests would be found too.
std::vector<UINT>& Log() {
  static std::vector<UINT> log;
  return log;
}

// The message is logged before its default handling, so messages sent from inside that handling
// come after it: WM_CLOSE first, then WM_DESTROY. The default result must be passed on, since a
// zero answer to WM_NCCREATE would make the creation fail.
LRESULT CALLBACK LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(message);
  return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window: it is never shown and gets no broadcasts, so stray desktop messages stay
// out of the log. The caller destroys it.
HWND NewMessageWindow() {
  return contract::NewTestWindow(kClassName, LoggingProc, NUVREL_TEXT("contract"), 0, HWND_MESSAGE);
}

// Index of the first occurrence, or -1 when the message never came. With a log of {WM_NCCREATE,
// WM_CREATE}, WM_CREATE gives 1 and WM_DESTROY gives -1.
std::ptrdiff_t PositionIn(const std::vector<UINT>& log, UINT message) {
  const auto found = std::find(log.begin(), log.end(), message);
  return found == log.end() ? -1 : found - log.begin();
}

TEST(ShellContract, RecordsAndConstantsHaveThePlatformsValues) {
  // The layout of a 64-bit build with 2-byte WCHARs. hWnd sits at 8 because 4 bytes of padding
  // follow cbSize; szInfo holds 256 characters, so 304 + 512 = 816 is where uTimeout starts.
  EXPECT_EQ(sizeof(NOTIFYICONDATAW), 976u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, hWnd), 8u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, hIcon), 32u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, szTip), 40u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, szInfo), 304u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, uTimeout), 816u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, szInfoTitle), 820u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, dwInfoFlags), 948u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, guidItem), 952u);
  EXPECT_EQ(offsetof(NOTIFYICONDATAW, hBalloonIcon), 968u);
  EXPECT_EQ(sizeof(INPUT), 40u);
  EXPECT_EQ(sizeof(MSG), 48u);

  // Both values are widened to one unsigned type, so signed and unsigned constants compare alike;
  // the name tells which row failed.
  struct Constant {
    const char* name;
    unsigned long long value;
    unsigned long long expected;
  };
  const Constant constants[] = {
      {"WM_APP + 1", WM_APP + 1, 0x8001},
      {"WM_CREATE", WM_CREATE, 0x1},
      {"WM_DESTROY", WM_DESTROY, 0x2},
      {"WM_CLOSE", WM_CLOSE, 0x10},
      {"WM_QUIT", WM_QUIT, 0x12},
      {"WM_COMMAND", WM_COMMAND, 0x111},
      {"WM_HOTKEY", WM_HOTKEY, 0x312},
      {"WM_RBUTTONUP", WM_RBUTTONUP, 0x205},
      {"MOD_ALT | MOD_SHIFT | MOD_NOREPEAT", kAltShiftNoRepeat, 0x4005},
      {"NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO", NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO,
       0x17},
      {"NIIF_INFO", NIIF_INFO, 1},
      {"NIM_ADD", NIM_ADD, 0},
      {"NIM_DELETE", NIM_DELETE, 2},
      {"MF_STRING", MF_STRING, 0},
      {"TPM_RIGHTBUTTON", TPM_RIGHTBUTTON, 2},
      {"MB_ICONWARNING", MB_ICONWARNING, 0x30},
      {"MB_ICONINFORMATION", MB_ICONINFORMATION, 0x40},
      {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS, 183},
  };
  for (const Constant& constant : constants)
    EXPECT_EQ(constant.value, constant.expected) << constant.name;
}

TEST(ShellContract, CreationAndDestructionReachTheProcedureInsideTheCalls) {
  Log().clear();
  HWND window = NewMessageWindow();
  ASSERT_NE(window, nullptr);
  // A copy, because the shared log is cleared before the destruction below.
  const std::vector<UINT> created = Log();
  // Must hold before the order is compared: if WM_NCCREATE were absent, its -1 would let any
  // position of WM_CREATE pass as later.
  ASSERT_GE(PositionIn(created, WM_NCCREATE), 0);
  EXPECT_GT(PositionIn(created, WM_CREATE), PositionIn(created, WM_NCCREATE));

  Log().clear();
  EXPECT_TRUE(DestroyWindow(window));
  const std::vector<UINT> destroyed = Log();
  ASSERT_GE(PositionIn(destroyed, WM_DESTROY), 0);
  EXPECT_GT(PositionIn(destroyed, WM_NCDESTROY), PositionIn(destroyed, WM_DESTROY));
  EXPECT_FALSE(IsWindow(window));
}

TEST(ShellContract, DefaultHandlingOfCloseDestroysTheWindow) {
  HWND window = NewMessageWindow();
  ASSERT_NE(window, nullptr);
  Log().clear();
  // A send to a window of the same thread calls its procedure directly, so the whole destruction
  // is over and logged when this returns. The test therefore has no window left to destroy.
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_GE(PositionIn(Log(), WM_DESTROY), 0);
  EXPECT_FALSE(IsWindow(window));
}

TEST(ShellContract, PostedMessagesComeFirstThenQuitEndsGetMessage) {
  HWND window = NewMessageWindow();
  ASSERT_NE(window, nullptr);
  // Asked for before the post on purpose: WM_QUIT is handed out only once no posted message is
  // waiting, so the later post still arrives first.
  PostQuitMessage(9);
  EXPECT_TRUE(PostMessageW(window, WM_USER + 7, 1, 2));

  MSG message{};
  // Greater than 0 rather than nonzero, since GetMessageW returns -1 on an error.
  EXPECT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.message, WM_USER + 7);
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_EQ(message.lParam, 2);
  Log().clear();
  DispatchMessageW(&message);
  EXPECT_EQ(Log(), std::vector<UINT>{WM_USER + 7});

  // Also takes the quit off this thread, so a later test's message loop does not end on it. The
  // exit code 9 arrives in wParam.
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 9u);
  DestroyWindow(window);
}

TEST(ShellContract, HotkeyCombinationIsHeldUntilGivenBack) {
  HWND first = NewMessageWindow();
  HWND second = NewMessageWindow();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  // The shell's own combination is free on a desktop where nobody holds it. Where it is
  // taken (Nuvrel itself may be running there), the desktop is not clean: that step is
  // skipped, and the rest holds the platform to the same contract with another one.
  SetLastError(0);
  if (RegisterHotKey(first, 1, kAltShiftNoRepeat, 'H')) {
    EXPECT_TRUE(UnregisterHotKey(first, 1)) << contract::LastErrorText();
  } else if (GetLastError() == static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED)) {
    std::printf(
        "[ NOTE     ] this desktop is not clean: another program (Nuvrel itself?) holds "
        "Alt+Shift+H, so registering it was not checked\n");
    // Puts the skipped step into the test report as well; the test itself goes on and can still
    // pass.
    RecordProperty("not_clean", "Alt+Shift+H is held by another program");
  } else {
    ADD_FAILURE() << "RegisterHotKey(Alt+Shift+H) failed, " << contract::LastErrorText();
  }

  // Fatal on failure, because every later step rests on the first window holding this combination.
  ASSERT_TRUE(RegisterHotKey(first, 1, kTestCombo, kKeyF9))
      << "Ctrl+Alt+Shift+F9 could not be registered, " << contract::LastErrorText();
  SetLastError(0);
  // The identifier 1 is free in the second window, so the refusal can only come from the
  // combination.
  EXPECT_FALSE(RegisterHotKey(second, 1, kTestCombo, kKeyF9));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
  // MOD_NOREPEAT is no part of the combination.
  EXPECT_FALSE(RegisterHotKey(second, 2, kTestCombo | MOD_NOREPEAT, kKeyF9));

  EXPECT_TRUE(UnregisterHotKey(first, 1));
  EXPECT_FALSE(UnregisterHotKey(first, 1));  // not registered any more: fails quietly
  EXPECT_TRUE(RegisterHotKey(second, 1, kTestCombo | MOD_NOREPEAT, kKeyF9));

  // A destroyed window's registrations go with it.
  DestroyWindow(second);
  EXPECT_TRUE(RegisterHotKey(first, 3, kTestCombo, kKeyF9));
  EXPECT_TRUE(UnregisterHotKey(first, 3));
  DestroyWindow(first);
}

TEST(ShellContract, NamedMutexReportsWhetherTheNameExisted) {
  constexpr WCHAR kName[] = NUVREL_TEXT("NuvrelContractMutex");
  // A marker value: finding 0 afterwards proves that CreateMutexW itself resets the last error for
  // a new name, so a caller need not clear it first.
  SetLastError(12345);
  HANDLE first = CreateMutexW(nullptr, TRUE, kName);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), 0u);

  SetLastError(12345);
  // An existing name still yields a valid handle, so only the last error tells the second caller
  // from the first.
  HANDLE second = CreateMutexW(nullptr, TRUE, kName);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  // The name lasts while any handle to it is open.
  EXPECT_TRUE(CloseHandle(first));
  // The second handle alone keeps the name alive here.
  HANDLE third = CreateMutexW(nullptr, FALSE, kName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(third));

  SetLastError(12345);
  // All three handles are closed, so the name is new again; one left open would give 183 instead
  // of 0.
  HANDLE again = CreateMutexW(nullptr, TRUE, kName);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(CloseHandle(again));
}

// What the program's start relies on to keep the search for libraries to the system
// folder: kernel32's SetDefaultDllDirectories looked up by name (a function kernel32
// lacks, as a Windows 7 without its update lacks that one, is null), taking the system
// folder alone, and SetDllDirectoryW taking the current folder out. This process's search
// is given back afterwards as nearly as the platform allows (the default folders).
TEST(ShellContract, LibrarySearchIsRestrictedToTheSystemFolder) {
  const HMODULE kernel32 = GetModuleHandleW(NUVREL_TEXT("kernel32.dll"));
  ASSERT_NE(kernel32, nullptr) << contract::LastErrorText();
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel32, "NuvrelNoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  const FARPROC found = GetProcAddress(kernel32, "SetDefaultDllDirectories");
  if (found == nullptr) {
    std::printf(
        "[ NOTE     ] kernel32 has no SetDefaultDllDirectories (a Windows 7 without its "
        "update KB2533623): Nuvrel only takes the current folder out of the search here\n");
    RecordProperty("no_default_dll_directories", "kernel32 lacks SetDefaultDllDirectories");
  } else {
    // The step through void (*)() keeps GCC from warning about a cast between unlike function
    // types.
    const auto set_default_directories =
        reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(found));
    SetLastError(0);
    EXPECT_FALSE(set_default_directories(0)) << "no folder at all is refused";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        << "SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), " << contract::LastErrorText();
    // The restriction holds for the whole process, so it is widened again before other tests load
    // libraries.
    EXPECT_TRUE(set_default_directories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
        << contract::LastErrorText();
  }
  EXPECT_TRUE(SetDllDirectoryW(NUVREL_TEXT(""))) << contract::LastErrorText();
  // Null restores the standard search order.
  EXPECT_TRUE(SetDllDirectoryW(nullptr)) << contract::LastErrorText();
}

TEST(ShellContract, TrayIconIsAddedOnceAndDeletedByWindowAndIdentifier) {
  HWND window = NewMessageWindow();
  ASSERT_NE(window, nullptr);
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  EXPECT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), icon);  // the one shared stock icon

  NOTIFYICONDATAW record{};
  record.cbSize = sizeof record;
  record.hWnd = window;
  record.uID = 1;
  // Only the fields named by these flags are read; the tip stays empty and unused.
  record.uFlags = NIF_MESSAGE | NIF_ICON;
  record.uCallbackMessage = WM_APP + 1;
  record.hIcon = icon;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &record));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &record));

  // Same window, other identifier: the refused delete must leave icon 1 in place, which the next
  // delete proves by succeeding.
  NOTIFYICONDATAW other = record;
  other.uID = 2;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &other));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &record));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &record));
  DestroyWindow(window);
}

}  // namespace
