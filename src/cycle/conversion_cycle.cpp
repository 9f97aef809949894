#include "cycle/conversion_cycle.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "cycle/application_window.h"
#include "cycle/clipboard_text.h"
#include "cycle/key_input.h"
#include "layout/layout_map.h"
#include "platform/windows_api.h"

namespace {

constexpr WORD kKeyC = 0x43;
constexpr WORD kKeyV = 0x56;

// Waits, in milliseconds, for the hotkey's keys to be released and for the foreground
// application to act on each keystroke.
constexpr DWORD kAfterKeyRelease = 40;
constexpr DWORD kAfterCopy = 120;
constexpr DWORD kAfterSelectWord = 40;
constexpr DWORD kBeforePaste = 60;
constexpr DWORD kAfterPaste = 120;

// Terminal windows, where Ctrl+C with nothing selected interrupts the running command
// instead of copying, and where Ctrl+Shift+Left selects nothing: the cycle sends them no
// keystroke at all.
constexpr const WCHAR* kTerminalWindowClasses[] = {
    // The console host's window: Command Prompt, PowerShell and every console program
    // that Windows itself hosts.
    NUVREL_TEXT("ConsoleWindowClass"),
    // Windows Terminal's top-level window.
    NUVREL_TEXT("CASCADIA_HOSTING_WINDOW_CLASS"),
    // Wine's console window, as `wine start cmd.exe` opens it (Wine 8).
    NUVREL_TEXT("WineConsoleClass"),
};

// A foreground window that cannot be read is taken for an ordinary one.
bool ForegroundIsTerminal() {
  const HWND foreground = GetForegroundWindow();
  if (foreground == nullptr) return false;
  WCHAR name[64];
  const int length = GetClassNameW(foreground, name, 64);
  if (length <= 0) return false;
  const std::basic_string_view<WCHAR> class_name(name, static_cast<std::size_t>(length));
  for (const WCHAR* terminal : kTerminalWindowClasses) {
    if (class_name == terminal) return true;
  }
  return false;
}

// Ctrl+C, then whether the clipboard changed during the wait. Any change counts as the
// copy, whoever made it; the readings are only compared for equality. The keystroke
// waits for a free clipboard first, so that the application's own copy does not fail
// on another program's hold (a clipboard viewer reading the last change, say). A busy
// application copies late: the wait outlasts it.
bool CopyChangedClipboard(ApplicationWindow& application) {
  WaitForFreeClipboard();
  const DWORD before = GetClipboardSequenceNumber();
  if (!SendKeyComboTo(application, VK_CONTROL, 0, kKeyC)) return false;
  Sleep(kAfterCopy);
  WaitForApplication(application);
  return GetClipboardSequenceNumber() != before;
}

}  // namespace

void ConvertSelection() {
  MessageBeep(MB_OK);
  if (ForegroundIsTerminal()) return;
  ApplicationWindow application = ApplicationInFront();
  ReleaseHotkeyKeys();
  Sleep(kAfterKeyRelease);

  char16_t* backup = GetClipboardTextCopy();

  // The selection, or else the word before the caret.
  bool copied = CopyChangedClipboard(application);
  if (!copied && SendKeyComboTo(application, VK_CONTROL, VK_SHIFT, VK_LEFT)) {
    Sleep(kAfterSelectWord);
    copied = CopyChangedClipboard(application);
  }
  if (!copied) {
    std::free(backup);
    return;
  }

  if (char16_t* text = GetClipboardTextCopy()) {
    const std::size_t length = std::char_traits<char16_t>::length(text);
    auto* converted = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (converted != nullptr) {
      ConvertLayoutText(text, length, converted);
      SetClipboardTextValue(converted);
      Sleep(kBeforePaste);
      // A viewer that read the converted text may still hold the clipboard: the
      // application's paste would then find it held and paste nothing.
      WaitForFreeClipboard();
      // A busy application pastes late: the restore waits for it.
      if (SendKeyComboTo(application, VK_CONTROL, 0, kKeyV)) {
        Sleep(kAfterPaste);
        WaitForApplication(application);
      }
      std::free(converted);
    }
    std::free(text);
  }

  if (backup == nullptr) {
    ClearClipboard(kClipboardRestorePatienceMs);
  } else {
    SetClipboardTextValue(backup, kClipboardRestorePatienceMs);
    std::free(backup);
  }
}
