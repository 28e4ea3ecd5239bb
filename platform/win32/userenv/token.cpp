// The logged-on user's token and environment, simulated from the machine description's user.
#include <userenv.h>
#include <windows.h>
#include <wtsapi32.h>

#include <map>
#include <set>

#include "qx/environment.h"
#include "qx/faults.h"
#include "qx/files.h"
#include "qx/handles.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"
#include "tokens.h"

namespace {

constexpr DWORD kConsoleSession = 1;

std::wstring MachineUser() { return qx::utf8::Decode(qx::machine::Current()->user.name); }

// Variables that belong to the user rather than to the system.
bool IsUserVariable(const std::wstring& name) {
  static const std::set<std::wstring> names = {L"APPDATA", L"HOMEDRIVE", L"HOMEPATH", L"LOCALAPPDATA",
                                               L"TEMP",    L"TMP",       L"USERNAME", L"USERPROFILE"};
  return names.count(qx::files::Fold(name)) != 0;
}

}  // namespace

DWORD WTSGetActiveConsoleSessionId() { return kConsoleSession; }

BOOL WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) {
  if (!phToken) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (auto e = qx::faults::Hit("WTSQueryUserToken")) {
    SetLastError(*e);
    return FALSE;
  }
  if (SessionId != kConsoleSession || MachineUser().empty()) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  // The console user's token is the limited half of an administrator's pair.
  bool admin = qx::machine::Current()->user.admin;
  *phToken = qx::tokens::NewToken(admin ? qx::process::kTokenLimited : qx::process::kTokenDefault, TOKEN_ALL_ACCESS);
  return TRUE;
}

BOOL CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit) {
  if (!lpEnvironment) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hToken && !qx::handles::Get<qx::tokens::Token>(hToken)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto e = qx::faults::Hit("CreateEnvironmentBlock")) {
    SetLastError(*e);
    return FALSE;
  }
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // folded name -> entry
  if (bInherit)
    for (const auto& v : qx::environment::All()) vars[qx::files::Fold(v.first)] = v;
  for (const auto& v : qx::environment::MachineVariables()) {
    if (!hToken && IsUserVariable(v.first)) continue;
    vars[qx::files::Fold(v.first)] = v;
  }
  if (!hToken) {
    std::wstring temp = qx::environment::WindowsDirectory() + L"\\TEMP";
    vars[L"TEMP"] = {L"TEMP", temp};
    vars[L"TMP"] = {L"TMP", temp};
  }
  std::wstring block;
  for (const auto& [key, v] : vars) block += v.first + L"=" + v.second + L'\0';
  block += L'\0';
  auto* out = new wchar_t[block.size()];
  std::copy(block.begin(), block.end(), out);
  *lpEnvironment = out;
  return TRUE;
}

BOOL DestroyEnvironmentBlock(LPVOID lpEnvironment) {
  if (!lpEnvironment) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  delete[] static_cast<wchar_t*>(lpEnvironment);
  return TRUE;
}

BOOL CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                          LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                          BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                          LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  auto token = qx::handles::Get<qx::tokens::Token>(hToken);
  if (hToken && !token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto e = qx::faults::Hit("CreateProcessAsUserW")) {
    SetLastError(*e);
    return FALSE;
  }
  // Only the child's elevation follows the token: the machine has one user.
  std::optional<qx::process::ChildTokenScope> scope;
  if (token) scope.emplace(token->Type());
  return CreateProcessW(lpApplicationName, lpCommandLine, lpProcessAttributes, lpThreadAttributes, bInheritHandles,
                        dwCreationFlags, lpEnvironment, lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
}
