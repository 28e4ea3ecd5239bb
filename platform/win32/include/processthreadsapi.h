// Process and thread identity.
#pragma once
#include "minwindef.h"

// Linux: gettid().
DWORD GetCurrentThreadId();
// Linux: getpid().
DWORD GetCurrentProcessId();
// Linux: the pseudo handle (HANDLE)-1 for this process.
HANDLE GetCurrentProcess();
