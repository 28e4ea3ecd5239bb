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
#include "qx/utf8.h"

namespace {

constexpr DWORD kConsoleSession = 1;

// The machine has one user: a token only says that it is logged on.
class Token : public qx::handles::Object {};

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
  *phToken = qx::handles::Insert(std::make_shared<Token>());
  return TRUE;
}

BOOL CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit) {
  if (!lpEnvironment) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hToken && !qx::handles::Get<Token>(hToken)) {
    SetLastError(ERROR_INVALID_HANDLE);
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
  if (hToken && !qx::handles::Get<Token>(hToken)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CreateProcessW(lpApplicationName, lpCommandLine, lpProcessAttributes, lpThreadAttributes, bInheritHandles,
                        dwCreationFlags, lpEnvironment, lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
}
