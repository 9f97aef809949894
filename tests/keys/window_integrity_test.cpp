// A window whose process runs at a higher integrity level than Nuvrel (a program run as
// administrator while Nuvrel is not): Windows refuses Nuvrel's keys there and lets the
// user's go past its hook, so no cycle starts: the error beep, no key, no guard, the
// clipboard untouched. There is no contract row for this against the real API: the CI's
// Windows runners run every program elevated with UAC off, so no window there is above
// the test's own level; the simulated levels are the proof.
#include <algorithm>
#include <string>

#include "cycle/conversion_cycle.h"
#include "support/sim_fixture.h"

namespace {

using WindowIntegrity = SimulatedPlatform;

TEST_F(WindowIntegrity, NoCycleForAWindowNuvrelsKeysCannotReach) {
  struct Row {
    const char* what;
    DWORD editor_level;
    DWORD nuvrel_level;
    sim::ProcessAccess access;
    bool token_denied;
    bool converts;
  };
  const Row rows[] = {
      {"both at medium", sim::kMediumIntegrity, sim::kMediumIntegrity, sim::ProcessAccess::Readable,
       false, true},
      {"an application at low", sim::kLowIntegrity, sim::kMediumIntegrity,
       sim::ProcessAccess::Readable, false, true},
      {"an application run as administrator", sim::kHighIntegrity, sim::kMediumIntegrity,
       sim::ProcessAccess::Readable, false, false},
      {"both run as administrator", sim::kHighIntegrity, sim::kHighIntegrity,
       sim::ProcessAccess::Readable, false, true},
      {"a system process's window", sim::kSystemIntegrity, sim::kHighIntegrity,
       sim::ProcessAccess::Readable, false, false},
      {"the process cannot be opened (access denied)", sim::kMediumIntegrity, sim::kMediumIntegrity,
       sim::ProcessAccess::CannotOpen, false, false},
      {"its token cannot be opened (access denied)", sim::kMediumIntegrity, sim::kMediumIntegrity,
       sim::ProcessAccess::Readable, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sim::Reset();
    sim::OtherProgramSetsClipboardText(u"before");
    sim::SetEditor(u"I said akuo", 7, 11);
    sim::SetEditorIntegrity(row.editor_level);
    sim::SetProgramIntegrity(row.nuvrel_level);
    sim::SetEditorProcess(u"C:\\Program Files\\Editor\\editor.exe", row.access);
    sim::EditorTokenDenied(row.token_denied);
    const DWORD sequence = sim::ClipboardSequence();
    ConvertSelection();
    sim::AdvanceTo(sim::Now() + 3000);
    ASSERT_EQ(sim::Beeps().size(), 1u);
    EXPECT_EQ(sim::Beeps()[0].type, row.converts ? MB_OK : MB_ICONHAND) << "the beep";
    EXPECT_EQ(sim::EditorText(), row.converts ? u"I said שלום" : u"I said akuo");
    EXPECT_EQ(sim::ClipboardText(), u"before");
    if (row.converts) continue;
    EXPECT_TRUE(sim::InputBatches().empty()) << "a key was sent";
    EXPECT_EQ(sim::ClipboardSequence(), sequence) << "the clipboard was touched";
    EXPECT_EQ(
        std::count(sim::Trace().begin(), sim::Trace().end(), "SetWindowsHookExW WH_KEYBOARD_LL"), 0)
        << "a key guard started";
  }
}

}  // namespace
