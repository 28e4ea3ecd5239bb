// The process's environment and current directory.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"

// Linux: the machine's Windows variables (SystemRoot, ProgramData, USERPROFILE, TEMP...), made from
// machine.json and its "environment" object, never the host's; names compare without case.
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// Linux: the layer's per-process Windows current directory, first the program folder.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
// Linux: sets the layer's current directory to an existing folder of the machine.
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
// Linux: replaces each %NAME% of the machine's environment (names without case; an unknown one
// stays as written); answers the size with the NUL, also when the buffer is too small.
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
