#include "keys/held_keys.h"

#include <cstring>

#include "keys/key_input.h"

bool HasRoomFor(const HeldKeys& held, bool up) {
  return held.count < (up ? kHeldRoom : kHeldPressRoom);
}

void HoldKey(HeldKeys& held, const HeldKey& key) {
  if (held.count < kHeldRoom) held.keys[held.count++] = key;
}

UINT AppendModifierPresses(const WORD* modifiers, std::size_t count, HKL layout, INPUT* records) {
  if (count == 0) return 0;
  UINT appended = 0;
  for (std::size_t i = 0; i < count; ++i) records[appended++] = MarkedKey(layout, modifiers[i], 0);
  records[appended++] = MarkedKey(layout, kNuvrelMaskKey, 0);
  records[appended++] = MarkedKey(layout, kNuvrelMaskKey, KEYEVENTF_KEYUP);
  return appended;
}

UINT AppendHeldKeys(HeldKeys& held, HWND front, bool drop_presses, INPUT* records, bool& dropped) {
  UINT appended = 0;
  for (std::size_t i = 0; i < held.count; ++i) {
    const HeldKey& key = held.keys[i];
    const bool up = (key.flags & LLKHF_UP) != 0;
    if (!up && (drop_presses || key.window != front)) {
      dropped = true;
      continue;
    }
    INPUT& record = records[appended++];
    std::memset(&record, 0, sizeof record);
    record.type = INPUT_KEYBOARD;
    record.ki.wVk = static_cast<WORD>(key.key);
    record.ki.wScan = static_cast<WORD>(key.scan_code);
    if (up) record.ki.dwFlags |= KEYEVENTF_KEYUP;
    if ((key.flags & LLKHF_EXTENDED) != 0) record.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    if (key.key == VK_PACKET) {
      // A character that another program typed as such: its code unit is the scan code.
      record.ki.wVk = 0;
      record.ki.dwFlags |= KEYEVENTF_UNICODE;
    }
    record.ki.dwExtraInfo = kNuvrelKeyMark;
  }
  std::memset(held.keys, 0, held.count * sizeof(HeldKey));
  held.count = 0;
  return appended;
}

void MarkReplayEnd(INPUT* records, UINT count) {
  if (count > 0) records[count - 1].ki.dwExtraInfo = kNuvrelReplayEndMark;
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
