// Internet connection state.
// Implemented in wininet.
#pragma once
#include "minwindef.h"

#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_PROXY 0x04
#define INTERNET_RAS_INSTALLED 0x10
#define INTERNET_CONNECTION_OFFLINE 0x20
#define INTERNET_CONNECTION_CONFIGURED 0x40

// Linux: the machine's network.online: TRUE with INTERNET_CONNECTION_LAN, or FALSE with
// INTERNET_CONNECTION_OFFLINE.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);
