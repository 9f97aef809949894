// Simulated hotkeys: each session's registrations, and the user's presses that post
// WM_HOTKEY to the window holding the combination.
#include <string>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

// Registrations of every session and holder sit in one list in the shell state, which
// RegisterHotKey, UnregisterHotKey and OtherProgramHoldsHotkey edit. PressHotkey sends ordinary
// key events through DeliverKeys; a key-down comes back to HotkeyTakesKey, which searches the
// list, queues WM_HOTKEY for a simulated holder and leaves that holder in hotkey_taker for
// PressHotkey to return.
constexpr UINT kComboModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;
constexpr WORD kLeftWindowsKey = 0x5B;

// Modifiers come first so that they are already down when the key itself arrives, and the key is
// last because PressHotkey repeats keys.back(). MOD_CONTROL | MOD_SHIFT with 'K' gives VK_CONTROL,
// VK_SHIFT, 'K'; other bits such as MOD_NOREPEAT add no key.
std::vector<WORD> KeysOf(UINT modifiers, UINT key) {
  std::vector<WORD> keys;
  if ((modifiers & MOD_ALT) != 0) keys.push_back(VK_MENU);
  if ((modifiers & MOD_CONTROL) != 0) keys.push_back(VK_CONTROL);
  if ((modifiers & MOD_SHIFT) != 0) keys.push_back(VK_SHIFT);
  if ((modifiers & MOD_WIN) != 0) keys.push_back(kLeftWindowsKey);
  keys.push_back(static_cast<WORD>(key));
  return keys;
}

}  // namespace

const std::vector<HotkeyRegistration>& Hotkeys() { return Shell().hotkeys; }

void OtherProgramHoldsHotkey(UINT modifiers, UINT key, int session) {
  Shell().hotkeys.push_back({kOtherProgram, session, nullptr, 0, modifiers, key});
}

// Switches the keyboard to `session` for the length of the press and then restores it. The result
// is kNoProcess when no registration took the key.
ProcessId PressHotkey(UINT modifiers, UINT key, int auto_repeats, int session) {
  ShellState& shell = Shell();
  const int previous_session = shell.keyboard_session;
  shell.keyboard_session = session;
  shell.hotkey_taker = kNoProcess;
  const std::vector<WORD> keys = KeysOf(modifiers, key);
  for (WORD down : keys) internal::DeliverKeys({internal::KeyEvent(down, 0)}, false);
  // Only the last key repeats: auto_repeats of 2 makes three key-downs in all, then one release of
  // each key in reverse order.
  for (int i = 0; i < auto_repeats; ++i)
    internal::DeliverKeys({internal::KeyEvent(keys.back(), 0)}, false);
  const ProcessId taker = shell.hotkey_taker;
  for (auto up = keys.rbegin(); up != keys.rend(); ++up)
    internal::DeliverKeys({internal::KeyEvent(*up, KEYEVENTF_KEYUP)}, false);
  shell.keyboard_session = previous_session;
  return taker;
}

void HotkeysIgnoreNoRepeat(bool ignore) { Shell().hotkeys_ignore_norepeat = ignore; }

namespace internal {

bool HotkeyTakesKey(WORD generic_key, bool repeat) {
  ShellState& shell = Shell();
  if (generic_key == VK_SHIFT || generic_key == VK_CONTROL || generic_key == VK_MENU) return false;
  // The match is exact, on the modifiers held now: with Ctrl and Shift down, a registration for
  // Ctrl alone does not fire.
  const UINT modifiers =
      (KeyIsDown(VK_MENU) ? MOD_ALT : 0u) | (KeyIsDown(VK_CONTROL) ? MOD_CONTROL : 0u) |
      (KeyIsDown(VK_SHIFT) ? MOD_SHIFT : 0u) | (KeyIsDown(kLeftWindowsKey) ? MOD_WIN : 0u);
  for (const HotkeyRegistration& hotkey : shell.hotkeys) {
    if (hotkey.session != shell.keyboard_session || hotkey.key != generic_key ||
        (hotkey.modifiers & kComboModifiers) != modifiers)
      continue;
    // Set before the early returns below, so PressHotkey names the holder even when no message is
    // posted.
    shell.hotkey_taker = hotkey.process;
    if (hotkey.process == kOtherProgram) return true;
    // A suppressed repeat still returns true, so the key does not reach the foreground
    // application.
    if (repeat && (hotkey.modifiers & MOD_NOREPEAT) != 0 && !shell.hotkeys_ignore_norepeat)
      return true;
    Process& owner = shell.processes.at(hotkey.process);
    owner.queue.push_back(
        MakeMessage(hotkey.window, WM_HOTKEY, static_cast<WPARAM>(hotkey.id),
                    MAKELPARAM(static_cast<WORD>(modifiers), static_cast<WORD>(generic_key))));
    return true;
  }
  return false;
}

}  // namespace internal
}  // namespace sim

using sim::internal::Record;

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT key) {
  const std::string call =
      "RegisterHotKey " + std::to_string(id) + " " + sim::Hex(modifiers) + " " + sim::Hex(key);
  sim::ShellState& shell = sim::Shell();
  sim::Process& process = sim::Current();
  const auto fail = [&](DWORD error) {
    Record(call + " -> 0");
    sim::SetError(error);
    return FALSE;
  };
  if (window != nullptr) {
    const sim::Window* record = sim::FindWindowRecord(window);
    if (record == nullptr) return fail(ERROR_INVALID_WINDOW_HANDLE);
    if (record->info.process != process.id) return fail(ERROR_WINDOW_OF_OTHER_THREAD);
  }
  // Holders are not compared, so a combination the caller itself already holds is refused too,
  // even under the same identifier. MOD_NOREPEAT is masked out and does not make a combination
  // different.
  for (const sim::HotkeyRegistration& hotkey : shell.hotkeys) {
    if (hotkey.session == process.session && hotkey.key == key &&
        (hotkey.modifiers & sim::kComboModifiers) == (modifiers & sim::kComboModifiers))
      return fail(ERROR_HOTKEY_ALREADY_REGISTERED);
  }
  // A new combination under a window and identifier already in use replaces the old.
  std::erase_if(shell.hotkeys, [&](const sim::HotkeyRegistration& hotkey) {
    return hotkey.process == process.id && hotkey.window == window && hotkey.id == id;
  });
  // The modifiers are stored unmasked because HotkeyTakesKey later reads MOD_NOREPEAT from them.
  shell.hotkeys.push_back({process.id, process.session, window, id, modifiers, key});
  Record(call + " -> 1");
  return TRUE;
}

BOOL UnregisterHotKey(HWND window, int id) {
  const std::string call = "UnregisterHotKey " + std::to_string(id);
  sim::ShellState& shell = sim::Shell();
  if (window != nullptr && sim::FindWindowRecord(window) == nullptr) {
    Record(call + " -> 0");
    sim::SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // An entry goes only if process, window and identifier all agree; a null window matches
  // registrations made without one.
  const auto removed = std::erase_if(shell.hotkeys, [&](const sim::HotkeyRegistration& hotkey) {
    return hotkey.process == sim::CurrentProcess() && hotkey.window == window && hotkey.id == id;
  });
  if (removed == 0) {
    Record(call + " -> 0");
    sim::SetError(ERROR_HOTKEY_NOT_REGISTERED);
    return FALSE;
  }
  Record(call + " -> 1");
  return TRUE;
}
