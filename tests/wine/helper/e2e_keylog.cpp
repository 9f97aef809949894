// The keys another program sends, as the stand-ins' key log sees them: the hook on a
// thread of its own, so that the helper's command loop never delays a key.
#include <string>

#include "e2e_helper.h"

namespace e2e {

// keylogstart: from now on, records every key that Nuvrel (or the harness's stand-in for
// it) sends.
void CmdKeyLogStart(const Args&, Reply& reply) {
  const standins::KeyHookStart start = standins::StartKeyLog();
  if (!start.started) reply.Fail(FromUtf8(start.why));
}

// keylog: the keys recorded, as VK:SCAN:FLAGS:MARK (hexadecimal, MARK the extra information
// sent with the key) in order; ends the record.
void CmdKeyLog(const Args&, Reply& reply) {
  std::wstring keys;
  wchar_t entry[64];
  for (const standins::SeenKey& event : standins::EndKeyLog()) {
    swprintf(entry, 64, L"%s%lX:%lX:%lX:%llX", keys.empty() ? L"" : L",",
             static_cast<unsigned long>(event.key), static_cast<unsigned long>(event.scan_code),
             static_cast<unsigned long>(event.flags),
             static_cast<unsigned long long>(event.extra_info));
    keys += entry;
  }
  reply.Add(L"keys", keys);
}

}  // namespace e2e
