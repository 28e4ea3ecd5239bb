// Critical sections, waitable objects, waits and sleeping.
// Implemented in kernel32.
#pragma once
#include "minwinbase.h"
#include "minwindef.h"

typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;  // the layer's lock object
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

// Linux: an event of the layer (unnamed only); waits on it use the process clock.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
// Linux: signals the layer's event and wakes its waiters.
BOOL SetEvent(HANDLE hEvent);
// Linux: clears the layer's event.
BOOL ResetEvent(HANDLE hEvent);
// Linux: a counting semaphore of the layer (unnamed only); a "CreateSemaphoreW" fault rule
// fails it with its error.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName);
// Linux: adds to the layer's count; past the maximum ERROR_TOO_MANY_POSTS.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// Linux: a shared flock(2) on locks/mutex/<name> of the machine per handle, taken under an
// exclusive guard lock; another holder in any process gives ERROR_ALREADY_EXISTS (with the handle).
// Closing or the process's end lets go. A "\" other than after "Local" or "Global":
// ERROR_PATH_NOT_FOUND; over 260 characters: ERROR_FILENAME_EXCED_RANGE; no name or an initial
// owner: ERROR_NOT_SUPPORTED (not built). Not waitable. A "CreateMutexW" fault rule fails it.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);

// Linux: condition-variable wait of the layer on the process clock.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Linux: as WaitForSingleObject; alertable waits run the thread's APCs.
DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
// Linux: wait-any only; the lowest signalled index wins and only it is consumed.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// Linux: as WaitForMultipleObjects; alertable waits run the thread's APCs.
DWORD WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                               BOOL bAlertable);
// Linux: a wait on the process clock; alertable sleeps run the thread's APCs.
DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
