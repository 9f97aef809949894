// The restore's check of whether a clipboard taken since the placement holds the very
// text placed, when the program that took it answers but renders its text slowly: the
// check's reader is left behind at its bound and the cycle returns; when the text comes
// at last, the reader must read nothing of the cycle that has gone. The sanitized build
// (detect_stack_use_after_return=1) reports a read of the cycle's frame.
#include <string>

#include "clipboard/clipboard_reader.h"
#include "cycle/conversion_cycle.h"
#include "support/cycle_paths.h"
#include "support/sim_fixture.h"

namespace {

using PlacedTextCheck = SimulatedPlatform;

// The cycle in a frame of its own, which is gone, and its stack reused, once it returns.
__attribute__((noinline)) void ConvertInAFrameOfItsOwn() { ConvertSelection(); }

__attribute__((noinline)) void ReuseTheStack() {
  volatile char scratch[4096];
  for (volatile char& byte : scratch) byte = 0;
}

TEST_F(PlacedTextCheck, AReaderLeftBehindReadsNothingOfTheCycleThatHasGone) {
  for (const Path path : {Path::Selection, Path::PreviousWord}) {
    SCOPED_TRACE(PathName(path));
    sim::Reset();
    sim::OtherProgramSetsClipboardText(u"before");
    ArrangeEditor(path);
    // The user's Ctrl+X right after the paste; the program that takes the clipboard
    // answers at once but renders its text 3 s after it is asked for it.
    const std::uint64_t cut_at = path == Path::Selection ? 300 : 420;
    sim::UserHoldsKeysFor({VK_CONTROL, 'X'}, cut_at - 20, 10);
    sim::At(cut_at, [] {
      sim::OtherProgramSetsClipboardText(u"cut by the user");
      sim::OtherProgramRendersOnRequest(CF_UNICODETEXT, 3000);
      sim::OtherProgramOwnsClipboard(sim::OtherOwner::Answers);
    });
    ConvertInAFrameOfItsOwn();
    ReuseTheStack();
    EXPECT_TRUE(ClipboardReaderLeftBehind()) << "the check's reader waits for the render";
    sim::AdvanceTo(sim::Now() + 5000);
    EXPECT_FALSE(ClipboardReaderLeftBehind()) << "the reader ended once the text came";
    EXPECT_EQ(sim::EditorText(), kConverted);
    EXPECT_EQ(sim::ClipboardText(), u"cut by the user") << "the user's cut stays";
  }
}

}  // namespace
