// minizip's file callbacks over the layer's handles, shared by the ANSI and wide fill functions.
#pragma once
#include <iowin32.h>
#include <windows.h>

namespace qx::minizip {

// Opens a stream for minizip with the given CreateFile variant's handle.
voidpf StreamOf(HANDLE h);
// Access, share mode and disposition for a minizip open mode.
void OpenArguments(int mode, DWORD* access, DWORD* share, DWORD* disposition);
// Fills every callback but the open one.
void FillCommon(zlib_filefunc64_def* def);

}  // namespace qx::minizip
