// Global memory blocks.
#pragma once
#include "minwindef.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Linux: a heap block behind a handle from the layer's table (the handle is not the address).
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Linux: the block's address; NULL for an unknown handle.
LPVOID GlobalLock(HGLOBAL hMem);
// Linux: counts the lock down; FALSE once no lock is left (last error 0).
BOOL GlobalUnlock(HGLOBAL hMem);
// Linux: frees the block; NULL on success, the handle when it is unknown.
HGLOBAL GlobalFree(HGLOBAL hMem);
// Linux: the block's size in bytes; 0 for an unknown handle.
SIZE_T GlobalSize(HGLOBAL hMem);
