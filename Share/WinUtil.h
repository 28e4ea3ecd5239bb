// Small machine helpers: processor, Windows version, shell and registry jobs, privileges, log-off
// and shutdown, window and number helpers.
#pragma once
#include <windows.h>

#include <string>

namespace WinUtil {

// ---- Privileges, log-off and shutdown ----

// Enables the named privilege in the process token; true when the adjustment call succeeded (also
// when the token does not hold the privilege).
bool EnablePrivilege(const std::wstring& name);
// 0 log off, 1 shut down, 2 restart, forced or only when hung; ExitWindowsEx's result, 0 for
// another mode.
BOOL ExitWindows(int mode, bool force);

// ---- end of privileges, log-off and shutdown ----

}  // namespace WinUtil
