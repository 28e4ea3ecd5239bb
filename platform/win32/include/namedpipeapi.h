// Named pipes.
// Implemented in kernel32.
#pragma once
#include "minwinbase.h"
#include "minwindef.h"

// Linux: a listening Unix stream socket pipes/<name lower-cased> of the machine (0600, one
// instance, inbound, byte mode); the handle becomes the connected stream.
HANDLE CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances, DWORD nOutBufferSize,
                        DWORD nInBufferSize, DWORD nDefaultTimeOut, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Linux: pipe2(2) with O_CLOEXEC, the host's default size; both ends inheritable as the attributes
// say. Reads block; a read after every writer closed gives 109, a write without reader 232.
BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize);
// Linux: FIONREAD on the connected stream or the anonymous pipe's read end (0 when empty); an
// anonymous pipe gives the counts only (a buffer: 50).
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
