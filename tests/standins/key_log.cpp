// The keys another program sends, as the key hook sees them: Nuvrel's, told from the
// user's by Nuvrel's own test of its keys, and the harness's stand-in's.
#include "keys/key_input.h"
#include "standins/standins.h"

namespace standins {

namespace {

bool MarkedByNuvrelOrItsStandIn(ULONG_PTR extra_info) {
  return IsNuvrelKey(extra_info) || extra_info == kStandInKeyMark;
}

bool RecordsMarked(const KBDLLHOOKSTRUCT& event) {
  return MarkedByNuvrelOrItsStandIn(event.dwExtraInfo);
}

// A bound on what a record of every key keeps, for a row that forgets to end it.
constexpr std::size_t kEveryKeyRoom = 512;

bool RecordsEvery(const KBDLLHOOKSTRUCT& event) {
  return RecordsMarked(event) || KeysSeen().size() < kEveryKeyRoom;
}

}  // namespace

bool SentByNuvrelOrItsStandIn(const SeenKey& key) {
  return MarkedByNuvrelOrItsStandIn(key.extra_info);
}

KeyHookStart StartKeyLog(bool every) { return StartKeyHook(every ? RecordsEvery : RecordsMarked); }

std::vector<SeenKey> EndKeyLog() {
  std::vector<SeenKey> seen = KeysSeen();
  StopKeyHook();
  return seen;
}

}  // namespace standins
