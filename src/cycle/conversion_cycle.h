// The action behind the hotkey: copy the selection (or else the word before the
// caret), convert it to the other keyboard layout, paste it back, and restore the
// clipboard's earlier content. Runs on the message window's thread and returns when the
// whole cycle, with its fixed waits, is over.
#pragma once

void ConvertSelection();
