// Modules of the process.
// Implemented in kernel32 and core.
#pragma once
#include "minwindef.h"

// Linux: null is the running program ("<program folder>\<name>.exe", from /proc/self/exe);
// a short buffer gets n-1 characters, a NUL, and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// Linux: null or the program's own path is the program; "kernel32" (".dll" optional, any case) the layer's built-in
// exports; a loaded module by its file name or full path; ERROR_MOD_NOT_FOUND for a module not loaded.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// Linux: dlsym(3) of a loaded project-built module, or a built-in export; ERROR_PROC_NOT_FOUND when it has none of that
// name or the machine lists it under the module's "hide"; ERROR_MOD_NOT_FOUND for a module no longer loaded.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800

// Linux: GetModuleHandleW of the name read in the ANSI code page.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// Linux: dlopen(3) of the project-built module a name stands for (".dll" added to a name without
// extension, a trailing "." dropped instead). A bare name is looked for in the program folder, then
// in the machine's System32 (only there with LOAD_LIBRARY_SEARCH_SYSTEM32), where the built-in
// kernel32, ntdll, wininet and the machine's {"system": true} modules also answer; a full Windows
// path names that file; the current folder and host search paths never count. One counted handle
// per file. ERROR_MOD_NOT_FOUND when nothing is found or the machine lists the name {"missing": true},
// ERROR_BAD_EXE_FORMAT when the file is no module; other flags are reported as unsupported.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Linux: LoadLibraryExW with no flags.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// Linux: LoadLibraryW of the name read in the ANSI code page.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// Linux: drops one load; a project-built module is unmapped (dlclose) and its handle closed at the
// last, "wininet" unloaded, kernel32 and ntdll never. ERROR_INVALID_HANDLE for an unknown handle.
BOOL FreeLibrary(HMODULE hLibModule);

// Resources of the program: the files its resource index names, embedded when it is built.
// Linux: the program's bundle (null or the program's handle); a name or type "#200" or
// MAKEINTRESOURCEW(200) is the id 200; any case; missing 1813 (type) or 1814 (name).
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// Linux: the bundled bytes (read-only, alive as long as the process).
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
// Linux: the address LoadResource gave.
LPVOID LockResource(HGLOBAL hResData);
// Linux: the bundled file's size in bytes; 0 for a null handle.
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Linux: nothing to free; FALSE as on Windows.
BOOL FreeResource(HGLOBAL hResData);
