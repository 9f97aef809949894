#include "keys/window_integrity.h"

#include <cstddef>

namespace {

// The label with its SID behind it: a SID takes 8 bytes and 4 for each of at most 15
// sub-authorities.
constexpr std::size_t kLargestSidBytes = 8 + 4 * 15;

enum class LevelRead { Read, Denied, Unknown };

// The integrity level of the process's token: its mandatory label's last sub-authority.
LevelRead ReadIntegrityLevel(HANDLE process, DWORD& level) {
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token) == 0)
    return GetLastError() == ERROR_ACCESS_DENIED ? LevelRead::Denied : LevelRead::Unknown;
  alignas(TOKEN_MANDATORY_LABEL) BYTE label_bytes[sizeof(TOKEN_MANDATORY_LABEL) + kLargestSidBytes];
  DWORD needed = 0;
  const bool read = GetTokenInformation(token, TokenIntegrityLevel, label_bytes, sizeof label_bytes,
                                        &needed) != 0;
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  CloseHandle(token);
  if (!read) return error == ERROR_ACCESS_DENIED ? LevelRead::Denied : LevelRead::Unknown;
  const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label_bytes)->Label.Sid;
  const BYTE count = *GetSidSubAuthorityCount(sid);
  if (count == 0) return LevelRead::Unknown;
  level = *GetSidSubAuthority(sid, count - 1u);
  return LevelRead::Read;
}

}  // namespace

bool KeysReachWindow(HWND window) {
  DWORD process_id = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &process_id) == 0 || process_id == 0)
    return true;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return GetLastError() != ERROR_ACCESS_DENIED;
  DWORD theirs = 0;
  const LevelRead read = ReadIntegrityLevel(process, theirs);
  CloseHandle(process);
  if (read != LevelRead::Read) return read != LevelRead::Denied;
  // The pseudo handle of Nuvrel's own process: nothing to close.
  DWORD ours = 0;
  if (ReadIntegrityLevel(GetCurrentProcess(), ours) != LevelRead::Read) return true;
  return theirs <= ours;
}
