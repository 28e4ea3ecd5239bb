// Named pipes of the layer, for the file calls that also take pipe handles.
#pragma once
#include <windows.h>

#include <optional>

namespace qx::pipe {

// True for "\\.\pipe\..." (the prefix in any case).
bool IsPipeName(LPCWSTR name);
// CreateFileW of a pipe name: connects to the server; INVALID_HANDLE_VALUE and the last error
// on failure.
HANDLE Open(LPCWSTR name, DWORD access, DWORD disposition, DWORD flagsAndAttributes);
// ReadFile / WriteFile when the handle is a pipe; nothing when it is not.
std::optional<BOOL> Read(HANDLE h, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED ov);
std::optional<BOOL> Write(HANDLE h, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED ov);

}  // namespace qx::pipe
