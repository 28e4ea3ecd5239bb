// User environment blocks.
// Implemented in userenv.
#pragma once
#include "minwindef.h"

// Linux: a wide block of the machine's Windows variables for the token's user (system ones
// for a null token), sorted, double-NUL terminated.
BOOL CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit);
// Linux: frees a block of CreateEnvironmentBlock.
BOOL DestroyEnvironmentBlock(LPVOID lpEnvironment);
