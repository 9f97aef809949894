// The keys another program sends, as the key hook sees them: Nuvrel's, told from the
// user's by Nuvrel's own test of its keys, and the harness's stand-in's.
#include "keys/key_input.h"
#include "standins/standins.h"

namespace standins {

namespace {

bool SentByNuvrelOrItsStandIn(const KBDLLHOOKSTRUCT& event) {
  return IsNuvrelKey(event.dwExtraInfo) || event.dwExtraInfo == kStandInKeyMark;
}

}  // namespace

KeyHookStart StartKeyLog() { return StartKeyHook(SentByNuvrelOrItsStandIn); }

std::vector<SeenKey> EndKeyLog() {
  std::vector<SeenKey> seen = KeysSeen();
  StopKeyHook();
  return seen;
}

}  // namespace standins
