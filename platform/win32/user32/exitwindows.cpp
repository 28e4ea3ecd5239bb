// Logging off and shutting down: the machine records what it was asked to do.
#include <windows.h>

#include "qx/machine.h"
#include "tokens.h"

namespace {

const char* ActionName(UINT action) {
  switch (action) {
    case EWX_LOGOFF:
      return "logoff";
    case EWX_SHUTDOWN:
      return "shutdown";
    case EWX_REBOOT:
      return "restart";
    case EWX_POWEROFF:
    case EWX_POWEROFF | EWX_SHUTDOWN:
      return "poweroff";
    default:
      return nullptr;
  }
}

}  // namespace

BOOL ExitWindowsEx(UINT uFlags, DWORD) {
  const char* action = ActionName(uFlags & ~UINT{EWX_FORCE | EWX_FORCEIFHUNG});
  if (!action) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((uFlags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) &&
      !qx::tokens::ProcessPrivilegeEnabled(L"SeShutdownPrivilege")) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  qx::machine::RecordOut("power.jsonl",
                         {{"tool", "ExitWindowsEx"}, {"action", action}, {"force", (uFlags & EWX_FORCE) != 0}});
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
