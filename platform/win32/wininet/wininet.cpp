// The machine's network state.
#include <windows.h>
#include <wininet.h>

#include "qx/machine.h"

BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved) {
  (void)dwReserved;
  auto snap = qx::machine::Current();
  bool online = snap->network.online;
  if (lpdwFlags) *lpdwFlags = online ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
  return online ? TRUE : FALSE;
}
