// What the message window does with a hotkey, by what is going on when it comes.
#include "shell/hotkey_rules.h"

#include <gtest/gtest.h>

namespace {

const char* NameOf(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::StartCycle:
      return "start a cycle";
    case HotkeyAction::AfterThisCycle:
      return "after this cycle";
    case HotkeyAction::DropWithBeep:
      return "drop with a beep";
  }
  return "?";
}

TEST(HotkeyRules, EachSceneHasItsAnswer) {
  struct Case {
    const char* what;
    HotkeyScene scene;
    HotkeyAction action;
    UINT beep;
  };
  const Case cases[] = {
      {"nothing going on",
       {.cycle_running = false, .tray_menu_open = false, .reader_left_behind = false},
       HotkeyAction::StartCycle,
       0},
      // The key guard posts each fresh H it swallows: each runs a cycle of its own.
      {"a cycle running",
       {.cycle_running = true, .tray_menu_open = false, .reader_left_behind = false},
       HotkeyAction::AfterThisCycle,
       0},
      // The window in front once the menu has gone may not be the one the user meant.
      {"the tray menu open",
       {.cycle_running = false, .tray_menu_open = true, .reader_left_behind = false},
       HotkeyAction::DropWithBeep,
       MB_ICONHAND},
      {"the tray menu open after a cycle",
       {.cycle_running = true, .tray_menu_open = true, .reader_left_behind = false},
       HotkeyAction::DropWithBeep,
       MB_ICONHAND},
      // An owner still rendering holds the clipboard open through the reader left behind.
      {"a clipboard reader left behind",
       {.cycle_running = false, .tray_menu_open = false, .reader_left_behind = true},
       HotkeyAction::DropWithBeep,
       MB_ICONHAND},
      {"a clipboard reader left behind by the cycle before a queued press",
       {.cycle_running = true, .tray_menu_open = false, .reader_left_behind = true},
       HotkeyAction::DropWithBeep,
       MB_ICONHAND},
  };
  for (const Case& c : cases) {
    const HotkeyAnswer answer = AnswerHotkey(c.scene);
    EXPECT_EQ(answer.action, c.action)
        << c.what << ": " << NameOf(answer.action) << ", expected " << NameOf(c.action);
    if (c.action == HotkeyAction::DropWithBeep) {
      EXPECT_EQ(answer.beep, c.beep) << c.what;
    }
  }
}

}  // namespace
