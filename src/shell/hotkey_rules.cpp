#include "shell/hotkey_rules.h"

HotkeyAnswer AnswerHotkey(const HotkeyScene& scene) {
  if (scene.tray_menu_open || scene.reader_left_behind)
    return {HotkeyAction::DropWithBeep, MB_ICONHAND};
  // Each press counts: the key guard posts the H it swallows as one more hotkey.
  if (scene.cycle_running) return {HotkeyAction::AfterThisCycle, 0};
  return {HotkeyAction::StartCycle, 0};
}
