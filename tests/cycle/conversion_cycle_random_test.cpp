// Thousands of conversion cycles on the simulated platform, each with its own random
// application delays (and now and then a busy application, or another window that comes
// to the front), clipboard holds by another program (short ones and ones beyond
// the clipboard steps' one-second patience), a clipboard viewer reading every change
// and holding the clipboard meanwhile, keys still held by the user, and failures
// of allocation, key input and the clipboard calls. After every cycle the platform must
// be left clean, and the user's clipboard text must be back whenever nothing made that
// impossible. NUVREL_RANDOM_SEED=<n> replays another run; a failure names its seed and
// cycle.
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cycle/conversion_cycle.h"
#include "platform/windows_api.h"
#include "support/sim_fixture.h"

namespace {

using ConversionCycleRandomized = SimulatedPlatform;

constexpr int kCycles = 4000;
constexpr std::uint64_t kPatience = 1000;
constexpr std::uint64_t kAfterCopy = 120;  // the cycle's wait after each Ctrl+C

std::uint64_t SeedFromEnvironment() {
  const char* text = std::getenv("NUVREL_RANDOM_SEED");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 20261218u;
}

struct CycleSetup {
  std::ostringstream description;
  bool user_has_text = false;
  bool hold_beyond_patience = false;
  bool allocation_fails = false;
  bool copy_lands_late = false;
};

// Arranges one random cycle and says what it arranged.
void Arrange(std::mt19937_64& random, CycleSetup& setup) {
  auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
  };
  auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };

  switch (pick(0, 3)) {
    case 0:
      sim::OtherProgramSetsClipboard({sim::PictureItem()});
      setup.description << "clipboard: picture; ";
      break;
    case 1:
      setup.description << "clipboard: empty; ";
      break;
    default:
      sim::OtherProgramSetsClipboardText(u"user's text");
      setup.user_has_text = true;
      setup.description << "clipboard: text; ";
  }

  if (chance(0.3)) {
    const std::uint64_t hold = pick(0, 300);
    sim::ClipboardViewerHolds(hold);
    setup.description << "viewer holding " << hold << " ms; ";
  }

  sim::EditorConfig config;
  const sim::CopyBehaviour behaviours[] = {
      sim::CopyBehaviour::Selection, sim::CopyBehaviour::Selection, sim::CopyBehaviour::Nothing,
      sim::CopyBehaviour::CurrentLine, sim::CopyBehaviour::PictureOnly};
  config.copy = behaviours[pick(0, 4)];
  setup.copy_lands_late = chance(0.15);
  config.copy_delay_ms = setup.copy_lands_late ? pick(kAfterCopy + 1, 300) : pick(0, 100);
  config.select_delay_ms = pick(0, 30);
  config.paste_delay_ms = pick(0, 200);
  config.paste_hold_ms = chance(0.3) ? pick(1, 300) : 0;
  // A busy application: waited for, within the cycle's two-second bound.
  const WORD slow_keys[] = {'C', 'V', VK_LEFT};
  if (chance(0.15)) {
    config.busy_key = slow_keys[pick(0, 2)];
    config.busy_ms = pick(1, 1800);
  }
  const bool selected = chance(0.5);
  sim::SetEditor(u"I said akuo", selected ? 7 : 11, 11, config);
  setup.description << "editor: copy " << static_cast<int>(config.copy) << " after "
                    << config.copy_delay_ms << " ms, select after " << config.select_delay_ms
                    << " ms, paste after " << config.paste_delay_ms << " ms holding "
                    << config.paste_hold_ms << " ms, busy on key " << config.busy_key << " for "
                    << config.busy_ms << " ms, " << (selected ? "selection" : "caret") << "; ";

  // Another window, or none, comes to the front during the cycle.
  if (chance(0.1)) {
    const std::uint64_t at = pick(0, 600);
    const bool nobody = chance(0.5);
    sim::FrontChangesAt(at, nobody ? sim::Front::Nobody : sim::Front::OtherApplication);
    setup.description << (nobody ? "no window" : "another window") << " in front at " << at
                      << " ms; ";
  }

  std::vector<WORD> held;
  for (WORD key : {VK_LSHIFT, VK_RSHIFT, VK_LMENU, VK_RMENU})
    if (chance(0.4)) held.push_back(key);
  std::shuffle(held.begin(), held.end(), random);
  sim::UserHoldsKeys(held);
  setup.description << held.size() << " keys held; ";

  // Up to two holds: short ones chain to less than the patience; a long one outlasts it.
  for (std::uint64_t count = pick(0, 2); count > 0; --count) {
    const bool long_hold = chance(0.2);
    const std::uint64_t start = pick(0, 1500);
    const std::uint64_t duration = long_hold ? pick(kPatience + 1, 1500) : pick(1, 300);
    setup.hold_beyond_patience = setup.hold_beyond_patience || long_hold;
    sim::At(start, [duration] { sim::OtherProgramHoldsClipboardFor(duration); });
    setup.description << "hold at " << start << " for " << duration << " ms; ";
  }

  // Now and then one call fails. A single failed OpenClipboard is retried.
  if (chance(0.3)) {
    const sim::Call calls[] = {sim::Call::Malloc,     sim::Call::GlobalAlloc,
                               sim::Call::GlobalLock, sim::Call::SetClipboardData,
                               sim::Call::SendInput,  sim::Call::OpenClipboard};
    const std::size_t which = pick(0, 5);
    const int ordinal = static_cast<int>(pick(1, 6));
    sim::FailCall(calls[which], ordinal);
    setup.allocation_fails = which <= 3;
    setup.description << "call kind " << which << " #" << ordinal << " fails";
  }
}

TEST_F(ConversionCycleRandomized, EveryCycleLeavesThePlatformCleanAndTheUsersTextBack) {
  const std::uint64_t seed = SeedFromEnvironment();
  int restored_checks = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    std::mt19937_64 random(seed * 1000003u + static_cast<std::uint64_t>(cycle));
    sim::Reset();
    const std::size_t heap_before = sim::LiveHeapBlocks();
    sim::ResetPeakHeapBlocks();
    CycleSetup setup;
    Arrange(random, setup);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cycle " + std::to_string(cycle) + ": " +
                 setup.description.str());

    ConvertSelection();
    const std::optional<std::u16string> clipboard_at_end = sim::ClipboardText();
    // Every hold and late reaction has landed, and the key guard, which waits ten
    // seconds at most for the keys held at the hotkey, has gone.
    sim::AdvanceTo(sim::Now() + 11000);

    for (const std::string& violation : sim::Violations()) ADD_FAILURE() << violation;
    EXPECT_FALSE(sim::ClipboardIsOpen());
    EXPECT_EQ(sim::ProgramGlobalBlocks(), 0u) << "a global block was neither placed nor freed";
    EXPECT_EQ(sim::LiveHeapBlocks(), heap_before) << "heap blocks leaked";
    EXPECT_LE(sim::PeakHeapBlocks(), heap_before + 3) << "more than three heap blocks at once";
    EXPECT_EQ(sim::Beeps().size(), 1u);
    // A late copy is waited for, so the user's text comes back then too.
    if (setup.user_has_text && !setup.hold_beyond_patience && !setup.allocation_fails) {
      ++restored_checks;
      EXPECT_EQ(clipboard_at_end, u"user's text") << "the user's clipboard text was lost";
    }
    if (HasFailure()) break;  // one cycle's report is enough to replay it
  }
  // The run must have exercised the promise it checks, not skipped it.
  if (!HasFailure()) {
    EXPECT_GT(restored_checks, kCycles / 5);
  }
}

}  // namespace
