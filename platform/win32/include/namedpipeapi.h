// Named pipes.
// Implemented in kernel32.
#pragma once
#include "minwinbase.h"
#include "minwindef.h"

// Linux: a listening Unix stream socket pipes/<name lower-cased> of the machine (0600, one
// instance, byte mode, inbound or duplex; WRITE_DAC accepted); the reactor takes the first client
// at once and the handle becomes the connected stream. Other modes: ERROR_INVALID_PARAMETER.
HANDLE CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances, DWORD nOutBufferSize,
                        DWORD nInBufferSize, DWORD nDefaultTimeOut, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Linux: pipe2(2) with O_CLOEXEC, the host's default size; both ends inheritable as the attributes
// say. Reads block; a read after every writer closed gives 109, a write without reader 232.
BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize);
// Linux: FIONREAD on the connected stream or the anonymous pipe's read end (0 when empty); an
// anonymous pipe gives the counts only (a buffer: 50).
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
// Linux: waits for the reactor to take a client (no OVERLAPPED, or a handle opened without
// FILE_FLAG_OVERLAPPED); overlapped: ERROR_IO_PENDING, then the event. A client already there:
// ERROR_PIPE_CONNECTED; a client's end: ERROR_INVALID_FUNCTION. A "ConnectNamedPipe" fault rule.
BOOL ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped);
// Linux: SO_PEERCRED pid of the connected client (the own pid on a client's end); not connected:
// ERROR_PIPE_LISTENING.
BOOL GetNamedPipeClientProcessId(HANDLE Pipe, PULONG ClientProcessId);
