// Per-thread last error.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"

// Linux: a thread_local value of the layer.
DWORD GetLastError();
// Linux: a thread_local value of the layer.
void SetLastError(DWORD dwErrCode);
