#include "keys/key_input.h"

#include <atomic>
#include <cstring>

namespace {

// The longest batch: the release of the hotkey's keys, led by the mask key.
constexpr UINT kMaxEvents = 2 + kModifierKeys + 1;

std::atomic<std::uint64_t> g_marked_sent{0};

// The keys that a keyboard sends with the E0 prefix. Not taken from the mapping alone:
// Wine maps Left without it, which would make it the keypad's 4.
bool IsExtendedKey(WORD key) {
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_RCONTROL:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

void SetKey(INPUT& event, HKL layout, WORD key, DWORD flags) {
  event = MarkedKey(layout, key, flags);
}

// Sends the batch; when Windows inserts only part of it, the keys it pressed and had
// not released yet go up again, so that no modifier stays down.
KeysSent SendEvents(INPUT* events, UINT count) {
  const UINT inserted = SendMarkedInput(count, events);
  if (inserted >= count) return KeysSent::All;
  INPUT releases[kMaxEvents];
  const UINT release_count = ReleasesOfPart(events, inserted, releases);
  if (release_count > 0) SendMarkedInput(release_count, releases);
  return inserted == 0 ? KeysSent::None : KeysSent::Part;
}

}  // namespace

INPUT MarkedKey(HKL layout, std::uint16_t key, DWORD flags) {
  INPUT event;
  std::memset(&event, 0, sizeof event);
  const UINT scan = key == kNuvrelMaskKey ? kNuvrelMaskScanCode
                                          : MapVirtualKeyExW(key, MAPVK_VK_TO_VSC_EX, layout);
  event.type = INPUT_KEYBOARD;
  event.ki.wVk = key;
  event.ki.wScan = static_cast<WORD>(scan & 0xFF);
  event.ki.dwFlags = flags;
  if ((scan & 0xFF00) == 0xE000 || IsExtendedKey(key)) event.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  event.ki.dwExtraInfo = kNuvrelKeyMark;
  return event;
}

UINT ReleasesOfPart(const INPUT* records, UINT inserted, INPUT* releases) {
  UINT count = 0;
  for (UINT i = inserted; i-- > 0;) {
    const KEYBDINPUT& press = records[i].ki;
    if ((press.dwFlags & (KEYEVENTF_KEYUP | KEYEVENTF_UNICODE)) != 0) continue;
    bool released = false;
    for (UINT j = i + 1; j < inserted && !released; ++j) {
      released = records[j].ki.wVk == press.wVk && (records[j].ki.dwFlags & KEYEVENTF_KEYUP) != 0;
    }
    bool listed = false;
    for (UINT j = 0; j < count && !listed; ++j) listed = releases[j].ki.wVk == press.wVk;
    if (released || listed) continue;
    releases[count] = records[i];
    releases[count].ki.dwFlags |= KEYEVENTF_KEYUP;
    releases[count++].ki.dwExtraInfo = kNuvrelKeyMark;
  }
  return count;
}

UINT SendMarkedInput(UINT count, INPUT* events) {
  if (count == 0) return 0;
  g_marked_sent += count;
  return SendInput(count, events, sizeof(INPUT));
}

std::uint64_t MarkedKeyEventsSent() { return g_marked_sent.load(); }

KeysSent SendKeyCombo(HKL layout, std::uint16_t modifier, std::uint16_t second_modifier,
                      std::uint16_t key) {
  WORD keys[3];
  UINT pressed = 0;
  if (modifier != 0) keys[pressed++] = modifier;
  if (second_modifier != 0) keys[pressed++] = second_modifier;
  keys[pressed++] = key;
  INPUT events[6];
  std::memset(events, 0, sizeof events);
  UINT count = 0;
  for (UINT i = 0; i < pressed; ++i) SetKey(events[count++], layout, keys[i], 0);
  for (UINT i = pressed; i-- > 0;) SetKey(events[count++], layout, keys[i], KEYEVENTF_KEYUP);
  return SendEvents(events, count);
}

KeysSent SendWordAndCharacterStep(HKL layout, std::uint16_t arrow) {
  struct Key {
    WORD key;
    DWORD flags;
  };
  const Key steps[] = {{VK_CONTROL, 0},
                       {VK_SHIFT, 0},
                       {arrow, 0},
                       {arrow, KEYEVENTF_KEYUP},
                       {VK_CONTROL, KEYEVENTF_KEYUP},
                       {arrow, 0},
                       {arrow, KEYEVENTF_KEYUP},
                       {VK_SHIFT, KEYEVENTF_KEYUP}};
  constexpr UINT kCount = sizeof steps / sizeof steps[0];
  INPUT events[kCount];
  std::memset(events, 0, sizeof events);
  for (UINT i = 0; i < kCount; ++i) SetKey(events[i], layout, steps[i].key, steps[i].flags);
  return SendEvents(events, kCount);
}

KeysSent ReleaseHotkeyKeys(HKL layout) {
  // The application saw Alt go down but not the hotkey's H, so an Alt key-up now would
  // be a lone Alt tap and open its menu bar (when the user pressed Shift first). A key
  // press in between, of a key no program acts on, makes it an ordinary release, ours
  // and the user's own one later alike.
  //
  // A generic modifier code acts as the left-hand key: each hand's key is released by
  // its own code, the right Alt and Ctrl with the extended-key flag that names them.
  INPUT events[kMaxEvents];
  UINT count = 0;
  events[count++] = MarkedKey(layout, kNuvrelMaskKey, 0);
  events[count++] = MarkedKey(layout, kNuvrelMaskKey, KEYEVENTF_KEYUP);
  for (WORD sided : kSidedModifiers) events[count++] = MarkedKey(layout, sided, KEYEVENTF_KEYUP);
  events[count++] = MarkedKey(layout, kHotkeyKey, KEYEVENTF_KEYUP);
  return SendEvents(events, count);
}
