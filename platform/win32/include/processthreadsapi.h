// Process and thread identity.
#pragma once
#include "minwindef.h"
#include "minwinbase.h"

// Linux: gettid().
DWORD GetCurrentThreadId();
// Linux: getpid().
DWORD GetCurrentProcessId();
// Linux: the pseudo handle (HANDLE)-1 for this process.
HANDLE GetCurrentProcess();

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259

// Linux: a detached std::thread running the routine; the handle is signalled when it returns.
// CREATE_SUSPENDED is refused (87).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
