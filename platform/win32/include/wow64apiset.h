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

#define IMAGE_FILE_MACHINE_UNKNOWN 0
#define IMAGE_FILE_MACHINE_I386 0x014c
#define IMAGE_FILE_MACHINE_IA64 0x0200
#define IMAGE_FILE_MACHINE_AMD64 0x8664
#define IMAGE_FILE_MACHINE_ARM64 0xAA64

// Linux: the native machine of windows.arch, the process IMAGE_FILE_MACHINE_UNKNOWN (not under
// WOW64). kernel32 exports it by name only from Windows 10 build 16299 on (GetProcAddress).
BOOL IsWow64Process2(HANDLE hProcess, USHORT* pProcessMachine, USHORT* pNativeMachine);
