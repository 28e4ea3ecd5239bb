// Microsoft C runtime: wide path splitting.
// Implemented in crt.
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
                      size_t dirNumberOfElements, wchar_t* fname, size_t nameNumberOfElements, wchar_t* ext,
                      size_t extNumberOfElements);

// Leading numbers, blanks skipped; 0 when there is none.
// Linux: wcstoll in the C locale, clamped to the int range.
int _wtoi(const wchar_t* str);
// Linux: wcstoll in the C locale.
__int64 _wtoi64(const wchar_t* str);
// Linux: wcstod in the C locale.
double _wtof(const wchar_t* str);

// Runs a command through the command interpreter and answers its exit code; null asks whether
// there is one (non-zero when there is). -1 with errno ENOENT when nothing could be started.
// Linux: CreateProcessW of "%COMSPEC% /c command" (then "cmd.exe /c command"), waited for; never
// the host's system().
int _wsystem(const wchar_t* command);
