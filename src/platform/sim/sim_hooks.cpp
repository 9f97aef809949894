// Simulated low-level keyboard hooks, and the user's keyboard as time goes by: keys
// typed at given times and keys held down with the keyboard's auto-repeat.
//
// Windows calls a low-level hook on the thread that installed it, through that
// thread's message loop, while the event waits. Here the hooks are called at once, on
// the thread that delivers the event, in the same order and with the same record; so
// a hook procedure must be safe to run on any thread, as it is when it only appends
// under a lock.
#include <algorithm>
#include <string>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

struct Hook {
  HHOOK handle;
  HOOKPROC procedure;
};

struct HookState {
  std::vector<Hook> hooks;  // in the order installed; the last one is called first
  std::uintptr_t next_handle = 0x4B00;
  bool failing = false;
  std::uint64_t latency_ms = 0;
  bool bypassed = false;
  int bypassing_events = 0;
};

HookState& Hooks() {
  static HookState state;
  return state;
}

WORD KeyOfUnit(char16_t unit) {
  if (unit >= u'a' && unit <= u'z') return static_cast<WORD>(unit - u'a' + 'A');
  if (unit == u' ') return VK_SPACE;
  internal::Violation("UserTypes: no key for this character");
  return 0;
}

}  // namespace

std::size_t KeyboardHookCount() { return Hooks().hooks.size(); }
void FailKeyboardHooks(bool fail) { Hooks().failing = fail; }
void KeyEventsReachHooksAfter(std::uint64_t delay_ms) { Hooks().latency_ms = delay_ms; }
void KeyEventsBypassHooks(bool bypass) { Hooks().bypassed = bypass; }
int KeyEventsThatBypassedHooks() { return Hooks().bypassing_events; }

void UserTypes(const std::u16string& keys, std::uint64_t start_ms, std::uint64_t interval_ms,
               std::uint64_t hold_ms, KeyOrigin origin) {
  std::uint64_t time = start_ms;
  for (char16_t unit : keys) {
    const WORD key = KeyOfUnit(unit);
    At(time, [key, origin] {
      internal::DeliverKeys({internal::KeyEvent(key, 0, origin.extra_info)}, origin.injected);
    });
    At(time + hold_ms, [key, origin] {
      internal::DeliverKeys({internal::KeyEvent(key, KEYEVENTF_KEYUP, origin.extra_info)},
                            origin.injected);
    });
    time += interval_ms;
  }
}

void UserHoldsKeysFor(const std::vector<WORD>& keys, std::uint64_t start_ms, std::uint64_t hold_ms,
                      KeyRepeat repeat) {
  if (keys.empty()) return;
  At(start_ms, [keys] {
    for (WORD key : keys) internal::DeliverKeys({internal::KeyEvent(key, 0)}, false);
  });
  const WORD repeating = keys.back();
  const bool modifier = internal::GenericKey(repeating) == VK_SHIFT ||
                        internal::GenericKey(repeating) == VK_CONTROL ||
                        internal::GenericKey(repeating) == VK_MENU;
  if (!modifier && repeat.interval_ms > 0) {
    for (std::uint64_t at = start_ms + repeat.delay_ms; at < start_ms + hold_ms;
         at += repeat.interval_ms) {
      At(at, [repeating] { internal::DeliverKeys({internal::KeyEvent(repeating, 0)}, false); });
    }
  }
  At(start_ms + hold_ms, [keys] {
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
      internal::DeliverKeys({internal::KeyEvent(*key, KEYEVENTF_KEYUP)}, false);
  });
}

namespace internal {

void ResetHooks() { Hooks() = HookState{}; }

std::uint64_t HookLatency() { return Hooks().latency_ms; }

bool HooksSwallow(const KEYBDINPUT& key, bool injected) {
  if (Hooks().hooks.empty()) return false;
  if (Hooks().bypassed) {
    ++Hooks().bypassing_events;
    return false;
  }
  const bool up = (key.dwFlags & KEYEVENTF_KEYUP) != 0;
  const bool unicode = (key.dwFlags & KEYEVENTF_UNICODE) != 0;
  KBDLLHOOKSTRUCT record{};
  record.vkCode = unicode ? VK_PACKET : key.wVk;
  record.scanCode = key.wScan;
  record.flags = (up ? LLKHF_UP : 0u) | (injected ? LLKHF_INJECTED : 0u) |
                 ((key.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0 ? LLKHF_EXTENDED : 0u);
  record.time = static_cast<DWORD>(Now());
  record.dwExtraInfo = key.dwExtraInfo;
  const bool system = KeyIsDown(VK_MENU) && !KeyIsDown(VK_CONTROL);
  const WPARAM message =
      up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
  // A hook may remove itself or another while it runs: call a copy of the list.
  const std::vector<Hook> hooks = Hooks().hooks;
  for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook) {
    if (hook->procedure(HC_ACTION, message, reinterpret_cast<LPARAM>(&record)) != 0) return true;
  }
  return false;
}

}  // namespace internal
}  // namespace sim

using sim::internal::Record;

HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE, DWORD thread_id) {
  sim::HookState& state = sim::Hooks();
  if (kind != WH_KEYBOARD_LL || procedure == nullptr || thread_id != 0) {
    sim::internal::Violation("SetWindowsHookExW: only a global WH_KEYBOARD_LL hook is simulated");
    return nullptr;
  }
  if (state.failing) {
    Record("SetWindowsHookExW WH_KEYBOARD_LL -> null");
    sim::SetError(sim::kAccessDenied);
    return nullptr;
  }
  state.next_handle += 4;
  const HHOOK hook = reinterpret_cast<HHOOK>(state.next_handle);
  state.hooks.push_back({hook, procedure});
  Record("SetWindowsHookExW WH_KEYBOARD_LL");
  return hook;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  Record("UnhookWindowsHookEx");
  const auto removed = std::erase_if(
      sim::Hooks().hooks, [hook](const sim::Hook& entry) { return entry.handle == hook; });
  if (removed == 0) {
    sim::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }
