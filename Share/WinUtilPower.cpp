// The process's privileges, logging off and shutting down.
#include "WinUtil.h"

namespace WinUtil {
namespace {

// Modes 0 to 2 are ExitWindowsEx's log-off, shutdown and reboot actions.
constexpr int kLastMode = 2;

}  // namespace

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
