// Process and thread identity.
#pragma once
#include "minwindef.h"

// Linux: gettid().
DWORD GetCurrentThreadId();
// Linux: getpid().
DWORD GetCurrentProcessId();
