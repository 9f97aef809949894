// The simulated Windows platform of the host build: the types, constants and calls
// that the program uses, behaving as the real ones do for what the program relies on.
// Tests steer and observe it through sim_control.h (and sim_shell_control.h).
//
// What it does not model, so what a green host run does not prove:
// - Broadcasts: none is ever sent (a restarted notification area announces nothing),
//   and none would reach a message-only window.
// - Integrity levels: SendInput aimed at a higher-integrity window, which Windows drops
//   without reporting it, is always delivered here.
// - Other programs at the clipboard: only the holds a test scripts, one clipboard
//   viewer when a test starts it, and another program's owner window that answers,
//   hangs or has gone; a viewer reads and holds, it never changes the content. No
//   format is synthesised from another but the bitmap's, and CF_TEXT and CF_LOCALE from
//   CF_UNICODETEXT, which GetClipboardData gives but EnumClipboardFormats and
//   IsClipboardFormatAvailable do not list; the only input language is US English.
// - The foreground window: the editor's window has a class only when a test gives it
//   one. Another application that takes the front is a bare handle: it takes the keys
//   and acts on none.
// - Time: the clock stands still while the program computes, and Sleep and every wait
//   last exactly as asked (no timer granularity, no scheduling delay).
// - The keyboard: a held key auto-repeats only where a test holds it with a repeat; no
//   input languages: a letter key types its lower-case Latin letter.
//   Each hand's modifier is kept apart, and an injected generic one (VK_SHIFT without
//   the right Shift's scan code, VK_CONTROL or VK_MENU without the extended-key flag)
//   acts as the left-hand key; scan codes mean nothing else, and there is no AltGr.
// - Focus: key events go to the window in front (the editor, another application, or
//   an ordinary window of a simulated process); it moves during a cycle only when a
//   test moves it, and
//   SetForegroundWindow always succeeds (no foreground lock). TranslateMessage makes no
//   characters, and a window's menu bar opens only from a lone Alt tap (no mnemonics,
//   no F10), its loop taking every key until Escape or EndMenu.
// - Modal loops: while a message box or a popup menu is up, the process's queued
//   messages wait; Windows dispatches them from the modal loop.
// - Threads: each process is a single thread, but for the threads the program creates
//   itself, which take turns with it (one runs at a time, each until it waits for a
//   message, or inside a call that waits for the clock: a Sleep, a read of a format
//   another program is slow to render); a low-level keyboard hook is called at once on
//   the thread that delivers the key, not through its own thread's loop, and Windows'
//   time-out for a slow hook never strikes. A message sent to another process's window
//   runs at once on the sender's stack. Only the editor's thread can be busy, and
//   SendMessageTimeoutW to its window waits for it; the system takes it for hung once
//   it has been out of its loop for five seconds.
// - Other processes' executables: the editor's process has the one path a test gives
//   it, every simulated process a fixed one; OpenProcess is refused only where a test
//   says so, whatever access is asked for.
// - Libraries: none is loaded, so none is ever found beside the program; a process only
//   keeps where it asked the search to look.
#pragma once

#include "platform/sim/sim_api.h"
#include "platform/sim/sim_shell_api.h"
#include "platform/sim/sim_types.h"
