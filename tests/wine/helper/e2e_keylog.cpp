// The keys another program sends, as the stand-ins' key log sees them: the hook on a
// thread of its own, so that the helper's command loop never delays a key.
#include <string>

#include "e2e_helper.h"

namespace e2e {

namespace {

// Whether the record is of every key, and when it began, for the times of keylogstart all.
bool g_log_every = false;
DWORD g_log_start = 0;

}  // namespace

// keylogstart [all]: from now on, records every key that Nuvrel (or the harness's stand-in
// for it) sends, and with `all` every key, whoever sent it.
void CmdKeyLogStart(const Args& args, Reply& reply) {
  g_log_start = GetTickCount();
  g_log_every = args.size() > 1 && args[1] == L"all";
  const standins::KeyHookStart start = standins::StartKeyLog(g_log_every);
  if (!start.started) reply.Fail(FromUtf8(start.why));
}

// keylog: the keys recorded, as VK:SCAN:FLAGS:MARK (hexadecimal, MARK the extra information
// sent with the key) in order, and after keylogstart all every key as VK:FLAGS:MARK@MS (the
// key's time after keylogstart); ends the record.
void CmdKeyLog(const Args&, Reply& reply) {
  const std::vector<standins::SeenKey> seen = standins::EndKeyLog();
  std::wstring keys;
  wchar_t entry[64];
  for (const standins::SeenKey& event : seen) {
    if (!standins::SentByNuvrelOrItsStandIn(event)) continue;
    swprintf(entry, 64, L"%s%lX:%lX:%lX:%llX", keys.empty() ? L"" : L",",
             static_cast<unsigned long>(event.key), static_cast<unsigned long>(event.scan_code),
             static_cast<unsigned long>(event.flags),
             static_cast<unsigned long long>(event.extra_info));
    keys += entry;
  }
  reply.Add(L"keys", keys);
  std::wstring all;
  wchar_t step[64];
  for (const standins::SeenKey& event : seen) {
    if (!g_log_every) break;
    swprintf(step, 64, L"%s%lX:%lX:%llX@%ld", all.empty() ? L"" : L",",
             static_cast<unsigned long>(event.key), static_cast<unsigned long>(event.flags),
             static_cast<unsigned long long>(event.extra_info),
             static_cast<long>(event.time - g_log_start));
    all += step;
  }
  reply.Add(L"all", all);
}

}  // namespace e2e
