// Performance counter.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"

// Linux: the process clock in 100 ns units.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
// Linux: always 10,000,000.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
