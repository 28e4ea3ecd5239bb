// Named pipes of the layer, for CreateFileW of a pipe name.
#pragma once
#include <windows.h>

#include <optional>

namespace qx::pipe {

// True for "\\.\pipe\..." (the prefix in any case).
bool IsPipeName(LPCWSTR name);
// CreateFileW of a pipe name: connects to the server; INVALID_HANDLE_VALUE and the last error
// on failure.
HANDLE Open(LPCWSTR name, DWORD access, DWORD disposition, DWORD flagsAndAttributes);

// PeekNamedPipe of an anonymous pipe's read end (counts only); nothing for other handles.
std::optional<BOOL> PeekAnonymous(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                                  LPDWORD totalBytesAvail);

// ReadFile and WriteFile with an OVERLAPPED on a named pipe: TRUE when done at once, FALSE with
// ERROR_IO_PENDING until the event; nothing for other handles.
std::optional<BOOL> TransferOverlapped(HANDLE h, void* buffer, DWORD size, LPDWORD done, LPOVERLAPPED ov, bool write);

}  // namespace qx::pipe
