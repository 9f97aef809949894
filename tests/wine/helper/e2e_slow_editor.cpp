// e2e_helper: a slow editor, and a window that takes the front during a cycle.
//
// The slow editor is a top-level window with the stand-ins' slow Edit control, on a thread
// of its own with its own message loop (so that the agent goes on answering while the
// control sleeps in its copy or its paste).
//
// The window that takes the front is one of the agent's own, opened and brought to the
// front a set time after the H key goes down (seen through the agent's raw-input watch);
// it notes every key that reaches it.

#include <atomic>
#include <cstdint>

#include "e2e_helper.h"

namespace e2e {

// ---------------------------------------------------------------- the slow editor

namespace {

struct SlowEditor {
  HANDLE thread = nullptr;
  HANDLE ready = nullptr;
  std::atomic<HWND> main{nullptr};
  std::atomic<HWND> edit{nullptr};
};

SlowEditor g_slow;

LRESULT CALLBACK SlowMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NULL:
      standins::NoteStep(standins::SlowEditingSteps(), L'N');
      return 0;
    case WM_SETFOCUS:
      // The keys go to the text, as in any editor.
      if (HWND edit = g_slow.edit) SetFocus(edit);
      return 0;
    case WM_SIZE:
      if (HWND edit = g_slow.edit) MoveWindow(edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

DWORD WINAPI SlowEditorThread(LPVOID) {
  const HINSTANCE module = standins::RegisterWindowClass(
      L"E2ESlowEditor", SlowMainProc, LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM)));
  HWND main = CreateWindowExW(0, L"E2ESlowEditor", L"slow editor", WS_OVERLAPPEDWINDOW, 60, 60, 500,
                              300, nullptr, nullptr, module, nullptr);
  HWND edit =
      main ? CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL,
                             0, 0, 480, 260, main, nullptr, module, nullptr)
           : nullptr;
  if (edit) standins::StartSlowEditing(edit);
  g_slow.edit = edit;
  g_slow.main = main;
  if (main) ShowWindow(main, SW_SHOW);
  SetEvent(g_slow.ready);
  if (!main || !edit) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);  // the Edit control acts on Ctrl+C and Ctrl+V as characters
    DispatchMessageW(&msg);
  }
  standins::StopSlowEditing();
  return 0;
}

void CloseSlowEditor() {
  if (g_slow.thread == nullptr) return;
  if (HWND main = g_slow.main) PostMessageW(main, WM_CLOSE, 0, 0);
  WaitForSingleObject(g_slow.thread, 10000);
  CloseHandle(g_slow.thread);
  CloseHandle(g_slow.ready);
  g_slow.thread = nullptr;
  g_slow.ready = nullptr;
  g_slow.main = nullptr;
  g_slow.edit = nullptr;
}

// Asks for `window` in the foreground for up to a second, until it is there.
bool BringSlowEditorToFront(HWND window) {
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != window; ++attempt) {
    SetForegroundWindow(window);
    Sleep(20);
  }
  return GetForegroundWindow() == window;
}

}  // namespace

// slowopen COPY_MS PASTE_MS: opens the slow editor (once) with these delays and brings it
// to the front.
void CmdSlowOpen(const Args& args, Reply& reply) {
  if (args.size() < 3) {
    reply.Fail(L"slowopen COPY_MS PASTE_MS");
    return;
  }
  standins::SetSlowness(static_cast<DWORD>(wcstoul(args[1].c_str(), nullptr, 10)),
                        static_cast<DWORD>(wcstoul(args[2].c_str(), nullptr, 10)));
  if (g_slow.thread == nullptr) {
    g_slow.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_slow.thread = CreateThread(nullptr, 0, SlowEditorThread, nullptr, 0, nullptr);
    if (g_slow.thread == nullptr || WaitForSingleObject(g_slow.ready, 10000) != WAIT_OBJECT_0 ||
        g_slow.main == nullptr) {
      reply.Fail(L"the slow editor did not come up, error " + Num(GetLastError()));
      CloseSlowEditor();
      return;
    }
  }
  reply.Add(L"main", Hwnd(g_slow.main));
  reply.Add(L"foreground", Num(BringSlowEditorToFront(g_slow.main) ? 1 : 0));
}

// slowset TEXT START END: the slow editor's text and selection, and the front for it.
void CmdSlowSet(const Args& args, Reply& reply) {
  HWND edit = g_slow.edit;
  if (edit == nullptr || args.size() < 4) {
    reply.Fail(edit == nullptr ? L"no slow editor" : L"slowset TEXT START END");
    return;
  }
  DWORD_PTR result = 0;
  SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[1].c_str()),
                      SMTO_ABORTIFHUNG, 5000, &result);
  SendMessageTimeoutW(edit, EM_SETSEL, wcstoul(args[2].c_str(), nullptr, 10),
                      static_cast<LPARAM>(wcstol(args[3].c_str(), nullptr, 10)), SMTO_ABORTIFHUNG,
                      5000, &result);
  reply.Add(L"foreground", Num(BringSlowEditorToFront(g_slow.main) ? 1 : 0));
  standins::RestartSteps(standins::SlowEditingSteps());
}

// slowlog: the slow editor's steps since the last slowset (as StepsText gives them).
void CmdSlowLog(const Args&, Reply& reply) {
  reply.Add(L"events", standins::StepsText(standins::SlowEditingSteps()));
}

// slowget: the slow editor's text (read once its thread answers, within 3 s).
void CmdSlowGet(const Args&, Reply& reply) {
  HWND edit = g_slow.edit;
  if (edit == nullptr) {
    reply.Fail(L"no slow editor");
    return;
  }
  reply.Add(L"text", TextOf(edit));
}

void CmdSlowClose(const Args&, Reply&) { CloseSlowEditor(); }

// ---------------------------------------------------------------- a window taking the front

namespace {

struct FrontTaker {
  bool armed = false;
  double delay = 0;
  double armed_at = 0;
  HWND window = nullptr;
  double took_front_at = -1;  // after the H key, in ms
  std::vector<unsigned> keys;
  // Typed through SendInput, as an on-screen keyboard types, once the window is seen in
  // front, and when (after the H key, in ms; -1: not typed).
  std::vector<WORD> to_type;
  double typed_at = -1;
};

FrontTaker g_taker;

// How long an armed taker waits for the H key before it gives up.
constexpr double kTakerLimit = 10000;

LRESULT CALLBACK TakerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
    g_taker.keys.push_back(static_cast<unsigned>(wParam));
  return DefWindowProcW(window, message, wParam, lParam);
}

// Each key pressed and let go, with its scan code, in one batch.
void TypeKeys(const std::vector<WORD>& keys) {
  std::vector<INPUT> events;
  for (const WORD key : keys) {
    for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT event{};
      event.type = INPUT_KEYBOARD;
      event.ki.wVk = key;
      event.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
      event.ki.dwFlags = up;
      events.push_back(event);
    }
  }
  if (!events.empty()) SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
}

}  // namespace

// frontafter DELAY_MS [VK...]: once the H key goes down, a window of ours takes the front
// DELAY_MS later; once it is seen there, the keys VK (hexadecimal) are typed at once.
void CmdFrontAfter(const Args& args, Reply& reply) {
  if (args.size() < 2) {
    reply.Fail(L"frontafter DELAY_MS [VK...]");
    return;
  }
  if (!ArmKeyDownWatch()) {
    reply.Fail(L"RegisterRawInputDevices failed, error " + Num(GetLastError()));
    return;
  }
  if (g_taker.window != nullptr) DestroyWindow(g_taker.window);
  g_taker = FrontTaker{};
  g_taker.armed = true;
  g_taker.delay = wcstod(args[1].c_str(), nullptr);
  for (std::size_t i = 2; i < args.size(); ++i)
    g_taker.to_type.push_back(static_cast<WORD>(wcstoul(args[i].c_str(), nullptr, 16)));
  g_taker.armed_at = NowMs();
}

DWORD ServiceFrontTaker() {
  if (!g_taker.armed) return 0;
  const double now = NowMs();
  if (g_h_key_down < 0) {
    if (now - g_taker.armed_at < kTakerLimit) return 5;
    g_taker.armed = false;
    DisarmKeyDownWatch();
    return 0;
  }
  const double due = g_h_key_down + g_taker.delay;
  if (now < due) return static_cast<DWORD>(due - now) + 1;
  g_taker.armed = false;
  DisarmKeyDownWatch();
  const HINSTANCE module = standins::RegisterWindowClass(L"E2EFrontTaker", TakerProc);
  g_taker.window =
      CreateWindowExW(0, L"E2EFrontTaker", L"a chat window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300,
                      200, 300, 200, nullptr, nullptr, module, nullptr);
  if (g_taker.window == nullptr) return 0;
  for (int attempt = 0; attempt < 50 && GetForegroundWindow() != g_taker.window; ++attempt) {
    SetForegroundWindow(g_taker.window);
    SetFocus(g_taker.window);
    if (GetForegroundWindow() == g_taker.window) break;
    Sleep(5);
  }
  if (GetForegroundWindow() != g_taker.window) return 0;
  g_taker.took_front_at = NowMs() - g_h_key_down;
  if (!g_taker.to_type.empty()) {
    TypeKeys(g_taker.to_type);
    g_taker.typed_at = NowMs() - g_h_key_down;
  }
  return 0;
}

namespace {

// When the window took the front (ms after the H key; -1: it did not), the keys that
// reached it, and whether it is in front now.
void AddFrontTaken(Reply& reply) {
  PumpMessages();
  std::wstring keys;
  for (unsigned key : g_taker.keys) {
    if (!keys.empty()) keys += L",";
    keys += Num(key);
  }
  reply.Add(L"tookfront", std::to_wstring(g_taker.took_front_at));
  reply.Add(L"typed", std::to_wstring(g_taker.typed_at));
  reply.Add(L"keys", keys);
  reply.Add(L"foreground",
            Num(g_taker.window != nullptr && GetForegroundWindow() == g_taker.window ? 1 : 0));
}

}  // namespace

// frontseen: as frontkeys, the window left open.
void CmdFrontSeen(const Args&, Reply& reply) { AddFrontTaken(reply); }

// frontkeys: when the window took the front (ms after the H key; -1: it did not), the
// keys that reached it, and whether it is still in front. Closes it.
void CmdFrontKeys(const Args&, Reply& reply) {
  AddFrontTaken(reply);
  if (g_taker.window != nullptr) DestroyWindow(g_taker.window);
  g_taker = FrontTaker{};
}

}  // namespace e2e
