// Critical sections and sleeping.
#pragma once
#include "minwindef.h"

typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;      // the layer's lock object
  LONG LockCount;
  LONG RecursionCount;  // entries by the owner
  HANDLE OwningThread;  // owner's thread id, 0 when free
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

// Linux: a mutex of the layer plus the owner and recursion fields kept here.
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Linux: as InitializeCriticalSection; the spin count is ignored.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
// Linux: frees the layer's mutex.
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Linux: recursive for the owner, else blocks on the mutex.
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Linux: recursive for the owner, else try_lock.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Linux: unlocks when the owner's count drops to 0; a non-owner's call does nothing.
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Linux: waits on the process clock (real, manual or scaled).
void Sleep(DWORD dwMilliseconds);

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

// Linux: a wait on the process clock until the thread of a CreateThread handle has returned.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
