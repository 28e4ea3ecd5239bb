// Shell light-weight helpers: path text.
#pragma once
#include "minwindef.h"
#include "windef.h"

// Linux: shortens the path in place to dx pixels in the DC's font (Pango widths): middle folders
// become "...", then the file name ends in "..."; unchanged when it fits.
BOOL PathCompactPathW(HDC hDC, LPWSTR pszPath, UINT dx);
