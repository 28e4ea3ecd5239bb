// The image tools run as children: DISM and wimlib's command-line tool apply an image or add a
// package, their progress text turned into a percentage; and file helpers over UTF-8 paths.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Told each percentage; may be empty.
using ApplyProgress = std::function<void(int32_t)>;

// Each runs the tool from the Windows folder's System32, else its SysWOW64, reports progress while
// it runs and 100 once it has ended, and answers the tool's exit code (also the thread's last
// error). Neither copy of the tool: std::runtime_error "找不到Dism.exe" / "找不到wimlib-imagex.exe"
// (UTF-8). The child not started: the start's last error, never 0. A command line longer than
// its buffer (511 characters for DISM, 1023 for wimlib) starts nothing: ERROR_FILENAME_EXCED_RANGE.
DWORD DismApplyImage(const char* imageFile, int32_t index, const char* targetFolder, const ApplyProgress& progress);
DWORD DismAddPackage(const char* image, const char* packagePath, const ApplyProgress& progress);
DWORD WimlibApplyImage(const char* imageFile, int32_t index, const char* targetFolder, const ApplyProgress& progress);
// The same with wide texts, each taken to the ANSI code page; a text that does not convert starts
// nothing: ERROR_NO_UNICODE_TRANSLATION.
DWORD DismApplyImage(const wchar_t* imageFile, int32_t index, const wchar_t* targetFolder,
                     const ApplyProgress& progress);
DWORD DismAddPackage(const wchar_t* image, const wchar_t* packagePath, const ApplyProgress& progress);
DWORD WimlibApplyImage(const wchar_t* imageFile, int32_t index, const wchar_t* targetFolder,
                       const ApplyProgress& progress);

// The percentage one piece of DISM's output shows: the figure in the five characters before its
// first "%" (without a leading "="); none when there is no such figure.
std::optional<int32_t> DismProgressOf(const std::string& piece);
// The overall percentage one piece of wimlib's output shows: the figure before its last "%",
// weighted by the stage named last before it (15, 70, 15) and held below 100.
std::optional<int32_t> WimlibProgressOf(const std::string& piece);

// Whether the file or folder exists.
bool PathExistsUtf8(const char* path);
// The temporary folder as UTF-8 into `size` bytes: the characters written, 0 on failure.
DWORD GetTempPathUtf8(DWORD size, char* buffer);
// The program's folder, without its last backslash, as UTF-8 into `size` bytes: the characters
// written, 0 on failure (no buffer: ERROR_OUTOFMEMORY).
DWORD GetAppDirUtf8(DWORD size, char* buffer);
// GetTempFileNameW over UTF-8 texts into a 260-byte buffer: non-zero when a name was made.
UINT GetTempFileNameUtf8(const char* folder, const char* prefix, UINT unique, char* buffer);
