// Reading another process's memory.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"
#include "winnt.h"

// Linux: a process opened for query (NtOpenProcess) shows a made-up memory of three blocks, its
// environment block, its parameters and its command line's UTF-16 text, at the addresses that
// NtQueryInformationProcess and those blocks give; a read outside one block gives
// ERROR_PARTIAL_COPY, a handle without PROCESS_VM_READ ERROR_ACCESS_DENIED, another handle
// ERROR_INVALID_HANDLE.
BOOL ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                       SIZE_T* lpNumberOfBytesRead);
