#include "cycle/conversion_cycle.h"

#include <cstdlib>
#include <string>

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

// Ctrl+C, then whether the clipboard changed during the wait. Any change counts as the
// copy, whoever made it; the readings are only compared for equality.
bool CopyChangedClipboard() {
  const DWORD before = GetClipboardSequenceNumber();
  SendKeyCombo(VK_CONTROL, 0, kKeyC);
  Sleep(kAfterCopy);
  return GetClipboardSequenceNumber() != before;
}

}  // namespace

void ConvertSelection() {
  MessageBeep(MB_OK);
  ReleaseHotkeyKeys();
  Sleep(kAfterKeyRelease);

  char16_t* backup = GetClipboardTextCopy();

  // The selection, or else the word before the caret.
  bool copied = CopyChangedClipboard();
  if (!copied) {
    SendKeyCombo(VK_CONTROL, VK_SHIFT, VK_LEFT);
    Sleep(kAfterSelectWord);
    copied = CopyChangedClipboard();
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
      SendKeyCombo(VK_CONTROL, 0, kKeyV);
      Sleep(kAfterPaste);
      std::free(converted);
    }
    std::free(text);
  }

  if (backup == nullptr) {
    ClearClipboard();
  } else {
    SetClipboardTextValue(backup);
    std::free(backup);
  }
}
