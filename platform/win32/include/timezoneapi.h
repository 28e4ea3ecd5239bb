// File-time and system-time conversions.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"

// Linux: arithmetic on the Gregorian calendar.
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// Linux: arithmetic on the Gregorian calendar; invalid fields give FALSE, 87.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Linux: adds the machine zone's bias in force now (as Windows does), not the one at that time.
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
// Linux: subtracts the machine zone's bias in force now (as Windows does).
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
