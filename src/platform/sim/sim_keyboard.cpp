// The simulated keyboard: which keys are logically down, as synthetic input and the
// user's own presses leave them, and the delivery of key events to the foreground
// application.
//
// As on Windows, the state is kept per hand: an injected generic modifier names one
// hand's key. VK_SHIFT without the right Shift's scan code, and VK_CONTROL or VK_MENU
// without the extended-key flag, act as the left-hand key; a generic code is down while
// either hand's key is. Key events go to the foreground application: the editor, or an
// ordinary window of a simulated process when one is in the foreground.
#include <map>
#include <set>
#include <string_view>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_control.h"
#include "platform/sim/sim_shell_internal.h"
#include "platform/sim/sim_windows.h"

namespace sim {
namespace {

constexpr WORD kRightShiftScanCode = 0x36;

std::set<WORD>& KeysDown() {
  static std::set<WORD> down;
  return down;
}

bool& RightShiftKeptAsLeft() {
  static bool kept = false;
  return kept;
}

// Windows' default input-language hotkey, Left Alt+Shift: Alt and Shift pressed with no
// other key between them and their release switches the input language.
struct LanguageHotkeyWatch {
  bool armed = false;
  int switches = 0;
};

LanguageHotkeyWatch& LanguageHotkey() {
  static LanguageHotkeyWatch watch;
  return watch;
}

void WatchLanguageHotkey(WORD key, bool up) {
  LanguageHotkeyWatch& watch = LanguageHotkey();
  const bool alt_or_shift = key == VK_LMENU || key == VK_LSHIFT || key == VK_RSHIFT;
  if (!up) {
    watch.armed = alt_or_shift && KeysDown().count(VK_LMENU) != 0 &&
                  (KeysDown().count(VK_LSHIFT) != 0 || KeysDown().count(VK_RSHIFT) != 0);
    return;
  }
  if (watch.armed && alt_or_shift) ++watch.switches;
  watch.armed = false;
}

struct LayoutState {
  Layout editor = Layout::Us;
  std::set<Layout> loaded = {Layout::Us};
  std::map<int, UINT> short_inputs;  // SendInput's ordinal: the events it inserts
  int send_inputs = 0;
};

LayoutState& Layouts() {
  static LayoutState state;
  return state;
}

// The letters of a keyboard's three letter rows, by the scan code of their position
// (0x10, 0x1E and 0x2C begin the rows); '.' where a row has no letter.
constexpr std::string_view kQwertyRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
constexpr std::string_view kDvorakRows[] = {"...PYFGCRL", "AOEUIDHTNS", ".QJKXBMWVZ"};
constexpr UINT kRowStarts[] = {0x10, 0x1E, 0x2C};

UINT LetterScanCode(UINT key, Layout layout) {
  const std::string_view* rows = layout == Layout::Dvorak ? kDvorakRows : kQwertyRows;
  for (int row = 0; row < 3; ++row) {
    const std::size_t at = rows[row].find(static_cast<char>(key));
    if (at != std::string_view::npos) return kRowStarts[row] + static_cast<UINT>(at);
  }
  return 0;
}

// A keyboard's scan codes (set 1), the E0 prefix in the high byte, as Windows gives them.
UINT ScanCode(UINT key, Layout layout) {
  if (key >= 'A' && key <= 'Z') return LetterScanCode(key, layout);
  switch (key) {
    case VK_SHIFT:
    case VK_LSHIFT:
      return 0x2A;
    case VK_RSHIFT:
      return kRightShiftScanCode;
    case VK_CONTROL:
    case VK_LCONTROL:
      return 0x1D;
    case VK_RCONTROL:
      return 0xE01D;
    case VK_MENU:
    case VK_LMENU:
      return 0x38;
    case VK_RMENU:
      return 0xE038;
    case VK_LEFT:
      return 0xE04B;
    case VK_RIGHT:
      return 0xE04D;
    case VK_UP:
      return 0xE048;
    case VK_DOWN:
      return 0xE050;
    case VK_SPACE:
      return 0x39;
    case VK_ESCAPE:
      return 0x01;
    default:
      return 0;
  }
}

WORD SidedKey(const KEYBDINPUT& key) {
  const bool extended = (key.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
  switch (key.wVk) {
    case VK_SHIFT:
      return key.wScan == kRightShiftScanCode ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
      return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
      return extended ? VK_RMENU : VK_LMENU;
    default:
      return key.wVk;
  }
}

}  // namespace

bool KeyIsDown(WORD key) {
  const std::set<WORD>& down = KeysDown();
  switch (key) {
    case VK_SHIFT:
      return down.count(VK_LSHIFT) + down.count(VK_RSHIFT) != 0;
    case VK_CONTROL:
      return down.count(VK_LCONTROL) + down.count(VK_RCONTROL) != 0;
    case VK_MENU:
      return down.count(VK_LMENU) + down.count(VK_RMENU) != 0;
    default:
      return down.count(key) != 0;
  }
}

void UserHoldsKeys(const std::vector<WORD>& keys) {
  for (WORD key : keys) internal::DeliverKeys({internal::KeyEvent(key, 0)}, false);
}

void KeyStateKeepsRightShiftAsLeft(bool keep) { RightShiftKeptAsLeft() = keep; }

int InputLanguageSwitches() { return LanguageHotkey().switches; }

HKL LayoutHandle(Layout layout) {
  switch (layout) {
    case Layout::Us:
      return reinterpret_cast<HKL>(std::uintptr_t{0x04090409});
    case Layout::Hebrew:
      return reinterpret_cast<HKL>(std::uintptr_t{0x040D040D});
    case Layout::Dvorak:
      return reinterpret_cast<HKL>(std::uintptr_t{0xF0020409});
  }
  return nullptr;
}

void SetEditorLayout(Layout layout) { Layouts().editor = layout; }

void SendInputInsertsOnly(int ordinal, UINT inserted) {
  Layouts().short_inputs[ordinal] = inserted;
}

void UserReleasesKeys(const std::vector<WORD>& keys) {
  for (WORD key : keys) internal::DeliverKeys({internal::KeyEvent(key, KEYEVENTF_KEYUP)}, false);
}

namespace internal {

void ResetKeyboard() {
  KeysDown().clear();
  LanguageHotkey() = LanguageHotkeyWatch{};
  RightShiftKeptAsLeft() = false;
  Layouts() = LayoutState{};
}

UINT InsertedEvents(UINT count) {
  const auto found = Layouts().short_inputs.find(++Layouts().send_inputs);
  return found == Layouts().short_inputs.end() ? count : std::min(count, found->second);
}

INPUT KeyEvent(WORD key, DWORD flags, ULONG_PTR extra_info) {
  INPUT event{};
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = key;
  event.ki.dwFlags = flags;
  event.ki.dwExtraInfo = extra_info;
  return event;
}

WORD GenericKey(WORD key) {
  switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return key;
  }
}

namespace {

// One event from the stream: the hooks, then the key state, the hotkeys and the
// application in front.
void DeliverKeyNow(const INPUT& event, bool injected) {
  if (event.type != INPUT_KEYBOARD) return;
  InputArrived();
  if (HooksSwallow(event.ki, injected)) return;
  const bool up = (event.ki.dwFlags & KEYEVENTF_KEYUP) != 0;
  if ((event.ki.dwFlags & KEYEVENTF_UNICODE) != 0) {
    if (!up && KeyboardWindow() == nullptr) EditorTypes(event.ki.wScan);
    return;
  }
  WORD key = SidedKey(event.ki);
  if (key == VK_RSHIFT && RightShiftKeptAsLeft()) key = VK_LSHIFT;
  const bool repeat = !up && KeysDown().count(key) != 0;
  if (up) {
    KeysDown().erase(key);
  } else {
    KeysDown().insert(key);
  }
  if (!repeat) WatchLanguageHotkey(key, up);
  if (!up && HotkeyTakesKey(GenericKey(key), repeat)) return;
  if (const HWND window = KeyboardWindow()) {
    PostKeyMessage(window, key, up, (event.ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0);
  } else if (EditorInFront()) {
    EditorKey(key, up);
  } else if (FrontWindow() != nullptr) {
    OtherApplicationKey();
  }
}

}  // namespace

void DeliverKeys(const std::vector<INPUT>& events, bool injected) {
  if (const std::uint64_t latency = HookLatency(); latency > 0) {
    // The stream keeps its order: the clock runs actions due at one time in the order
    // they were scheduled.
    for (const INPUT& event : events)
      At(Now() + latency, [event, injected] { DeliverKeyNow(event, injected); });
    return;
  }
  for (const INPUT& event : events) DeliverKeyNow(event, injected);
}

}  // namespace internal
}  // namespace sim

UINT MapVirtualKeyExW(UINT code, UINT map_type, HKL layout) {
  if (map_type != MAPVK_VK_TO_VSC_EX) {
    sim::internal::Violation("MapVirtualKeyExW: only MAPVK_VK_TO_VSC_EX is simulated");
    return 0;
  }
  for (sim::Layout known : {sim::Layout::Us, sim::Layout::Hebrew, sim::Layout::Dvorak}) {
    if (layout == sim::LayoutHandle(known)) return sim::ScanCode(code, known);
  }
  // An unknown layout: Windows maps through the current one.
  return sim::ScanCode(code, sim::Layout::Us);
}

HKL GetKeyboardLayout(DWORD thread_id) {
  sim::internal::Record("GetKeyboardLayout");
  if (thread_id != 0 && thread_id == sim::EditorThreadId())
    return sim::LayoutHandle(sim::Layouts().editor);
  return sim::LayoutHandle(sim::Layout::Us);
}

HKL LoadKeyboardLayoutW(LPCWSTR id, UINT) {
  std::u16string name;
  for (; id != nullptr && *id != 0; ++id) name.push_back(*id);
  const std::pair<const char16_t*, sim::Layout> known[] = {{u"00000409", sim::Layout::Us},
                                                           {u"0000040D", sim::Layout::Hebrew},
                                                           {u"0000040d", sim::Layout::Hebrew},
                                                           {u"00010409", sim::Layout::Dvorak}};
  for (const auto& [identifier, layout] : known) {
    if (name != identifier) continue;
    sim::Layouts().loaded.insert(layout);
    return sim::LayoutHandle(layout);
  }
  return sim::LayoutHandle(sim::Layout::Us);
}

int GetKeyboardLayoutList(int capacity, HKL* layouts) {
  const std::set<sim::Layout>& loaded = sim::Layouts().loaded;
  if (capacity == 0) return static_cast<int>(loaded.size());
  int count = 0;
  for (sim::Layout layout : loaded) {
    if (count == capacity) break;
    layouts[count++] = sim::LayoutHandle(layout);
  }
  return count;
}

BOOL UnloadKeyboardLayout(HKL layout) {
  for (sim::Layout known : {sim::Layout::Hebrew, sim::Layout::Dvorak}) {
    if (layout == sim::LayoutHandle(known)) return sim::Layouts().loaded.erase(known) != 0;
  }
  return FALSE;
}

std::int16_t GetAsyncKeyState(int key) {
  if (key < 0 || key > 0xFF) return 0;
  return sim::KeyIsDown(static_cast<WORD>(key)) ? std::int16_t{-0x8000} : std::int16_t{0};
}
