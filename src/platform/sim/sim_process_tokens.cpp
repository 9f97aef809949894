// Simulated access tokens, as far as a program reads another process's integrity level:
// the token opened for a query, its mandatory label, and the label's SID. A SID here is
// its revision, its count of sub-authorities, the six bytes of its authority and the
// sub-authorities, as the SID functions walk it; a label's has one sub-authority, the
// level.
#include <cstring>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shell_internal.h"

namespace sim {
namespace {

struct LabelSid {
  BYTE revision;
  BYTE count;
  BYTE authority[6];
  DWORD level;
};

constexpr BYTE kMandatoryLabelAuthority = 16;

}  // namespace

void SetEditorIntegrity(DWORD level) { Shell().editor_integrity = level; }
void SetProgramIntegrity(DWORD level) { Shell().program_integrity = level; }
void EditorTokenDenied(bool denied) { Shell().editor_token_denied = denied; }
std::size_t OpenTokenHandles() { return Shell().token_handles.size(); }

bool CloseTokenHandle(HANDLE handle) { return Shell().token_handles.erase(handle) != 0; }

}  // namespace sim

using sim::internal::Record;

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
  Record("OpenProcessToken " + sim::Hex(access));
  sim::ShellState& shell = sim::Shell();
  const DWORD process_id = sim::ProcessIdOfHandle(process);
  if (token == nullptr || process_id == 0 || access != TOKEN_QUERY) {
    if (access != TOKEN_QUERY) sim::internal::Violation("OpenProcessToken: only TOKEN_QUERY");
    sim::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool editor = process_id == sim::EditorProcessId();
  if (editor && shell.editor_token_denied) {
    sim::SetError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *token = sim::NewHandle<HANDLE>();
  shell.token_handles[*token] = editor ? shell.editor_integrity : shell.program_integrity;
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information,
                         DWORD length, DWORD* needed) {
  Record("GetTokenInformation");
  const auto found = sim::Shell().token_handles.find(token);
  if (found == sim::Shell().token_handles.end() || kind != TokenIntegrityLevel ||
      needed == nullptr) {
    sim::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  constexpr DWORD kSize = sizeof(TOKEN_MANDATORY_LABEL) + sizeof(sim::LabelSid);
  *needed = kSize;
  if (information == nullptr || length < kSize) {
    sim::SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* bytes = static_cast<BYTE*>(information);
  sim::LabelSid sid{1, 1, {0, 0, 0, 0, 0, sim::kMandatoryLabelAuthority}, found->second};
  std::memcpy(bytes + sizeof(TOKEN_MANDATORY_LABEL), &sid, sizeof sid);
  TOKEN_MANDATORY_LABEL label{{bytes + sizeof(TOKEN_MANDATORY_LABEL), 0x20}};
  std::memcpy(bytes, &label, sizeof label);
  return TRUE;
}

BYTE* GetSidSubAuthorityCount(PSID sid) { return &static_cast<sim::LabelSid*>(sid)->count; }

DWORD* GetSidSubAuthority(PSID sid, DWORD index) {
  auto* label = static_cast<sim::LabelSid*>(sid);
  if (index >= label->count) sim::internal::Violation("GetSidSubAuthority: past the count");
  return &label->level;
}
