// COM task memory.
// Implemented in shell32.
#pragma once
#include "minwindef.h"

// Linux: malloc(3).
LPVOID CoTaskMemAlloc(SIZE_T cb);
// Linux: free(3).
void CoTaskMemFree(LPVOID pv);
