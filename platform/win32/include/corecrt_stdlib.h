// Microsoft C runtime extras of stdlib.h.
// Implemented in crt.
#pragma once
#include "minwindef.h"

// Linux: getrandom(); 0 on success, else an errno value and *randomValue = 0.
errno_t rand_s(unsigned int* randomValue);
