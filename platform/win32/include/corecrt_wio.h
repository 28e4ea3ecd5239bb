// Microsoft C runtime: access checks on wide paths.
// Implemented in crt.
#pragma once
#include "minwindef.h"

// Linux: GetFileAttributesW; mode 0 exists, 2 writable, 4 readable, 6 both; -1 with ENOENT,
// EACCES (a read-only file asked for writing) or EINVAL.
int _waccess(const wchar_t* path, int mode);
