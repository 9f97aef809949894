// A test editor's steps with their times, for an end-to-end row's failure message.
#include <cstdio>

#include "standins/standins.h"

namespace standins {

double MillisecondsNow() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Old entries stay in the array; a zero count is enough to hide them.
void RestartSteps(EditorSteps& log) {
  log.count = 0;
  log.start = MillisecondsNow();
}

// The entry is filled before count is raised, so a reader going by count doesn't meet a
// half-written step. Load and store are separate, so steps must come from one thread at a time.
// Once kLimit is reached, later steps are dropped.
void NoteStep(EditorSteps& log, wchar_t kind, unsigned value) {
  const int at = log.count.load();
  if (at >= EditorSteps::kLimit) return;
  log.steps[at] = {MillisecondsNow() - log.start.load(), kind, value};
  log.count = at + 1;
}

// Packs the key above four low bits of modifiers: Ctrl+V is 0x56 << 4 | 2 = 0x562, which StepsText
// prints as k56/2.
void NoteKeyStep(EditorSteps& log, WPARAM key) {
  const unsigned modifiers = ((GetKeyState(VK_SHIFT) & 0x8000) ? 1u : 0u) |
                             ((GetKeyState(VK_CONTROL) & 0x8000) ? 2u : 0u) |
                             ((GetKeyState(VK_MENU) & 0x8000) ? 4u : 0u);
  NoteStep(log, L'k', static_cast<unsigned>(key) << 4 | modifiers);
}

// Gives entries such as "k56/2@12,p3@15", with times in whole milliseconds since the restart.
// Kinds other than k, c and p print without their value.
std::wstring StepsText(const EditorSteps& log) {
  std::wstring text;
  wchar_t entry[48];
  const int count = log.count.load();
  for (int i = 0; i < count; ++i) {
    const EditorSteps::Step& step = log.steps[i];
    const wchar_t* comma = text.empty() ? L"" : L",";
    if (step.kind == L'k')
      swprintf(entry, 48, L"%sk%X/%u@%.0f", comma, step.value >> 4, step.value & 7u, step.at);
    else if (step.kind == L'c' || step.kind == L'p')
      swprintf(entry, 48, L"%s%c%u@%.0f", comma, step.kind, step.value, step.at);
    else
      swprintf(entry, 48, L"%s%c@%.0f", comma, step.kind, step.at);
    text += entry;
  }
  return text;
}

}  // namespace standins
