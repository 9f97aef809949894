// e2e_helper: the fastest a conversion can be in notepad, with no waits it does not need.
// The agent sends Ctrl+C itself, reads the copy as soon as the clipboard's sequence number
// moves, places the converted text and sends Ctrl+V, then polls notepad's text until it
// shows the conversion. Only the platform's and notepad's own time is in the figure.

#include "e2e_helper.h"

namespace e2e {

namespace {

void send_chord(WORD letter) {
  INPUT events[4]{};
  const WORD keys[4] = {VK_CONTROL, letter, letter, VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    events[i].type = INPUT_KEYBOARD;
    events[i].ki.wVk = keys[i];
    events[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(keys[i], MAPVK_VK_TO_VSC));
    events[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, events, sizeof(INPUT));
}

bool open_clipboard_soon() {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return false;
}

}  // namespace

// limit COPY CONVERTED TIMEOUT_MS: with notepad in front and COPY selected in it, the time
// from the agent's own Ctrl+C to the copy read (`copied`), to the converted text placed
// (`placed`) and to notepad's text holding CONVERTED where COPY was (`text`), in ms; -1
// where a step did not come within TIMEOUT_MS. `copyok` says the copy read was COPY.
void cmd_limit(const Args& args, Reply& reply) {
  HWND main = nullptr;
  HWND edit = nullptr;
  if (!FindNotepad(main, edit)) {
    reply.Fail(L"no notepad window");
    return;
  }
  if (args.size() < 4) {
    reply.Fail(L"limit COPY CONVERTED TIMEOUT_MS");
    return;
  }
  const std::wstring& copy = args[1];
  const std::wstring& converted = args[2];
  const double timeout = wcstod(args[3].c_str(), nullptr);
  std::wstring expected = TextOf(edit);
  const size_t at = expected.find(copy);
  if (at == std::wstring::npos) {
    reply.Fail(L"notepad does not hold the text to copy");
    return;
  }
  expected.replace(at, copy.size(), converted);
  double copied = -1;
  double placed = -1;
  double shown = -1;
  bool copy_ok = false;
  timeBeginPeriod(1);
  const DWORD sequence = GetClipboardSequenceNumber();
  const double start = NowMs();
  auto now = [&]() { return NowMs() - start; };
  send_chord('C');
  while (GetClipboardSequenceNumber() == sequence && now() < timeout)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  if (GetClipboardSequenceNumber() != sequence && open_clipboard_soon()) {
    copied = now();
    if (const HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* units = static_cast<const wchar_t*>(GlobalLock(block))) {
        copy_ok = copy == units;
        GlobalUnlock(block);
      }
    }
    EmptyClipboard();
    if (PlaceClipboardBlock(CF_UNICODETEXT, converted.c_str(),
                            (converted.size() + 1) * sizeof(wchar_t)))
      placed = now();
    CloseClipboard();
  }
  if (placed >= 0) {
    send_chord('V');
    while (now() < timeout) {
      if (TextOf(edit) == expected) {
        shown = now();
        break;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
  }
  timeEndPeriod(1);
  reply.Add(L"copied", std::to_wstring(copied));
  reply.Add(L"placed", std::to_wstring(placed));
  reply.Add(L"text", std::to_wstring(shown));
  reply.Add(L"copyok", Num(copy_ok ? 1 : 0));
}

}  // namespace e2e
