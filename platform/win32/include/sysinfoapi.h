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
// Linux: as GetSystemDirectoryW (the text is ASCII).
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);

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

typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

// Linux: the machine's memory.total and memory.available; dwLength other than 64 gives
// ERROR_INVALID_PARAMETER.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);

typedef enum _LOGICAL_PROCESSOR_RELATIONSHIP {
  RelationProcessorCore = 0,
  RelationNumaNode = 1,
  RelationCache = 2,
  RelationProcessorPackage = 3,
} LOGICAL_PROCESSOR_RELATIONSHIP;

typedef enum _PROCESSOR_CACHE_TYPE { CacheUnified, CacheInstruction, CacheData, CacheTrace } PROCESSOR_CACHE_TYPE;

typedef struct _CACHE_DESCRIPTOR {
  BYTE Level;
  BYTE Associativity;
  WORD LineSize;
  DWORD Size;
  PROCESSOR_CACHE_TYPE Type;
} CACHE_DESCRIPTOR, *PCACHE_DESCRIPTOR;

typedef struct _SYSTEM_LOGICAL_PROCESSOR_INFORMATION {
  ULONG_PTR ProcessorMask;
  LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
  union {
    struct {
      BYTE Flags;
    } ProcessorCore;
    struct {
      DWORD NodeNumber;
    } NumaNode;
    CACHE_DESCRIPTOR Cache;
    ULONGLONG Reserved[2];
  };
} SYSTEM_LOGICAL_PROCESSOR_INFORMATION, *PSYSTEM_LOGICAL_PROCESSOR_INFORMATION;

// Linux: 32-byte entries from processor.cores, packages and logical: one RelationProcessorCore a
// core, one RelationProcessorPackage a package, a cache of each level a core, one NUMA node; a
// short or null buffer gives ERROR_INSUFFICIENT_BUFFER with the length needed.
BOOL GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION Buffer, PDWORD ReturnedLength);
