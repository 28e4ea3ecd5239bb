// Modules of the process.
// Implemented in kernel32 and core.
#pragma once
#include "minwindef.h"

// Linux: null is the running program ("<program folder>\<name>.exe", from /proc/self/exe);
// a short buffer gets n-1 characters, a NUL, and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// Linux: null or the program's own path is the program; "kernel32" (".dll" optional, any case) the layer's built-in
// exports.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// Linux: an export of a module given by GetModuleHandleW; 127 when it has none of that name.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800

// Linux: GetModuleHandleW of the name read in the ANSI code page.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// Linux: the layer's built-in system modules ("kernel32", "ntdll", "wininet"; ".dll" optional, any
// case) with LOAD_LIBRARY_SEARCH_SYSTEM32, counted; any other name gives 126.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Linux: drops one LoadLibraryExW reference; "wininet" is unloaded at the last, kernel32 and ntdll never.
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
