// minizip's Windows file functions, over the layer's file calls.
// Implemented in deps.
#pragma once
#include "ioapi.h"
#include "minwindef.h"

// Linux: minizip callbacks over CreateFileA (ANSI names), ReadFile, WriteFile, SetFilePointerEx
// and CloseHandle.
void fill_win32_filefunc64A(zlib_filefunc64_def* pzlib_filefunc_def);
// Linux: the same with CreateFileW (wide names).
void fill_win32_filefunc64W(zlib_filefunc64_def* pzlib_filefunc_def);
