// Shell path helpers (text only unless said otherwise).
#pragma once
#include "minwindef.h"
#include "windef.h"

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
