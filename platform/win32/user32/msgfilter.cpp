// The message filter of elevated windows (user interface privilege isolation).
#include <windows.h>

BOOL ChangeWindowMessageFilter(UINT, DWORD dwFlag) {
  if (dwFlag != MSGFLT_ADD && dwFlag != MSGFLT_REMOVE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
