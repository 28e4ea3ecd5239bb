// Named pipes.
#pragma once
#include "minwinbase.h"
#include "minwindef.h"

// Linux: a listening Unix stream socket pipes/<name lower-cased> of the machine (0600, one
// instance, inbound, byte mode); the handle becomes the connected stream.
HANDLE CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                        DWORD nOutBufferSize, DWORD nInBufferSize, DWORD nDefaultTimeOut,
                        LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Linux: FIONREAD on the connected stream; only the byte counts are given.
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
