#include "keys/held_keys.h"

#include <cstring>

#include "keys/key_input.h"

namespace {

// The held record of a swallowed hotkey's place: the mask key, which no keyboard has.
constexpr DWORD kHotkeyPlace = kNuvrelMaskKey;

INPUT HeldRecord(const HeldKey& key) {
  INPUT record;
  std::memset(&record, 0, sizeof record);
  record.type = INPUT_KEYBOARD;
  record.ki.wVk = static_cast<WORD>(key.key);
  record.ki.wScan = static_cast<WORD>(key.scan_code);
  if ((key.flags & LLKHF_UP) != 0) record.ki.dwFlags |= KEYEVENTF_KEYUP;
  if ((key.flags & LLKHF_EXTENDED) != 0) record.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  if (key.key == VK_PACKET) {
    // A character that another program typed as such: its code unit is the scan code.
    record.ki.wVk = 0;
    record.ki.dwFlags |= KEYEVENTF_UNICODE;
  }
  record.ki.dwExtraInfo = kNuvrelKeyMark;
  return record;
}

struct ReplayWriter {
  INPUT* records;
  UINT count;
  HKL layout;
  bool told[kKeyCodes];  // as the application will take the keys, record by record

  void Key(WORD key, DWORD flags) { records[count++] = MarkedKey(layout, key, flags); }
  void Mask() {
    Key(kNuvrelMaskKey, 0);
    Key(kNuvrelMaskKey, KEYEVENTF_KEYUP);
  }
  // Releases, then presses, so that the application's modifiers are the `held` ones; the
  // mask key before a release (no Alt comes up alone) and after the presses.
  void BringInStep(unsigned held) {
    bool masked = false;
    for (std::size_t i = 0; i < kModifierKeys; ++i) {
      const WORD key = kSidedModifiers[i];
      if (!told[key] || (held & (1u << i)) != 0) continue;
      if (!masked) Mask();
      masked = true;
      Key(key, KEYEVENTF_KEYUP);
      told[key] = false;
    }
    bool pressed = false;
    for (std::size_t i = 0; i < kModifierKeys; ++i) {
      const WORD key = kSidedModifiers[i];
      if (told[key] || (held & (1u << i)) == 0) continue;
      Key(key, 0);
      told[key] = true;
      pressed = true;
    }
    if (pressed) Mask();
  }
};

}  // namespace

bool HasRoomFor(const HeldKeys& held, bool up) {
  return held.count < (up ? kHeldRoom : kHeldPressRoom);
}

void HoldKey(HeldKeys& held, const HeldKey& key, unsigned modifiers_before) {
  if (held.count == 0) held.modifiers_at_first = modifiers_before;
  if (held.count < kHeldRoom) held.keys[held.count++] = key;
}

bool WouldReachApplication(const ChordKeys& chord, DWORD recorded_key, bool up) {
  return !up || !ReleasedByCycle(recorded_key) || chord.told_down[recorded_key];
}

void HoldHotkeyPlace(HeldKeys& held, HWND front, unsigned modifiers_before) {
  if (!HasRoomFor(held, false)) return;
  HoldKey(held, {kHotkeyPlace, 0, 0, front}, modifiers_before);
  HoldKey(held, {kHotkeyPlace, 0, LLKHF_UP, front}, modifiers_before);
}

UINT AppendReplay(HeldKeys& held, const ChordKeys& chord, const ReplayPlan& plan, INPUT* records,
                  bool& dropped) {
  ReplayWriter writer{records, 0, plan.layout, {}};
  std::memcpy(writer.told, chord.told_down, sizeof writer.told);
  unsigned user = held.count > 0 ? held.modifiers_at_first : HeldModifiers(chord.down);
  const bool bring_in_step = plan.bring_in_step && !plan.drop_presses;
  bool in_step = !bring_in_step;
  for (std::size_t i = 0; i < held.count; ++i) {
    const HeldKey& key = held.keys[i];
    const bool up = (key.flags & LLKHF_UP) != 0;
    const DWORD recorded = RecordedKey(key.key, key.scan_code, (key.flags & LLKHF_EXTENDED) != 0);
    const bool modifier = IsSidedModifier(recorded);
    for (std::size_t m = 0; m < kModifierKeys; ++m) {
      if (kSidedModifiers[m] == recorded) user = up ? user & ~(1u << m) : user | (1u << m);
    }
    if (key.key == kHotkeyPlace) {
      if (plan.drop_presses) continue;
      if (!in_step) writer.BringInStep(user);
      in_step = true;
      if (!up) writer.Mask();
      continue;
    }
    // Only the key-ups of what the application takes for down go; with the presses
    // dropped (keys may have been missed) every key-up goes, as one too many is harmless.
    if (up && ReleasedByCycle(recorded) && !writer.told[recorded] && !plan.drop_presses) continue;
    if (!up && (plan.drop_presses || key.window != plan.front)) {
      dropped = true;
      continue;
    }
    // Modifiers come in step at the first key they act on; until then they only count.
    if (!in_step && modifier) continue;
    if (!in_step) writer.BringInStep(user);
    in_step = true;
    records[writer.count++] = HeldRecord(key);
    writer.told[recorded] = !up;
  }
  if (bring_in_step) writer.BringInStep(HeldModifiers(chord.down));
  std::memset(held.keys, 0, held.count * sizeof(HeldKey));
  held.count = 0;
  return writer.count;
}

void MarkReplayEnd(INPUT* records, UINT count) {
  if (count > 0) records[count - 1].ki.dwExtraInfo = kNuvrelReplayEndMark;
}
