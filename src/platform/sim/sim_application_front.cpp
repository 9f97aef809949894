// The window in front when it is no window of a simulated process (the editor's, another
// application's, or none), and messages sent with a time-out: to the editor's window
// they are answered only once its thread is back in its message loop.
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

// How long a thread may stay out of its message loop before the system takes it for
// hung (what IsHungAppWindow and SMTO_ABORTIFHUNG go by).
constexpr std::uint64_t kHungAfterMs = 5000;

struct FrontState {
  Front front = Front::Editor;
  int other_key_events = 0;
  std::uint64_t last_input = 0;  // the clock at the last input event
};

FrontState& State() {
  static FrontState state;
  return state;
}

HWND OtherApplicationWindow() {
  // A handle no simulated window is ever given, as the editor's.
  static HWND__* const kOtherWindow = reinterpret_cast<HWND>(std::uintptr_t{0x07E40000});
  return kOtherWindow;
}

}  // namespace

void SetFront(Front front) { State().front = front; }

void FrontChangesAt(std::uint64_t time_ms, Front front) {
  At(time_ms, [front] { SetFront(front); });
}

int OtherApplicationKeyEvents() { return State().other_key_events; }

void UserMovesMouse() { internal::InputArrived(); }

namespace internal {

void ResetFront() { State() = FrontState{}; }

HWND FrontWindow() {
  switch (State().front) {
    case Front::Editor:
      return EditorWindow();
    case Front::OtherApplication:
      return OtherApplicationWindow();
    case Front::Nobody:
      return nullptr;
  }
  return nullptr;
}

bool EditorInFront() { return State().front == Front::Editor; }

bool IsOtherApplicationWindow(HWND window) {
  return window != nullptr && window == OtherApplicationWindow();
}

void OtherApplicationKey() { ++State().other_key_events; }

void InputArrived() { State().last_input = Now(); }

}  // namespace internal
}  // namespace sim

LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeout_ms, PDWORD_PTR result) {
  sim::internal::Record("SendMessageTimeoutW " + sim::Hex(message) + " " + sim::Hex(flags) + " " +
                        std::to_string(timeout_ms));
  if (sim::internal::ClipboardOpenByThisThread())
    sim::internal::Violation("waited for an answer with the clipboard open");
  if (sim::internal::IsOtherOwner(window))
    return sim::internal::OtherOwnerAnswers(flags, timeout_ms, result);
  auto answered = [result](LRESULT answer) {
    if (result != nullptr) *result = static_cast<DWORD_PTR>(answer);
    return LRESULT{1};
  };
  if (window == sim::OtherApplicationWindow()) return answered(0);
  if (window != sim::internal::EditorWindow()) {
    if (sim::FindWindowRecord(window) == nullptr) {
      sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return answered(SendMessageW(window, message, wParam, lParam));
  }
  // The editor answers every message as DefWindowProc does, with 0, once it is back in
  // its loop: after the piece of work it is busy with now.
  const std::optional<sim::internal::EditorBusy> busy = sim::internal::EditorBusyNow();
  if (!busy) return answered(0);
  const std::uint64_t now = sim::Now();
  if ((flags & SMTO_ABORTIFHUNG) != 0 && now - busy->since >= sim::kHungAfterMs) {
    sim::SetError(ERROR_TIMEOUT);
    return 0;
  }
  const std::uint64_t give_up = now + timeout_ms;
  sim::AdvanceTo(std::min(busy->until, give_up));
  if (busy->until > give_up) {
    sim::SetError(ERROR_TIMEOUT);
    return 0;
  }
  return answered(0);
}

BOOL GetGUIThreadInfo(DWORD thread_id, GUITHREADINFO* info) {
  sim::internal::Record("GetGUIThreadInfo");
  if (info == nullptr || info->cbSize != sizeof(GUITHREADINFO)) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = info->cbSize;
  *info = GUITHREADINFO{};
  info->cbSize = size;
  // The window in front has the focus here: its thread's active and focus window.
  const HWND foreground = sim::Shell().foreground;
  const HWND front = foreground != nullptr ? foreground : sim::internal::FrontWindow();
  const DWORD front_thread =
      front != nullptr ? sim::internal::WindowThreadAndProcess(front, nullptr) : 0;
  if (front != nullptr && (thread_id == 0 || thread_id == front_thread)) {
    info->hwndActive = front;
    info->hwndFocus = front;
  }
  return TRUE;
}

BOOL GetLastInputInfo(LASTINPUTINFO* info) {
  sim::internal::Record("GetLastInputInfo");
  if (info == nullptr || info->cbSize != sizeof(LASTINPUTINFO)) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->dwTime = static_cast<DWORD>(sim::State().last_input);
  return TRUE;
}
