// Tick counts and wall time, all from the process clock.
#pragma once
#include "minwindef.h"

// Linux: the process clock's tick count in milliseconds, low 32 bits.
DWORD GetTickCount();
// Linux: the process clock's tick count in milliseconds.
ULONGLONG GetTickCount64();
// Linux: the process clock's wall time, UTC.
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
// Linux: the process clock's wall time in the machine's time zone.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
// Linux: the process clock's wall time as 100 ns units since 1601, UTC.
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// Linux: "<system drive>:\Windows" of the machine; too small a buffer gives the size needed.
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
// Linux: as GetWindowsDirectoryW (the text is ASCII).
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
// Linux: "<system drive>:\Windows\system32" of the machine.
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
