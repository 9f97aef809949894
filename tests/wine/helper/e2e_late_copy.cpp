// e2e_helper: an editor of ours whose copy lands late, from a worker thread, while its
// window goes on answering at once, as a browser's page copies in its renderer. Its Edit
// control takes WM_COPY (sent by Ctrl+C), notes the selected text and returns at once;
// the worker places that text on the clipboard COPY_MS later. Ctrl+V pastes at once.
//
// The worker and its copying window live as long as the agent: one window owns every
// late copy. A window destroyed straight after its copy would leave the change with no
// owner by the time a listener asks whose it is.

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "e2e_helper.h"

namespace e2e {

namespace {

constexpr UINT kCopyLaterMessage = WM_APP + 31;

struct LateCopier {
  EditorWindow window;
  standins::Subclassed edit;
  // The worker, its copying window and the delay of each copy.
  HANDLE worker = nullptr;
  HANDLE worker_ready = nullptr;
  std::atomic<HWND> copier{nullptr};
  std::atomic<DWORD> copy_ms{250};
  // Ctrl+C with a selection seen, copies placed, and the sequence number after the last.
  std::atomic<unsigned> asked{0};
  std::atomic<unsigned> placed{0};
  std::atomic<unsigned> failed{0};
  // Copies whose change had another owner than the copying window once placed.
  std::atomic<unsigned> not_owned{0};
  std::atomic<DWORD> last_placed_sequence{0};
};

LateCopier g_copy;

// Each Ctrl+C taken and each copy placed, on NowMs(), with the sequence number after a
// placement and the copy's length in code units: when the copies came, for a failing row.
struct CopyStep {
  double at;
  bool placed;
  DWORD sequence;
  size_t units;
};
std::mutex g_steps_lock;
std::vector<CopyStep> g_steps;

void note_step(bool placed, DWORD sequence, size_t units) {
  const std::lock_guard<std::mutex> hold(g_steps_lock);
  g_steps.push_back({NowMs(), placed, sequence, units});
}

// On the worker: the texts waiting for their time, by timer id.
std::map<UINT_PTR, std::wstring*> g_pending;
UINT_PTR g_next_timer = 1;

bool place_late_copy(HWND copier, const std::wstring& text) {
  bool open = false;
  for (int attempt = 0; attempt < 100 && !(open = OpenClipboard(copier) != FALSE); ++attempt)
    Sleep(10);
  if (!open) return false;
  EmptyClipboard();
  const bool placed =
      PlaceClipboardBlock(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  if (GetClipboardOwner() != copier) ++g_copy.not_owned;
  g_copy.last_placed_sequence = GetClipboardSequenceNumber();
  CloseClipboard();
  note_step(true, g_copy.last_placed_sequence, text.size());
  return placed;
}

LRESULT CALLBACK copier_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCopyLaterMessage) {
    // A timer, not a sleep: the clipboard's owner must go on answering what is sent to
    // it (WM_DESTROYCLIPBOARD when another program empties the clipboard).
    const UINT_PTR id = g_next_timer++;
    g_pending[id] = reinterpret_cast<std::wstring*>(lParam);
    SetTimer(window, id, g_copy.copy_ms, nullptr);
    return 0;
  }
  if (message == WM_TIMER) {
    KillTimer(window, wParam);
    auto found = g_pending.find(wParam);
    if (found == g_pending.end()) return 0;
    std::wstring* text = found->second;
    g_pending.erase(found);
    if (place_late_copy(window, *text)) {
      ++g_copy.placed;
    } else {
      ++g_copy.failed;
    }
    delete text;
    return 0;
  }
  if (message == WM_DESTROY) {
    for (auto& [id, text] : g_pending) delete text;
    g_pending.clear();
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI copier_thread(LPVOID) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = copier_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"E2ELateCopier";
  RegisterClassW(&window_class);
  const HWND copier = CreateWindowExW(0, L"E2ELateCopier", L"late copier", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
  g_copy.copier = copier;
  SetEvent(g_copy.worker_ready);
  if (copier == nullptr) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

bool start_copier() {
  if (g_copy.worker != nullptr) return g_copy.copier != nullptr;
  g_copy.worker_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_copy.worker = CreateThread(nullptr, 0, copier_thread, nullptr, 0, nullptr);
  return g_copy.worker != nullptr &&
         WaitForSingleObject(g_copy.worker_ready, 10000) == WAIT_OBJECT_0 &&
         g_copy.copier != nullptr;
}

std::wstring selected_text(HWND edit) {
  DWORD start = 0;
  DWORD end = 0;
  g_copy.edit.Original(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
  const std::wstring text = TextOf(edit);
  if (end > text.size()) end = static_cast<DWORD>(text.size());
  return start < end ? text.substr(start, end - start) : std::wstring{};
}

LRESULT CALLBACK late_copy_edit_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPY) {
    // As an Edit control does, nothing is copied when nothing is selected.
    const std::wstring text = selected_text(window);
    if (text.empty()) return 0;
    ++g_copy.asked;
    note_step(false, 0, text.size());
    auto* later = new std::wstring(text);
    if (!PostMessageW(g_copy.copier, kCopyLaterMessage, 0, reinterpret_cast<LPARAM>(later))) {
      ++g_copy.failed;
      delete later;
    }
    return 0;
  }
  return g_copy.edit.Original(window, message, wParam, lParam);
}

void close_late_copy_editor() {
  g_copy.edit = standins::Subclassed();
  CloseEditorWindow(g_copy.window);
}

}  // namespace

// latecopyeditor TEXT START END COPY_MS: opens (replacing any earlier one) the editor with
// TEXT and the selection START..END, in the foreground; each copy lands COPY_MS after its
// Ctrl+C. The counts start again from zero.
void cmd_late_copy_editor(const Args& args, Reply& reply) {
  if (args.size() < 5) {
    reply.Fail(L"latecopyeditor TEXT START END COPY_MS");
    return;
  }
  if (!start_copier()) {
    reply.Fail(L"the late copier's worker did not come up, error " + Num(GetLastError()));
    return;
  }
  close_late_copy_editor();
  g_copy.copy_ms = static_cast<DWORD>(wcstoul(args[4].c_str(), nullptr, 10));
  g_copy.asked = 0;
  g_copy.placed = 0;
  g_copy.failed = 0;
  g_copy.not_owned = 0;
  {
    const std::lock_guard<std::mutex> hold(g_steps_lock);
    g_steps.clear();
  }
  if (!OpenEditorWindow(g_copy.window, L"late copy", 120, args[1], reply)) return;
  g_copy.edit = standins::Subclassed(g_copy.window.edit, late_copy_edit_proc);
  SelectAndBringToFront(g_copy.window, args[2], args[3], reply);
  // The keys and the clipboard's changes from here on, to tell a failing row's order.
  ArmKeyDownWatch();
}

// latecopyget: the field's text, the copies asked for (a Ctrl+C with a selection), those
// placed, those that could not be and those the copying window did not own once placed,
// the clipboard's sequence number after the last one placed and now, and each Ctrl+C
// taken and copy placed (`step`: ms after the first, asked or placed, the sequence
// number after it, its length), with the key events and the clipboard's changes seen
// since the editor opened (`keys`, `updates`, as `watch` gives them) on the same clock.
void cmd_late_copy_get(const Args&, Reply& reply) {
  PumpMessages();
  if (g_copy.window.edit == nullptr) {
    reply.Fail(L"no late-copy editor");
    return;
  }
  reply.Add(L"text", TextOf(g_copy.window.edit));
  reply.Add(L"asked", Num(g_copy.asked));
  reply.Add(L"placed", Num(g_copy.placed));
  reply.Add(L"failed", Num(g_copy.failed));
  reply.Add(L"notowned", Num(g_copy.not_owned));
  reply.Add(L"placedseq", Num(g_copy.last_placed_sequence));
  reply.Add(L"seq", Num(GetClipboardSequenceNumber()));
  const std::lock_guard<std::mutex> hold(g_steps_lock);
  const double first = g_steps.empty() ? 0 : g_steps.front().at;
  AddWatchedSteps(first, reply);
  for (const CopyStep& step : g_steps) {
    reply.Add(L"step", Join({std::to_wstring(step.at - first), step.placed ? L"placed" : L"asked",
                             Num(step.sequence), Num(step.units)}));
  }
}

void cmd_late_copy_close(const Args&, Reply&) {
  DisarmKeyDownWatch();
  close_late_copy_editor();
}

// Ends the worker and its copying window, as the agent ends.
void end_late_copier() {
  close_late_copy_editor();
  if (g_copy.worker == nullptr) return;
  if (HWND copier = g_copy.copier) PostMessageW(copier, WM_CLOSE, 0, 0);
  WaitForSingleObject(g_copy.worker, 5000);
  CloseHandle(g_copy.worker);
  CloseHandle(g_copy.worker_ready);
  g_copy.worker = nullptr;
  g_copy.worker_ready = nullptr;
  g_copy.copier = nullptr;
}

}  // namespace e2e
