// Named pipes.
// Implemented in kernel32.
#pragma once
#include "minwinbase.h"
#include "minwindef.h"

// Linux: a listening Unix socket pipes/<name lower-cased> of the machine (0600; inbound or duplex;
// WRITE_DAC accepted), a stream one for byte pipes, SEQPACKET for PIPE_TYPE_MESSAGE (one write, one
// message; in PIPE_READMODE_MESSAGE a short read gets the head with ERROR_MORE_DATA, the rest
// next). The instances of a name share the socket; the reactor gives each client to the first free
// listening instance (none: the client gets ERROR_PIPE_BUSY). Past nMaxInstances: ERROR_PIPE_BUSY;
// FILE_FLAG_FIRST_PIPE_INSTANCE with one made: ERROR_ACCESS_DENIED; outbound, PIPE_NOWAIT, 0 or
// more than PIPE_UNLIMITED_INSTANCES instances: ERROR_INVALID_PARAMETER.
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
// Linux: closes the client's stream; its pending requests end with ERROR_BROKEN_PIPE, and the
// instance takes a client again after ConnectNamedPipe. A client's end: ERROR_INVALID_FUNCTION.
BOOL DisconnectNamedPipe(HANDLE hNamedPipe);
// Linux: SO_PEERCRED pid of the connected client (the own pid on a client's end); not connected:
// ERROR_PIPE_LISTENING.
BOOL GetNamedPipeClientProcessId(HANDLE Pipe, PULONG ClientProcessId);
