// Tick counts and wall time, all from the process clock.
// Implemented in kernel32.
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

typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// Linux: the machine's windows.arch (amd64 9, x86 0, arm64 12, ia64 6) and processor.logical.
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// Linux: as GetNativeSystemInfo.
void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
