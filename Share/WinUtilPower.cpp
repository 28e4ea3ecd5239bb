// The process's privileges and tokens, logging off and shutting down.
#include "WinUtil.h"

#include <cwchar>

namespace WinUtil {
namespace {

// Modes 0 to 2 are ExitWindowsEx's log-off, shutdown and reboot actions.
constexpr int kLastMode = 2;

// GetLogicalDriveStringsW's answer as an error code.
DWORD DriveStrings(DWORD length, wchar_t* buffer) {
  return GetLogicalDriveStringsW(length, buffer) ? ERROR_SUCCESS : GetLastError();
}

// The drive strings under the token, impersonated on this thread for the one call.
DWORD DriveStringsAs(HANDLE token, DWORD length, wchar_t* buffer) {
  if (!SetThreadToken(nullptr, token)) return GetLastError();
  DWORD e = DriveStrings(length, buffer);
  SetThreadToken(nullptr, nullptr);
  return e;
}

DWORD DriveStringsOfToken(HANDLE process, DWORD length, wchar_t* buffer) {
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  if (!GetTokenInformation(process, TokenElevationType, &type, sizeof type, &size)) return GetLastError();
  if (type != TokenElevationTypeFull) return DriveStrings(length, buffer);
  TOKEN_LINKED_TOKEN linked{};
  if (!GetTokenInformation(process, TokenLinkedToken, &linked, sizeof linked, &size)) return GetLastError();
  DWORD e = DriveStringsAs(linked.LinkedToken, length, buffer);
  CloseHandle(linked.LinkedToken);
  return e;
}

}  // namespace

DWORD GetLogicalDrivesAsUser(DWORD length, wchar_t* buffer) {
  if (buffer) std::wmemset(buffer, 0, length);
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
  DWORD e = DriveStringsOfToken(token, length, buffer);
  CloseHandle(token);
  return e;
}

bool EnablePrivilege(const std::wstring& name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool ok = LookupPrivilegeValueW(nullptr, name.c_str(), &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
  CloseHandle(token);
  return ok;
}

BOOL ExitWindows(int mode, bool force) {
  if (mode < 0 || mode > kLastMode) return 0;
  EnablePrivilege(SE_SHUTDOWN_NAME);
  return ExitWindowsEx(static_cast<UINT>(mode) | (force ? EWX_FORCE : EWX_FORCEIFHUNG), 0);
}

}  // namespace WinUtil
