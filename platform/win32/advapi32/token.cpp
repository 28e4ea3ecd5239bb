// Tokens: each is one of the three kinds an administrator's or a plain user's logon gives; their
// privileges are the ones Windows gives such a token, enabled per token.
#include "tokens.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qx/faults.h"
#include "qx/files.h"
#include "qx/fixme.h"
#include "textout.h"

namespace {

using qx::process::TokenKind;
using qx::text::Fail;
using qx::tokens::Privileges;
using qx::tokens::Token;

struct PrivilegeName {
  const wchar_t* name;
  DWORD luid;
  bool limited;  // held by limited and plain tokens too
};

// The fixed LUIDs of the privileges; an administrator's full token holds them all.
constexpr PrivilegeName kPrivileges[] = {
    {L"SeCreateTokenPrivilege", 2, false},
    {L"SeAssignPrimaryTokenPrivilege", 3, false},
    {L"SeLockMemoryPrivilege", 4, false},
    {L"SeIncreaseQuotaPrivilege", 5, false},
    {L"SeMachineAccountPrivilege", 6, false},
    {L"SeTcbPrivilege", 7, false},
    {L"SeSecurityPrivilege", 8, false},
    {L"SeTakeOwnershipPrivilege", 9, false},
    {L"SeLoadDriverPrivilege", 10, false},
    {L"SeSystemProfilePrivilege", 11, false},
    {L"SeSystemtimePrivilege", 12, false},
    {L"SeProfileSingleProcessPrivilege", 13, false},
    {L"SeIncreaseBasePriorityPrivilege", 14, false},
    {L"SeCreatePagefilePrivilege", 15, false},
    {L"SeCreatePermanentPrivilege", 16, false},
    {L"SeBackupPrivilege", 17, false},
    {L"SeRestorePrivilege", 18, false},
    {L"SeShutdownPrivilege", 19, true},
    {L"SeDebugPrivilege", 20, false},
    {L"SeAuditPrivilege", 21, false},
    {L"SeSystemEnvironmentPrivilege", 22, false},
    {L"SeChangeNotifyPrivilege", 23, true},
    {L"SeRemoteShutdownPrivilege", 24, false},
    {L"SeUndockPrivilege", 25, true},
    {L"SeSyncAgentPrivilege", 26, false},
    {L"SeEnableDelegationPrivilege", 27, false},
    {L"SeManageVolumePrivilege", 28, false},
    {L"SeImpersonatePrivilege", 29, false},
    {L"SeCreateGlobalPrivilege", 30, false},
    {L"SeTrustedCredManAccessPrivilege", 31, false},
    {L"SeRelabelPrivilege", 32, false},
    {L"SeIncreaseWorkingSetPrivilege", 33, true},
    {L"SeTimeZonePrivilege", 34, true},
    {L"SeCreateSymbolicLinkPrivilege", 35, false},
    {L"SeDelegateSessionUserImpersonatePrivilege", 36, false},
};
constexpr DWORD kChangeNotify = 23;

const PrivilegeName* FindPrivilege(const std::wstring& name) {
  std::wstring folded = qx::files::Fold(name);
  for (const auto& p : kPrivileges)
    if (qx::files::Fold(p.name) == folded) return &p;
  return nullptr;
}

bool Holds(TokenKind type, DWORD luid) {
  for (const auto& p : kPrivileges)
    if (p.luid == luid) return type == qx::process::kTokenFull || p.limited;
  return false;
}

std::shared_ptr<Privileges> DefaultPrivileges() {
  auto p = std::make_shared<Privileges>();
  p->enabled.insert(kChangeNotify);
  return p;
}

std::shared_ptr<Privileges> ProcessPrivileges() { return qx::process::ProcessPrivileges(); }

std::shared_ptr<Token> TokenOf(HANDLE h) { return qx::handles::Get<Token>(h); }

// The other half of an administrator's pair; a plain user's token has none.
std::optional<TokenKind> Linked(TokenKind type) {
  if (type == qx::process::kTokenFull) return qx::process::kTokenLimited;
  if (type == qx::process::kTokenLimited) return qx::process::kTokenFull;
  return std::nullopt;
}

// Well-known SIDs in the Windows layout: authority 1 or 5 and the sub-authorities.
std::vector<BYTE> MakeSid(BYTE authority, std::initializer_list<DWORD> subs) {
  std::vector<BYTE> sid(8 + 4 * subs.size());
  sid[0] = SID_REVISION;
  sid[1] = static_cast<BYTE>(subs.size());
  sid[7] = authority;
  size_t at = 8;
  for (DWORD s : subs) {
    memcpy(sid.data() + at, &s, 4);
    at += 4;
  }
  return sid;
}

// TOKEN_GROUPS: the header and the SID_AND_ATTRIBUTES array, then the SIDs they point to.
std::vector<BYTE> Groups(TokenKind type, BYTE* base) {
  constexpr DWORD kOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  std::vector<std::pair<std::vector<BYTE>, DWORD>> groups = {
      {MakeSid(1, {0}), kOn}, {MakeSid(5, {32, 545}), kOn}, {MakeSid(5, {11}), kOn}};
  if (type == qx::process::kTokenFull) groups.push_back({MakeSid(5, {32, 544}), kOn | SE_GROUP_OWNER});
  if (type == qx::process::kTokenLimited) groups.push_back({MakeSid(5, {32, 544}), SE_GROUP_USE_FOR_DENY_ONLY});
  size_t head = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
  size_t total = head;
  for (const auto& g : groups) total += g.first.size();
  std::vector<BYTE> out(total);
  auto* tg = reinterpret_cast<TOKEN_GROUPS*>(out.data());
  tg->GroupCount = static_cast<DWORD>(groups.size());
  size_t at = head;
  for (size_t i = 0; i < groups.size(); ++i) {
    memcpy(out.data() + at, groups[i].first.data(), groups[i].first.size());
    tg->Groups[i].Sid = base + at;  // where the caller's buffer will hold it
    tg->Groups[i].Attributes = groups[i].second;
    at += groups[i].first.size();
  }
  return out;
}

// The information of one class, laid out for a buffer at `base`; 0 or an error.
DWORD Information(const Token& token, TOKEN_INFORMATION_CLASS kind, BYTE* base, std::vector<BYTE>* out) {
  auto value = [out](const auto& v) {
    out->resize(sizeof v);
    memcpy(out->data(), &v, sizeof v);
  };
  switch (kind) {
    case TokenElevationType:
      value(static_cast<DWORD>(token.Type()));
      return 0;
    case TokenElevation:
      value(TOKEN_ELEVATION{token.Type() == qx::process::kTokenFull ? 1u : 0u});
      return 0;
    case TokenLinkedToken: {
      auto linked = Linked(token.Type());
      if (!linked) return ERROR_NO_SUCH_LOGON_SESSION;
      out->resize(sizeof(TOKEN_LINKED_TOKEN));
      return 0;  // the handle is made only when the buffer fits
    }
    case TokenGroups:
      *out = Groups(token.Type(), base);
      return 0;
    default:
      qx::Fixme("GetTokenInformation", "class %d not answered", static_cast<int>(kind));
      return ERROR_INVALID_PARAMETER;
  }
}

}  // namespace

HANDLE qx::tokens::NewToken(TokenKind type, DWORD access) {
  return qx::handles::Insert(std::make_shared<Token>(type, access, DefaultPrivileges()));
}

bool qx::tokens::ProcessPrivilegeEnabled(const wchar_t* name) {
  const PrivilegeName* p = FindPrivilege(name);
  if (!p || !Holds(qx::process::ProcessTokenType(), p->luid)) return false;
  auto privileges = ProcessPrivileges();
  std::lock_guard<std::mutex> lock(privileges->mutex);
  return privileges->enabled.count(p->luid) != 0;
}

BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  if (!TokenHandle) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (auto e = qx::faults::Hit("OpenProcessToken")) return Fail(*e, FALSE);
  if (ProcessHandle != GetCurrentProcess() && GetProcessId(ProcessHandle) != GetCurrentProcessId())
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  *TokenHandle =
      qx::handles::Insert(std::make_shared<Token>(qx::process::ProcessTokenType(), DesiredAccess, ProcessPrivileges()));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass, LPVOID TokenInformation,
                         DWORD TokenInformationLength, PDWORD ReturnLength) {
  auto token = TokenOf(TokenHandle);
  if (!token) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!ReturnLength) return Fail(ERROR_NOACCESS, FALSE);
  if (!token->Allows(TOKEN_QUERY)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (auto e = qx::faults::Hit("GetTokenInformation")) return Fail(*e, FALSE);
  std::vector<BYTE> data;
  if (DWORD e = Information(*token, TokenInformationClass, static_cast<BYTE*>(TokenInformation), &data))
    return Fail(e, FALSE);
  *ReturnLength = static_cast<DWORD>(data.size());
  if (!TokenInformation || TokenInformationLength < data.size()) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  if (TokenInformationClass == TokenLinkedToken) {
    TOKEN_LINKED_TOKEN linked{qx::tokens::NewToken(*Linked(token->Type()), TOKEN_ALL_ACCESS)};
    memcpy(data.data(), &linked, sizeof linked);
  }
  memcpy(TokenInformation, data.data(), data.size());
  return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState, DWORD,
                           PTOKEN_PRIVILEGES PreviousState, PDWORD) {
  auto token = TokenOf(TokenHandle);
  if (!token) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!token->Allows(TOKEN_ADJUST_PRIVILEGES)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (PreviousState) qx::Fixme("AdjustTokenPrivileges", "previous state not reported");
  if (auto e = qx::faults::Hit("AdjustTokenPrivileges")) return Fail(*e, FALSE);
  Privileges& privileges = token->Enabled();
  std::lock_guard<std::mutex> lock(privileges.mutex);
  if (DisableAllPrivileges) {
    privileges.enabled.clear();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (!NewState) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  bool all = true;
  for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& p = NewState->Privileges[i];
    if (p.Luid.HighPart != 0 || !Holds(token->Type(), p.Luid.LowPart)) {
      all = false;
      continue;
    }
    if ((p.Attributes & SE_PRIVILEGE_ENABLED) && !(p.Attributes & SE_PRIVILEGE_REMOVED))
      privileges.enabled.insert(p.Luid.LowPart);
    else
      privileges.enabled.erase(p.Luid.LowPart);
  }
  SetLastError(all ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid) {
  if (!lpName || !lpLuid || (lpSystemName && *lpSystemName)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const PrivilegeName* p = FindPrivilege(lpName);
  if (!p) return Fail(ERROR_NO_SUCH_PRIVILEGE, FALSE);
  *lpLuid = LUID{p->luid, 0};
  return TRUE;
}

BOOL SetThreadToken(PHANDLE Thread, HANDLE Token) {
  if (Thread && *Thread != GetCurrentThread()) {
    qx::Fixme("SetThreadToken", "another thread's token");
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (!Token) {
    qx::process::SetThreadTokenType(std::nullopt);
    return TRUE;
  }
  auto token = TokenOf(Token);
  if (!token) return Fail(ERROR_INVALID_HANDLE, FALSE);
  qx::process::SetThreadTokenType(token->Type());
  return TRUE;
}
