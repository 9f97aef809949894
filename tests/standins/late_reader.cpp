// An Edit control whose paste reads the clipboard late, on a worker thread, while the
// control goes on answering at once.
#include "standins/standins.h"

namespace standins {

namespace {

constexpr UINT kInsertMessage = WM_APP + 73;

struct LateReader {
  Subclassed edit;
  LateReading reading;
  unsigned reads = 0;
  // Written by the worker, read by whoever asks.
  volatile double restore_after_read = -1;
  EditorSteps steps;
};

LateReader g_late;

struct ReadRequest {
  HWND edit;
  LateReading reading;
};

DWORD WINAPI ReadLate(LPVOID parameter) {
  const ReadRequest request = *static_cast<ReadRequest*>(parameter);
  delete static_cast<ReadRequest*>(parameter);
  Sleep(static_cast<DWORD>(request.reading.read_ms));
  HWND window = request.reading.with_window
                    ? CreateWindowExW(0, L"STATIC", L"late reader", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, nullptr, nullptr)
                    : nullptr;
  auto* text = new std::wstring;
  const bool open = OpenClipboardWithin(window, 1000);
  // The restore that follows the read is the clipboard's next change, its sequence number
  // taken while the clipboard is still open here, so that no restore can come before it.
  double read_at = -1;
  DWORD sequence = 0;
  if (open) {
    // An offered text is rendered by its owner now, this call waiting for it.
    ReadOpenText(*text);
    read_at = MillisecondsNow();
    sequence = GetClipboardSequenceNumber();
    CloseClipboard();
  }
  if (window != nullptr) DestroyWindow(window);
  if (open && request.reading.waits_for_restore) {
    while (GetClipboardSequenceNumber() == sequence && MillisecondsNow() - read_at < 3000) Sleep(1);
    g_late.restore_after_read =
        GetClipboardSequenceNumber() != sequence ? MillisecondsNow() - read_at : -1;
  }
  if (!PostMessageW(request.edit, kInsertMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
  return 0;
}

LRESULT CALLBACK LateReadingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) NoteKeyStep(g_late.steps, wParam);
  if (message == WM_PASTE) {
    NoteStep(g_late.steps, L'P');
    if (g_late.reading.read_ms >= 0) {
      auto* request = new ReadRequest{window, g_late.reading};
      g_late.restore_after_read = -1;
      const HANDLE thread = CreateThread(nullptr, 0, ReadLate, request, 0, nullptr);
      if (thread != nullptr) {
        CloseHandle(thread);
      } else {
        delete request;
      }
    }
    return 0;
  }
  if (message == kInsertMessage) {
    auto* text = reinterpret_cast<std::wstring*>(lParam);
    ++g_late.reads;
    NoteStep(g_late.steps, L'p', GetClipboardSequenceNumber());
    if (!text->empty())
      g_late.edit.Original(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text->c_str()));
    delete text;
    return 0;
  }
  return g_late.edit.Original(window, message, wParam, lParam);
}

}  // namespace

void StartLateReading(HWND edit, const LateReading& reading) {
  StopLateReading();
  g_late.reading = reading;
  g_late.reads = 0;
  g_late.restore_after_read = -1;
  RestartSteps(g_late.steps);
  g_late.edit = Subclassed(edit, LateReadingProc);
}

void StopLateReading() { g_late.edit = Subclassed(); }

unsigned LateReads() { return g_late.reads; }

double RestoreAfterLateRead() { return g_late.restore_after_read; }

const EditorSteps& LateReadingSteps() { return g_late.steps; }

}  // namespace standins
