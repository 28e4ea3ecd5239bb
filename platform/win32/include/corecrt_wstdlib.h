// Microsoft C runtime: wide path splitting.
#pragma once
#include <cstddef>
#include "minwindef.h"

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// Linux: text only. Drive "X:", folder up to the last "\" or "/", name, extension from the last
// ".". A part that does not fit gives ERANGE with every part emptied; null path EINVAL.
errno_t _wsplitpath_s(const wchar_t* path, wchar_t* drive, size_t driveNumberOfElements, wchar_t* dir,
                      size_t dirNumberOfElements, wchar_t* fname, size_t nameNumberOfElements,
                      wchar_t* ext, size_t extNumberOfElements);
