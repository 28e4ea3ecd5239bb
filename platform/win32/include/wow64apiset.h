// WOW64: the process is a 64-bit process, so there is nothing to redirect.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"

// Linux: FALSE with last error ERROR_INVALID_FUNCTION, as for a 64-bit process.
BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue);
// Linux: FALSE with last error ERROR_INVALID_FUNCTION, as for a 64-bit process.
BOOL Wow64RevertWow64FsRedirection(PVOID OlValue);
// Linux: TRUE with *Wow64Process = FALSE.
BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);
