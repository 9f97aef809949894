// The simulated notification area: its icons, the user's actions on them, and the
// stock icons that LoadIconW gives.
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

// Keeps the notification area as a list of icons in the shared shell state, which
// Shell_NotifyIconW changes and TrayIconEvent reads. Each request with data is also logged with
// its outcome, so a test can compare what was asked with what is shown. A user's action travels
// the other way, as a message in the queue of the process that owns the icon's window.
constexpr DWORD kResourceNotFound = 1813;

// Window and identifier together name an icon. The pointer goes into the vector itself, so adding
// or erasing an icon can invalidate it.
NOTIFYICONDATAW* FindIcon(HWND window, UINT id) {
  for (NOTIFYICONDATAW& icon : Shell().tray_icons) {
    if (icon.hWnd == window && icon.uID == id) return &icon;
  }
  return nullptr;
}

// Reads all units from the source, whatever its text length, then ends the field: a 128-unit tip
// without a terminator keeps 127 units.
void CopyField(WCHAR* field, const WCHAR* text, std::size_t units) {
  std::memcpy(field, text, units * sizeof(WCHAR));
  field[units - 1] = 0;
}

void ModifyIcon(NOTIFYICONDATAW& icon, const NOTIFYICONDATAW& change) {
  if ((change.uFlags & NIF_MESSAGE) != 0) icon.uCallbackMessage = change.uCallbackMessage;
  if ((change.uFlags & NIF_ICON) != 0) icon.hIcon = change.hIcon;
  if ((change.uFlags & NIF_TIP) != 0) CopyField(icon.szTip, change.szTip, 128);
  if ((change.uFlags & NIF_INFO) != 0) {
    CopyField(icon.szInfo, change.szInfo, 256);
    CopyField(icon.szInfoTitle, change.szInfoTitle, 64);
    icon.dwInfoFlags = change.dwInfoFlags;
  }
  // Flags accumulate, so changing only the tip leaves an earlier callback message in force.
  icon.uFlags |= change.uFlags;
}

}  // namespace

const std::vector<TrayCall>& TrayCalls() { return Shell().tray_calls; }

std::vector<NOTIFYICONDATAW> TrayIcons() { return Shell().tray_icons; }

bool TrayIconEvent(UINT event) {
  ShellState& shell = Shell();
  if (shell.tray_icons.empty()) return false;
  // Only the oldest icon still present receives events.
  const NOTIFYICONDATAW& icon = shell.tray_icons.front();
  if ((icon.uFlags & NIF_MESSAGE) == 0) return false;
  Process* owner = OwnerOf(icon.hWnd);
  if (owner == nullptr) return false;
  // Before version 4 the callback carries the identifier and the event itself; from
  // version 4 on the event and the identifier share lParam and wParam has the point.
  const bool version4 = icon.uVersion >= 4;
  const WPARAM wParam =
      version4 ? MAKEWPARAM(static_cast<WORD>(shell.pointer.x), static_cast<WORD>(shell.pointer.y))
               : static_cast<WPARAM>(icon.uID);
  // With event 0x7B and identifier 1, version 4 gives lParam 0x1007B; earlier versions give wParam
  // 1 and lParam 0x7B.
  const LPARAM lParam = version4 ? MAKELPARAM(static_cast<WORD>(event), static_cast<WORD>(icon.uID))
                                 : static_cast<LPARAM>(event);
  owner->queue.push_back(MakeMessage(icon.hWnd, icon.uCallbackMessage, wParam, lParam));
  return true;
}

HICON StockApplicationIcon() {
  // The same value LoadIconW returns for number 32512, so the two handles compare equal.
  return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x10000 + 32512));
}

}  // namespace sim

using sim::internal::Record;

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  Record("LoadIconW " + sim::Narrow(name));
  const auto number = reinterpret_cast<std::uintptr_t>(name);
  // Only the system's stock icons exist: no module of ours has icon resources.
  if (instance != nullptr || number < 32512 || number > 32518) {
    sim::SetError(sim::kResourceNotFound);
    return nullptr;
  }
  return reinterpret_cast<HICON>(0x10000 + number);
}

BOOL Shell_NotifyIconW(DWORD request, NOTIFYICONDATAW* data) {
  static const char* const kRequests[] = {"NIM_ADD", "NIM_MODIFY", "NIM_DELETE", "NIM_SETFOCUS",
                                          "NIM_SETVERSION"};
  const std::string name = request < 5 ? kRequests[request] : sim::Hex(request);
  sim::ShellState& shell = sim::Shell();
  if (data == nullptr) {
    Record("Shell_NotifyIconW " + name + " -> 0");
    return FALSE;
  }
  // Logged before the outcome is known, so a call made to fail appears too; the result is filled
  // in at the end.
  shell.tray_calls.push_back({sim::Now(), sim::CurrentProcess(), request, *data, FALSE});
  BOOL result = FALSE;
  NOTIFYICONDATAW* icon = sim::FindIcon(data->hWnd, data->uID);
  if (sim::Failing(sim::ShellCall::ShellNotifyIconW)) {
    result = FALSE;
  } else if (request == NIM_ADD) {
    // Adding an icon twice fails, as does a record too short to reach szInfo.
    if (icon == nullptr && data->cbSize >= offsetof(NOTIFYICONDATAW, szInfo)) {
      NOTIFYICONDATAW added{};
      added.cbSize = data->cbSize;
      added.hWnd = data->hWnd;
      added.uID = data->uID;
      sim::ModifyIcon(added, *data);
      shell.tray_icons.push_back(added);
      result = TRUE;
    }
  } else if (request == NIM_MODIFY) {
    if (icon != nullptr) {
      sim::ModifyIcon(*icon, *data);
      result = TRUE;
    }
  } else if (request == NIM_DELETE) {
    if (icon != nullptr) {
      // The pointer's distance from the vector's start is the icon's index; the pointer must not
      // be used afterwards.
      shell.tray_icons.erase(shell.tray_icons.begin() + (icon - shell.tray_icons.data()));
      result = TRUE;
    }
  } else if (request == NIM_SETVERSION) {
    if (icon != nullptr) {
      // Adding leaves the version at 0, so events keep the older form until this request succeeds.
      icon->uVersion = data->uVersion;
      result = TRUE;
    }
  }
  shell.tray_calls.back().result = result;
  Record("Shell_NotifyIconW " + name + " -> " + std::to_string(result));
  return result;
}
