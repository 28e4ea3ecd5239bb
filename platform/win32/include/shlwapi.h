// Shell path helpers (text only unless said otherwise).
// Implemented in shlwapi and advapi32.
#pragma once
#include "minwindef.h"
#include "windef.h"
#include "winreg.h"

// Linux: GetFileAttributesW succeeds.
BOOL PathFileExistsW(LPCWSTR pszPath);
// Linux: FILE_ATTRIBUTE_DIRECTORY (0x10) when GetFileAttributesW shows a folder, else 0.
BOOL PathIsDirectoryW(LPCWSTR pszPath);
// Linux: text only; cuts the last component and its "\" (a root keeps its "\"); TRUE when cut.
BOOL PathRemoveFileSpecW(LPWSTR pszPath);
// Linux: text only; keeps the last component (with its trailing "\").
void PathStripPathW(LPWSTR pszPath);
// Linux: text only; drops the extension PathFindExtensionW finds.
void PathRemoveExtensionW(LPWSTR pszPath);
// Linux: text only; the last "." of the last component, or the terminating NUL.
LPWSTR PathFindExtensionW(LPCWSTR pszPath);
// Linux: text only; the last component.
LPWSTR PathFindFileNameW(LPCWSTR pszPath);

// Linux: shortens the path in place to dx pixels in the DC's font (Pango widths): middle folders
// become "...", then the file name ends in "..."; unchanged when it fits.
BOOL PathCompactPathW(HDC hDC, LPWSTR pszPath, UINT dx);
// Linux: RegDeleteTreeW of the sub-key, the sub-key included; missing 2.
LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey);
// Linux: removes the sub-key and its values when it has no sub-keys (else 5); missing 2.
LSTATUS SHDeleteEmptyKeyW(HKEY hKey, LPCWSTR pszSubKey);

#define STIF_DEFAULT 0x00000000L
#define STIF_SUPPORT_HEX 0x00000001L
// Linux: text only; optional blanks and sign, then decimal digits, or "0x"/"0X" and hex digits
// with STIF_SUPPORT_HEX; FALSE (and 0) when no digit follows; stops at the first non-digit.
BOOL StrToIntExW(LPCWSTR pszString, DWORD dwFlags, int* piRet);
