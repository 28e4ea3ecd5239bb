// Microsoft C runtime: folders by wide path.
// Implemented in crt.
#pragma once
#include "minwindef.h"

// Linux: CreateDirectoryW; -1 with EEXIST, ENOENT or EACCES.
int _wmkdir(const wchar_t* dirname);
