// e2e_helper: a rival hotkey registration, and the windows of other programs: message
// boxes, popup menus, tooltips, Nuvrel's message window, the pointer, and windows of
// our own under a terminal's class.

#include <cstdint>

#include "e2e_helper.h"

namespace e2e {

// ---------------------------------------------------------------- hotkey

constexpr UINT kHotkeyModifiers = MOD_ALT | MOD_SHIFT | MOD_NOREPEAT;
constexpr UINT kHotkeyKey = 0x48;  // 'H'
constexpr int kHotkeyId = 7;

void CmdHotkeyTake(const Args&, Reply& reply) {
  if (g_state.hotkey_held) return;
  if (!RegisterHotKey(nullptr, kHotkeyId, kHotkeyModifiers, kHotkeyKey)) {
    reply.Fail(L"RegisterHotKey failed, error " + Num(GetLastError()));
    return;
  }
  g_state.hotkey_held = true;
  g_state.hotkey_messages = 0;
}

void CmdHotkeyFree(const Args&, Reply&) {
  if (g_state.hotkey_held) UnregisterHotKey(nullptr, kHotkeyId);
  g_state.hotkey_held = false;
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
  reply.Add(L"held", Num(g_state.hotkey_held ? 1 : 0));
  reply.Add(L"count", Num(g_state.hotkey_messages));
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
      std::wstring child_text = TextOf(child);
      if (cls == L"Static" && !child_text.empty()) {
        if (!text.empty()) text += L"\n";
        text += child_text;
      } else if (cls == L"Button") {
        if (!buttons.empty()) buttons += L"|";
        buttons += child_text;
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

// Asks for `window` in the foreground (with the keyboard focus, for a window of this
// thread) for up to a second, until it is there.
void BringToFront(HWND window) {
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != window; ++attempt) {
    SetForegroundWindow(window);
    SetFocus(window);
    Sleep(20);
  }
}

// A window of ours registered under a terminal's class, in the foreground, noting every
// key that reaches it.
std::vector<unsigned> g_terminal_keys;
HWND g_terminal = nullptr;

LRESULT CALLBACK TerminalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
    g_terminal_keys.push_back(static_cast<unsigned>(wParam));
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
  const HINSTANCE module = standins::RegisterWindowClass(classes.back().c_str(), TerminalProc);
  g_terminal =
      CreateWindowExW(0, classes.back().c_str(), L"terminal", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                      100, 400, 300, nullptr, nullptr, module, nullptr);
  if (g_terminal == nullptr) {
    reply.Fail(L"CreateWindowExW failed");
    return;
  }
  BringToFront(g_terminal);
  g_terminal_keys.clear();
  reply.Add(L"foreground", Num(GetForegroundWindow() == g_terminal ? 1 : 0));
  reply.Add(L"class", ClassOf(GetForegroundWindow()));
}

// termkeys: the virtual-key codes that reached the window, and whether it is in front.
void CmdTermKeys(const Args&, Reply& reply) {
  std::wstring keys;
  for (unsigned key : g_terminal_keys) {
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
  BringToFront(window);
  reply.Add(L"foreground", Num(GetForegroundWindow() == window ? 1 : 0));
  reply.Add(L"class", ClassOf(GetForegroundWindow()));
}

}  // namespace e2e
