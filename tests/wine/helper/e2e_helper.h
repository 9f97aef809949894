// What the parts of e2e_helper share: the request and the answer, text and window
// helpers, the agent's state, the H-key watch, and each part's commands. See
// e2e_helper.cpp for how the agent runs.
#pragma once

// windows.h first: the other platform headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/clipboard_access.h"
#include "standins/standins.h"

namespace e2e {

using Args = std::vector<std::wstring>;

struct Reply {
  bool ok = true;
  std::wstring error;
  std::vector<std::pair<std::wstring, std::wstring>> values;

  void Add(const std::wstring& key, const std::wstring& value) { values.emplace_back(key, value); }
  void Fail(const std::wstring& why) {
    ok = false;
    error = why;
  }
};

// ---- text and window helpers (e2e_text.cpp)
std::wstring Escape(const std::wstring& text);
std::wstring Unescape(const std::wstring& text);
std::wstring FromUtf8(const std::string& bytes);
std::string ToUtf8(const std::wstring& text);
std::wstring Num(unsigned long long value);
std::wstring Hwnd(HWND window);
HWND ParseHwnd(const std::wstring& text);
// Fields joined by tabs, each escaped.
std::wstring Join(const std::vector<std::wstring>& fields);
std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
DWORD ProcessOf(HWND window);
std::wstring RectOf(HWND window);
std::vector<HWND> TopLevelWindows();
std::vector<HWND> ChildWindows(HWND parent);
// A top-level window of ours with one single-line Edit control that takes its focus, for
// the stand-in editors.
struct EditorWindow {
  HWND frame = nullptr;
  HWND edit = nullptr;
};
// Opens it with `text`, its frame at (offset, offset); false (and `reply` failed) when it
// could not.
bool OpenEditorWindow(EditorWindow& editor, const wchar_t* title, int offset,
                      const std::wstring& text, Reply& reply);
void CloseEditorWindow(EditorWindow& editor);
// Selects START..END (as the command's words), brings the editor to the front with the
// focus in its text, and says in `reply` whether it is in front.
void SelectAndBringToFront(const EditorWindow& editor, const std::wstring& start,
                           const std::wstring& end, Reply& reply);

// ---- the agent (e2e_helper.cpp)
struct State {
  bool clipboard_held = false;
  bool hotkey_held = false;
  unsigned hotkey_messages = 0;
};
extern State g_state;
// Milliseconds on the performance counter since the agent started.
double NowMs();
// When the H key last went down after ArmKeyDownWatch, on NowMs() (-1: not yet).
extern double g_h_key_down;
// Every key event and clipboard change since ArmKeyDownWatch, on NowMs().
struct WatchedKey {
  double at;
  USHORT vk;
  bool up;
};
extern std::vector<WatchedKey> g_watched_keys;
extern std::vector<double> g_clipboard_updates;
bool ArmKeyDownWatch();
void DisarmKeyDownWatch();
// The keys (VK in hexadecimal, d or u, the time) and the clipboard changes noted, from
// `start` on NowMs(), as `keys` and `updates`.
void AddWatchedSteps(double start, Reply& reply);
void CmdCopyWatch(const Args& args, Reply& reply);
void PumpMessages();

// ---- notepad, and timing a cycle in it (e2e_notepad.cpp)
bool FindNotepad(HWND& main, HWND& edit);
void CmdNotepad(const Args& args, Reply& reply);
void CmdSetText(const Args& args, Reply& reply);
void CmdGetText(const Args& args, Reply& reply);
void CmdSetSel(const Args& args, Reply& reply);
void CmdFront(const Args& args, Reply& reply);
void CmdWatch(const Args& args, Reply& reply);

// ---- SciTE, with Scintilla's editor (e2e_scite.cpp)
void CmdScite(const Args& args, Reply& reply);
void CmdSciteSetText(const Args& args, Reply& reply);
void CmdSciteGet(const Args& args, Reply& reply);
void CmdSciteWatch(const Args& args, Reply& reply);

// ---- the clipboard, held or watched (e2e_clipboard.cpp)
void CmdClipSet(const Args& args, Reply& reply);
void CmdClipEmpty(const Args& args, Reply& reply);
void CmdClipGet(const Args& args, Reply& reply);
void CmdClipHold(const Args& args, Reply& reply);
void CmdClipHeld(const Args& args, Reply& reply);
void LetGoOfClipboard();
void EndTimedHold();
// Milliseconds until the timed hold is due to end (0: now or none is running).
DWORD ServiceTimedHold();
void CmdViewerStart(const Args& args, Reply& reply);
void CmdViewerLog(const Args& args, Reply& reply);
void CmdViewerStop(const Args& args, Reply& reply);

// ---- hotkeys and the windows of other programs (e2e_windows.cpp)
void CmdHotkeyTake(const Args& args, Reply& reply);
void CmdHotkeyFree(const Args& args, Reply& reply);
void CmdHotkeyTry(const Args& args, Reply& reply);
void CmdHotkeyCount(const Args& args, Reply& reply);
void CmdBoxes(const Args& args, Reply& reply);
void CmdBoxClose(const Args& args, Reply& reply);
void CmdNuvrel(const Args& args, Reply& reply);
void CmdMenus(const Args& args, Reply& reply);
void CmdWindows(const Args& args, Reply& reply);
void CmdTips(const Args& args, Reply& reply);
void CmdPoint(const Args& args, Reply& reply);
void CmdCursor(const Args& args, Reply& reply);
void CmdTermWindow(const Args& args, Reply& reply);
void CmdTermKeys(const Args& args, Reply& reply);
void CmdTermClose(const Args& args, Reply& reply);
void CmdFrontClass(const Args& args, Reply& reply);

// ---- an editor of ours that copies its line, marked (e2e_line_copy.cpp)
void CmdLineEditor(const Args& args, Reply& reply);
void CmdLineGet(const Args& args, Reply& reply);
void CmdLineClose(const Args& args, Reply& reply);
// ---- a spreadsheet's grid, and an Office copy (e2e_grid.cpp)
void CmdGridOpen(const Args& args, Reply& reply);
void CmdGridGet(const Args& args, Reply& reply);
void CmdGridOffice(const Args& args, Reply& reply);
void CmdGridFormats(const Args& args, Reply& reply);
void CmdGridClose(const Args& args, Reply& reply);
// ---- a slow editor, and a window that takes the front during a cycle (e2e_slow_editor.cpp)
void CmdSlowOpen(const Args& args, Reply& reply);
void CmdSlowSet(const Args& args, Reply& reply);
void CmdSlowGet(const Args& args, Reply& reply);
void CmdSlowLog(const Args& args, Reply& reply);
void CmdSlowClose(const Args& args, Reply& reply);

// e2e_keylog.cpp
void CmdKeyLogStart(const Args& args, Reply& reply);
void CmdKeyLog(const Args& args, Reply& reply);
void CmdFrontAfter(const Args& args, Reply& reply);
void CmdFrontKeys(const Args& args, Reply& reply);
void CmdFrontSeen(const Args& args, Reply& reply);
// Brings the armed window to the front when its time has come; milliseconds until it is
// due (0: none is armed).
DWORD ServiceFrontTaker();
// ---- the clipboard's other formats, and wordpad (e2e_formats.cpp)
void CmdClipPlace(const Args& args, Reply& reply);
void CmdClipDigest(const Args& args, Reply& reply);
void CmdClipRtf(const Args& args, Reply& reply);
void CmdWordpad(const Args& args, Reply& reply);
void CmdWordpadPaste(const Args& args, Reply& reply);
void CmdWordpadCopy(const Args& args, Reply& reply);

// ---- an editor of ours whose paste reads the clipboard late (e2e_late_reader.cpp)
void CmdLateEditor(const Args& args, Reply& reply);
void CmdLateGet(const Args& args, Reply& reply);
void CmdLateClose(const Args& args, Reply& reply);
void CmdLateLog(const Args& args, Reply& reply);

// ---- an editor of ours whose copy lands late, from a worker thread (e2e_late_copy.cpp)
void cmd_late_copy_editor(const Args& args, Reply& reply);
void cmd_late_copy_get(const Args& args, Reply& reply);
void cmd_late_copy_close(const Args& args, Reply& reply);
void end_late_copier();

// ---- the fastest conversion in notepad, the agent's own keys (e2e_limit.cpp)
void cmd_limit(const Args& args, Reply& reply);

}  // namespace e2e
