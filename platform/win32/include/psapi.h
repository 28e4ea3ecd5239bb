// Process image and module names (with QueryFullProcessImageNameW, which the SDK keeps in winbase.h;
// here it stays beside its kin, out of the header every file includes).
// Implemented in kernel32.
#pragma once
#include "minwindef.h"
#include "winnt.h"

// Linux: the image of a process opened for query in device form (\Device\HarddiskVolumeN\...)
// when it lies on a machine drive, else its host path; cut to nSize - 1 characters. 0 with
// ERROR_INVALID_HANDLE for another handle, ERROR_ACCESS_DENIED without query rights.
DWORD K32GetProcessImageFileNameW(HANDLE hProcess, LPWSTR lpImageFileName, DWORD nSize);
// Linux: the main module (hModule NULL) of a process opened for query: its Windows path when it
// lies on a machine drive, else its host path; cut to nSize - 1 characters. 0 with
// ERROR_INVALID_HANDLE for another handle or module, ERROR_ACCESS_DENIED without query rights.
DWORD K32GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// Linux: the image path of a process opened for query (as K32GetModuleFileNameExW gives it) and its
// length; ERROR_INSUFFICIENT_BUFFER when *lpdwSize cannot hold it and its terminator.
BOOL QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize);
