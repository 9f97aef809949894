// The state the simulated shell services share: its starting state and reset, the shell
// calls' faults on demand, and call arguments as trace text.
#include <cstdio>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

ShellState Fresh() {
  ShellState state;
  Process tester;
  tester.id = state.next_process++;
  tester.instance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x141000000U});
  state.processes[tester.id] = tester;
  state.running.push_back(tester.id);
  return state;
}

}  // namespace

ShellState& Shell() {
  static ShellState state = Fresh();
  return state;
}

Process& Current() {
  ShellState& shell = Shell();
  return shell.processes.at(shell.running.back());
}

bool Failing(ShellCall kind) { return Shell().failing[kind]; }

std::string Hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

// UTF-8 for the trace; code units that do not pair up are written as U+FFFD.
std::string Narrow(LPCWSTR text) {
  std::string out;
  if (text == nullptr) return "(null)";
  // An atom or a resource number in pointer clothing. Appended piece by piece: GCC 12
  // warns falsely (-Wrestrict) when a literal is prefixed or assigned here.
  if (reinterpret_cast<std::uintptr_t>(text) < 0x10000) {
    out += '#';
    out += std::to_string(reinterpret_cast<std::uintptr_t>(text));
    return out;
  }
  for (std::size_t i = 0; text[i] != 0; ++i) {
    char32_t point = text[i];
    if (point >= 0xD800 && point <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (point >= 0xD800 && point <= 0xDFFF) {
      point = 0xFFFD;
    }
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

std::u16string Copy(LPCWSTR text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

void FailShellCall(ShellCall kind, bool fail) { Shell().failing[kind] = fail; }

namespace internal {

void ResetShell() { Shell() = Fresh(); }

}  // namespace internal
}  // namespace sim
