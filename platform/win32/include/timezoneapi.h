// File-time and system-time conversions.
#pragma once
#include "minwindef.h"

// Linux: arithmetic on the Gregorian calendar.
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// Linux: arithmetic on the Gregorian calendar; invalid fields give FALSE, 87.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Linux: the machine's time zone (machine.json "timezone").
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
// Linux: the machine's time zone (machine.json "timezone").
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
