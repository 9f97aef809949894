// State shared by the simulated platform's source files. Not for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_control.h"

struct MSG;

namespace sim::internal {

// What a handle of the simulation stands for: a global memory block, or a GDI object
// that the clipboard carries (a bitmap, whose bytes are its packed DIB; an enhanced
// metafile, whose bytes are its records; another GDI object, a palette say).
enum class HandleKind { Memory, Bitmap, EnhMetafile, GdiObject };

struct GlobalBlock {
  std::vector<BYTE> bytes;
  int locks = 0;
  bool system_owned = false;
  HandleKind kind = HandleKind::Memory;
  bool locked_once = false;  // the program could have written into it
};

// How another program renders a format that it placed for rendering on request: the
// first request takes `render_ms` of simulated time; `fails`: every request gives null.
struct Rendering {
  std::uint64_t render_ms = 0;
  bool fails = false;
};

struct ClipboardState {
  std::vector<std::pair<UINT, GlobalBlock*>> items;  // in the order placed
  DWORD sequence = 1;
  bool open = false;                         // open for the program
  bool changed_while_open = false;           // the program emptied or placed since it opened it
  bool other_holds = false;                  // held open by another program
  std::vector<std::u16string> format_names;  // registered formats, from 0xC000 up
  std::vector<ClipboardChange> changes;
  bool viewer = false;  // a clipboard viewer reads every change
  std::uint64_t viewer_hold = 0;
  std::uint64_t viewer_read_after = 1;  // how long after each change the viewer reads
  int viewer_reads = 0;
  // Formats the system renders from another (a bitmap's CF_DIB, say), made on the first
  // request and kept until the clipboard is emptied.
  std::vector<std::pair<UINT, GlobalBlock*>> synthesized;
  std::map<UINT, Rendering> renderings;  // another program's formats rendered on request
  int unwiped_frees = 0;  // blocks the program wrote into and freed with bytes still in them
};

void Record(std::string entry);
void Violation(std::string what);
// Counts a call of `kind` and tells whether the test asked it to fail.
bool ShouldFail(Call kind);

ClipboardState& Clipboard();
bool ClipboardOpenByProgram();
void ResetClipboard();
void ResetEditor();
void ResetShell();  // the shell's part of the simulation (windows, messages, ...)

void ResetKeyboard();
// How many of SendInput's `count` events it inserts (sim_keyboard.cpp).
UINT InsertedEvents(UINT count);

// A modifier's generic code for either hand's key (VK_LSHIFT gives VK_SHIFT, and so on);
// any other key as it is.
WORD GenericKey(WORD key);

// Copies `name` into the caller's buffer of `capacity` units, cut to fit and always
// terminated, as the platform's Get...NameW calls do; the units copied (0 when there is
// no room at all).
int CopyNameOut(const std::u16string& name, WCHAR* buffer, int capacity);

// The platform's lone Alt tap: Alt went down, no other key went down since, and Alt
// comes up. Fed every key event one application sees; true for the event that
// completes a tap, which opens that application's menu bar.
struct AltTapWatch {
  bool alt_alone = false;
  bool Completes(WORD generic_key, bool up) {
    const bool tap = up && generic_key == VK_MENU && alt_alone;
    alt_alone = !up && generic_key == VK_MENU;
    return tap;
  }
};

// Delivers key events: the low-level hooks see each first and may swallow it; then the
// keyboard state changes, a hotkey's key-down posts WM_HOTKEY, and otherwise the
// foreground application sees the event (with the hand's own code for a modifier).
// `injected`: sent by a program rather than typed.
void DeliverKeys(const std::vector<INPUT>& events, bool injected = true);
INPUT KeyEvent(WORD key, DWORD flags, ULONG_PTR extra_info = 0);
// Whether a low-level hook swallows the event (sim_hooks.cpp).
bool HooksSwallow(const KEYBDINPUT& key, bool injected);
void ResetHooks();
// How long a key event takes from the input stream to the hooks (sim_hooks.cpp).
std::uint64_t HookLatency();
// A key-down that completes a registered hotkey: WM_HOTKEY is posted to its holder
// (not for a repeat of a MOD_NOREPEAT one), and the key goes no further.
bool HotkeyTakesKey(WORD generic_key, bool repeat);
// The editor types a character (a KEYEVENTF_UNICODE key-down).
void EditorTypes(char16_t unit);
// Simulated threads (sim_threads.cpp): the clock's next scheduled time, ending every
// thread at Reset, and closing a thread's or an event's handle (false: not one).
std::optional<std::uint64_t> NextScheduledTime();
void ResetThreads();
bool CloseKernelObject(HANDLE handle);
// A simulated thread's own message queue, for GetMessageW and PeekMessageW there.
bool OnSimulatedThread();
BOOL ThreadGetMessage(MSG* message);
BOOL ThreadPeekMessage(MSG* message, UINT first, UINT last, bool remove);
// Queues a message posted to a window of simulated thread `thread` and lets the thread
// run; false (nothing queued) when `thread` is no simulated thread, or has ended.
bool PostToSimulatedThread(DWORD thread, const MSG& message);
// The editor's reaction to one key event.
void EditorKey(WORD key, bool up);

// Key events for an ordinary window in the foreground (sim_window_keys.cpp): the window
// that takes them, or null when the editor does; posting one as a key message; and the
// default handling of key and SC_KEYMENU messages (true when it handled `message`, which
// is then answered with 0).
void ResetWindowKeys();
HWND KeyboardWindow();
void PostKeyMessage(HWND window, WORD key, bool up, bool extended);
bool DefaultKeyHandling(HWND window, UINT message, WPARAM wParam);

// Tells the listeners and the viewer that a change of the clipboard is complete: when
// its changer closes it.
void ClipboardChanged();
// Posts WM_CLIPBOARDUPDATE to every window that listens for clipboard changes.
void NotifyClipboardListeners();

// The editor as a window: the handle GetForegroundWindow gives while the editor is in
// the foreground and has a window class (null otherwise), and that class.
HWND EditorWindow();
const std::u16string& EditorWindowClass();

// The stretch of time the editor's thread spends out of its message loop on one piece
// of work: from `since` until it is back there at `until` (kNever: it hangs).
struct EditorBusy {
  std::uint64_t since;
  std::uint64_t until;
};
// The piece the editor's thread is busy with now; nothing while it waits in its loop.
std::optional<EditorBusy> EditorBusyNow();

// The window in front while no simulated process's window is: the editor's, another
// application's, or none (sim_application_front.cpp).
void ResetFront();
HWND FrontWindow();
bool EditorInFront();
// Whether `window` is the other application's window in front.
bool IsOtherApplicationWindow(HWND window);
// GetWindowThreadProcessId, unrecorded, for the simulation's own use.
DWORD WindowThreadAndProcess(HWND window, DWORD* process_id);
// An input event reached the session now (GetLastInputInfo).
void InputArrived();
// A key event for the other application in front: counted, acted on by nobody.
void OtherApplicationKey();

// Formats rendered on request (sim_clipboard_render.cpp). A format placed with a null
// handle is an item with no block until its owner renders it: when a program reads it,
// WM_RENDERFORMAT is sent to the owner window, on the owner's thread, the reader waiting.
void ResetClipboardRender();
void ClipboardOpenedFor(HWND window);
// Emptied by the program (`by_program`) or by another program: WM_DESTROYCLIPBOARD to the
// owner there was, and the new owner.
void ClipboardEmptied(bool by_program);
// SetClipboardData of a null handle by the program: true when the format is now offered.
bool OfferFormat(UINT format);
// SetClipboardData while a format is rendered, without the clipboard open: true when the
// block is placed as the rendering.
bool RenderingTakes(UINT format, GlobalBlock* block);
bool OwnerRenders();
// A program reads `format` (the reader's window, or null): an offered one is rendered first.
void RenderBeforeRead(UINT format, HWND reader);
// A window is destroyed: while it owns formats not rendered yet, WM_RENDERALLFORMATS first.
void ClipboardOwnerGoes(HWND window);
// Runs `action` on simulated thread `thread`, as a message sent there is handled: at once
// when that thread is the caller's, or is not waiting for a message (sim_threads.cpp).
void RunOnThread(DWORD thread, const std::function<void()>& action);

// The editor's and the other programs' clipboard access: open, empty, place, close; the
// window that owns the content from then on (null: none, as an opening with no window).
bool OtherProgramReplacesClipboard(std::vector<ClipboardItem> items, HWND owner = nullptr);
// The owner of the clipboard's content opens it again and adds formats, without emptying.
bool OtherProgramAddsToClipboard(std::vector<ClipboardItem> items);
std::optional<std::u16string> ReadClipboardText();
// Registers a clipboard format for another program (no trace): its identifier.
UINT RegisterFormatName(const std::u16string& name);

// Global blocks and the GDI objects the clipboard carries (sim_clipboard.cpp): a new
// one of the program's, the block behind a handle (null: none of ours), and its end.
GlobalBlock* NewGlobalBlock(std::size_t bytes, HandleKind kind);
GlobalBlock* FindGlobalBlock(HANDLE handle);
void DeleteGlobalBlock(GlobalBlock* block);
// The kind of handle a format's data is (sim_clipboard_formats.cpp).
HandleKind KindOfFormat(UINT format);
// The data GetClipboardData gives for a format of the open clipboard: placed, rendered
// on request by another program, or synthesized by the system from another; null when
// there is none.
GlobalBlock* ClipboardDataOf(UINT format);
// Every format the clipboard offers, in EnumClipboardFormats' order: those placed, then
// those the system synthesizes from them.
std::vector<UINT> OfferedFormats();
// Drops the synthesized formats and the pending renderings, when the clipboard is
// emptied.
void ForgetRenderings(ClipboardState& clipboard);

// Other programs' clipboard owners and the threads that open the clipboard
// (sim_clipboard_owners.cpp).
void ResetClipboardOwners();
// Another program's window that owns the clipboard, or null; it loses the clipboard at
// an emptying; whether it has gone; whether `window` is it (still a window, or at all).
HWND OtherClipboardOwner();
void OtherOwnerLosesClipboard();
// A window of another program's (the editor's, or the other program's owner window) owns
// the clipboard from now on, answering its messages.
void OtherOwnerTakesClipboard(HWND window);
bool OtherOwnerGone();
bool IsLiveOtherOwner(HWND window);
bool IsOtherOwner(HWND window);
// SendMessageTimeoutW to that window.
LRESULT OtherOwnerAnswers(UINT flags, UINT timeout_ms, DWORD_PTR* result);
void ClipboardOpenedOnThread(DWORD thread);
bool ClipboardOpenByThisThread();
bool EmptyClipboardShouldFail();
// The program's heap blocks, for WatchFreedHeapFor.
void HeapBlockAllocated(void* block, std::size_t bytes);
void HeapBlockFreed(void* block);
// The calling thread waits `ms` of simulated time (kNever: until Reset), as inside a
// call that waits for another program: the program's thread lets the clock run; a
// simulated thread hands the turn back and runs on when the clock gets there
// (sim_threads.cpp).
void WaitOnThisThread(std::uint64_t ms);
// Whether the calling simulated thread is handling a message sent to it.
bool HandlingSentMessage();

}  // namespace sim::internal
