// Simulated delayed rendering of clipboard formats, and the clipboard's owner.
//
// As on Windows: EmptyClipboard makes the window the clipboard was opened for its owner
// (none when it was opened with no window, or another program emptied it), after sending
// WM_DESTROYCLIPBOARD to the owner there was. Only an owner can offer a format with a
// null handle; when a program then reads that format, WM_RENDERFORMAT is sent to the
// owner window, on the thread that made it, and the reader waits until it has returned:
// what the window placed meanwhile with SetClipboardData, without opening the clipboard,
// is what the reader gets. Rendering is no change of the content: the sequence number
// stays and no listener is told. An owner window destroyed while it still offers formats
// not rendered gets WM_RENDERALLFORMATS first; what it leaves unrendered is gone.
#include <algorithm>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

struct RenderState {
  HWND opened_for = nullptr;  // the window the program's open clipboard was opened for
  HWND owner = nullptr;
  UINT rendering = 0;  // the format being rendered now, or 0
  HWND reader = nullptr;
};

RenderState& Render() {
  static RenderState state;
  return state;
}

bool Offered(UINT format) {
  const auto& items = internal::Clipboard().items;
  return std::any_of(items.begin(), items.end(), [format](const auto& item) {
    return item.first == format && item.second == nullptr;
  });
}

bool AnyOffered() {
  const auto& items = internal::Clipboard().items;
  return std::any_of(items.begin(), items.end(),
                     [](const auto& item) { return item.second == nullptr; });
}

// A message sent to the owner window: handled on the window's thread, the sender waiting.
void SendToOwner(HWND window, UINT message, WPARAM wParam) {
  const Window* record = FindWindowRecord(window);
  if (record == nullptr) return;
  internal::Record("sent to the clipboard owner " + Hex(message));
  internal::RunOnThread(record->thread, [=] { SendMessageW(window, message, wParam, 0); });
}

}  // namespace

namespace internal {

void ResetClipboardRender() { Render() = RenderState{}; }

void ClipboardOpenedFor(HWND window) { Render().opened_for = window; }

void ClipboardEmptied(bool by_program) {
  RenderState& render = Render();
  const HWND previous = render.owner;
  render.owner = by_program ? render.opened_for : nullptr;
  OtherOwnerLosesClipboard();
  if (previous != nullptr) SendToOwner(previous, WM_DESTROYCLIPBOARD, 0);
}

bool OfferFormat(UINT format) {
  const RenderState& render = Render();
  if (render.owner == nullptr || render.owner != render.opened_for) return false;
  ClipboardState& clipboard = Clipboard();
  for (const auto& item : clipboard.items) {
    if (item.first == format) {
      Violation("SetClipboardData of a null handle over a format already there: not simulated");
      return false;
    }
  }
  clipboard.items.emplace_back(format, nullptr);
  ++clipboard.sequence;
  clipboard.changed_while_open = true;
  return true;
}

bool OwnerRenders() { return Render().rendering != 0; }

bool RenderingTakes(UINT format, GlobalBlock* block) {
  const Window* owner = FindWindowRecord(Render().owner);
  if (format != Render().rendering || owner == nullptr || owner->thread != GetCurrentThreadId()) {
    Violation("SetClipboardData while a render runs, but not the render asked for");
    return false;
  }
  for (auto& item : Clipboard().items) {
    if (item.first == format && item.second == nullptr) {
      item.second = block;
      return true;
    }
  }
  return false;
}

void RenderBeforeRead(UINT format, HWND reader) {
  RenderState& render = Render();
  if (!Offered(format) || render.owner == nullptr || render.rendering != 0) return;
  render.rendering = format;
  render.reader = reader;
  SendToOwner(render.owner, WM_RENDERFORMAT, format);
  render.rendering = 0;
  render.reader = nullptr;
}

void ClipboardOwnerGoes(HWND window) {
  RenderState& render = Render();
  if (window != render.owner) return;
  if (AnyOffered()) SendToOwner(window, WM_RENDERALLFORMATS, 0);
  std::erase_if(Clipboard().items, [](const auto& item) { return item.second == nullptr; });
  render.owner = nullptr;
}

}  // namespace internal

bool ClipboardFormatOffered(UINT format) { return Offered(format); }

std::optional<std::u16string> OtherProgramReadsClipboardText(HWND reader) {
  if (ClipboardIsOpen()) return std::nullopt;
  internal::RenderBeforeRead(CF_UNICODETEXT, reader);
  return internal::ReadClipboardText();
}

}  // namespace sim

HWND GetOpenClipboardWindow() {
  const sim::RenderState& render = sim::Render();
  if (sim::internal::ClipboardOpenByProgram()) return render.opened_for;
  return render.rendering != 0 ? render.reader : nullptr;
}

HWND GetClipboardOwner() {
  sim::internal::Record("GetClipboardOwner");
  const HWND owner = sim::Render().owner;
  return owner != nullptr ? owner : sim::internal::OtherClipboardOwner();
}
