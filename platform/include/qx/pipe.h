// Named pipes of the layer, for CreateFileW of a pipe name.
#pragma once
#include <windows.h>

namespace qx::pipe {

// True for "\\.\pipe\..." (the prefix in any case).
bool IsPipeName(LPCWSTR name);
// CreateFileW of a pipe name: connects to the server; INVALID_HANDLE_VALUE and the last error
// on failure.
HANDLE Open(LPCWSTR name, DWORD access, DWORD disposition, DWORD flagsAndAttributes);

}  // namespace qx::pipe
