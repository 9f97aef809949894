// What the message window does with a hotkey: start a cycle, keep it for when the
// running cycle has ended, or drop it with a beep. A hotkey that comes while Nuvrel cannot
// start a cycle is dropped, with a beep other than a cycle's start, so that the user hears
// that nothing happened.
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
  // A clipboard reader of an earlier press is left behind: an owner still rendering holds
  // the clipboard open through it, and a cycle could neither read nor put anything back.
  bool reader_left_behind;
};

HotkeyAnswer AnswerHotkey(const HotkeyScene& scene);
