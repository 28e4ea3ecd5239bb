// Debugger output.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"

// Linux: appends the text as UTF-8, unchanged, to the machine's out/debug.log in one O_APPEND
// write, and hands it to the layer's debug listeners (tests, qxdev).
void OutputDebugStringW(LPCWSTR lpOutputString);
// Linux: OutputDebugStringW of the text read in the ANSI code page.
void OutputDebugStringA(LPCSTR lpOutputString);
