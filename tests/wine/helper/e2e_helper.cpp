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
//
// The agent itself lives here; its commands are in e2e_notepad.cpp, e2e_clipboard.cpp,
// e2e_windows.cpp and e2e_slow_editor.cpp, its text and window helpers in e2e_text.cpp.

#include "e2e_helper.h"

#include <cstdlib>

namespace e2e {

// ---------------------------------------------------------------- agent state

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
double g_h_key_down = -1;
std::vector<WatchedKey> g_watched_keys;
std::vector<double> g_clipboard_updates;
HWND g_key_watcher = nullptr;

// Every key event and every clipboard change (WM_CLIPBOARDUPDATE, which asks nothing of
// the clipboard) is noted too, for the time each step of a cycle takes.
LRESULT CALLBACK KeyWatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INPUT) {
    const double now = NowMs();
    RAWINPUT input = {};
    UINT size = sizeof(input);
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &input, &size,
                        sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
        input.header.dwType == RIM_TYPEKEYBOARD) {
      const bool up = (input.data.keyboard.Flags & RI_KEY_BREAK) != 0;
      if (g_watched_keys.size() < 4096)
        g_watched_keys.push_back({now, input.data.keyboard.VKey, up});
      if (g_h_key_down < 0 && input.data.keyboard.VKey == 0x48 && !up) g_h_key_down = now;
    }
  }
  if (message == WM_CLIPBOARDUPDATE && g_clipboard_updates.size() < 4096)
    g_clipboard_updates.push_back(NowMs());
  return DefWindowProcW(window, message, wParam, lParam);
}

constexpr USHORT kGenericDesktopPage = 1;
constexpr USHORT kKeyboardUsage = 6;

bool ArmKeyDownWatch() {
  if (!g_key_watcher) {
    const HINSTANCE module = standins::RegisterWindowClass(L"E2EKeyWatcher", KeyWatcherProc);
    g_key_watcher = CreateWindowExW(0, L"E2EKeyWatcher", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    module, nullptr);
    if (!g_key_watcher) return false;
  }
  g_h_key_down = -1;
  g_watched_keys.clear();
  g_clipboard_updates.clear();
  AddClipboardFormatListener(g_key_watcher);
  RAWINPUTDEVICE device = {kGenericDesktopPage, kKeyboardUsage, RIDEV_INPUTSINK, g_key_watcher};
  return RegisterRawInputDevices(&device, 1, sizeof(device)) != FALSE;
}

void DisarmKeyDownWatch() {
  RAWINPUTDEVICE device = {kGenericDesktopPage, kKeyboardUsage, RIDEV_REMOVE, nullptr};
  RegisterRawInputDevices(&device, 1, sizeof(device));
  RemoveClipboardFormatListener(g_key_watcher);
}

void AddWatchedSteps(double start, Reply& reply) {
  std::wstring keys;
  wchar_t entry[48];
  for (const WatchedKey& key : g_watched_keys) {
    swprintf(entry, 48, L"%s%X%c%.1f", keys.empty() ? L"" : L",", key.vk, key.up ? L'u' : L'd',
             key.at - start);
    keys += entry;
  }
  std::wstring updates;
  for (const double at : g_clipboard_updates) {
    swprintf(entry, 48, L"%s%.1f", updates.empty() ? L"" : L",", at - start);
    updates += entry;
  }
  reply.Add(L"keys", keys);
  reply.Add(L"updates", updates);
}

// copywatch MS: notes the clipboard's changes for MS milliseconds (a copy sent meanwhile,
// or, with `wordpad`, wordpad's own WM_COPY of its whole text), for how far apart the
// openings of one copy are.
void CmdCopyWatch(const Args& args, Reply& reply) {
  const double span = args.size() > 1 ? wcstod(args[1].c_str(), nullptr) : 500;
  if (!ArmKeyDownWatch()) {
    reply.Fail(L"RegisterRawInputDevices failed, error " + Num(GetLastError()));
    return;
  }
  const double start = NowMs();
  if (args.size() > 2 && args[2] == L"wordpad") CmdWordpadCopy(args, reply);
  timeBeginPeriod(1);
  while (NowMs() - start < span) {
    PumpMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  timeEndPeriod(1);
  DisarmKeyDownWatch();
  AddWatchedSteps(start, reply);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_HOTKEY && msg.hwnd == nullptr) {
      ++g_state.hotkey_messages;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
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
      {L"copywatch", CmdCopyWatch},
      {L"viewerstart", CmdViewerStart},
      {L"viewerlog", CmdViewerLog},
      {L"viewerstop", CmdViewerStop},
      {L"termwindow", CmdTermWindow},
      {L"termkeys", CmdTermKeys},
      {L"termclose", CmdTermClose},
      {L"frontclass", CmdFrontClass},
      {L"lineeditor", CmdLineEditor},
      {L"lineget", CmdLineGet},
      {L"lineclose", CmdLineClose},
      {L"gridopen", CmdGridOpen},
      {L"gridget", CmdGridGet},
      {L"gridoffice", CmdGridOffice},
      {L"gridformats", CmdGridFormats},
      {L"gridclose", CmdGridClose},
      {L"slowopen", CmdSlowOpen},
      {L"slowset", CmdSlowSet},
      {L"slowget", CmdSlowGet},
      {L"slowlog", CmdSlowLog},
      {L"slowclose", CmdSlowClose},
      {L"frontafter", CmdFrontAfter},
      {L"frontkeys", CmdFrontKeys},
      {L"frontseen", CmdFrontSeen},
      {L"keylogstart", CmdKeyLogStart},
      {L"keylog", CmdKeyLog},
      {L"clipplace", CmdClipPlace},
      {L"clipdigest", CmdClipDigest},
      {L"cliprtf", CmdClipRtf},
      {L"wordpad", CmdWordpad},
      {L"wordpaste", CmdWordpadPaste},
      {L"wordcopy", CmdWordpadCopy},
      {L"lateeditor", CmdLateEditor},
      {L"lateget", CmdLateGet},
      {L"lateclose", CmdLateClose},
      {L"latelog", CmdLateLog},
      {L"latecopyeditor", cmd_late_copy_editor},
      {L"latecopyget", cmd_late_copy_get},
      {L"latecopyclose", cmd_late_copy_close},
      {L"limit", cmd_limit},
      {L"scite", CmdScite},
      {L"scitesettext", CmdSciteSetText},
      {L"sciteget", CmdSciteGet},
      {L"scitewatch", CmdSciteWatch},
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
    ServiceFrontTaker();
    std::wstring request = folder + L"\\" + Num(next) + L".req";
    std::string bytes;
    if (GetFileAttributesW(request.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReadWholeFile(request, bytes)) {
      DeleteFileW(request.c_str());
      Reply reply;
      bool go_on = Execute(ParseRequest(bytes), reply);
      WriteAnswer(folder + L"\\" + Num(next) + L".resp", Render(reply));
      ++next;
      if (!go_on) break;
      continue;
    }
    ServiceFrontTaker();
    DWORD hold_due = ServiceTimedHold();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, hold_due > 0 && hold_due < 5 ? hold_due : 5,
                              QS_ALLINPUT);
    PumpMessages();
  }
  EndTimedHold();
  LetGoOfClipboard();
  Reply unused;
  CmdHotkeyFree({}, unused);
  CmdSlowClose({}, unused);
  end_late_copier();
  return 0;
}

}  // namespace e2e

using namespace e2e;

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
