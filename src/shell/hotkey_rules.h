// What the message window does with a hotkey: start a cycle, keep it for when the
// running cycle has ended, or drop it with a beep.
#pragma once

#include "platform/windows_api.h"

enum class HotkeyAction { StartCycle, AfterThisCycle, DropWithBeep };

struct HotkeyAnswer {
  HotkeyAction action;
  UINT beep;  // MessageBeep's type, for DropWithBeep
};

struct HotkeyScene {
  bool cycle_running;
  // The tray menu's modal loop runs: a cycle started inside it would convert in the
  // window that comes to the front once the menu has gone, not the one the user meant.
  bool tray_menu_open;
};

HotkeyAnswer AnswerHotkey(const HotkeyScene& scene);
