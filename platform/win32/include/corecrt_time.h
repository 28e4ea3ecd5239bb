// Microsoft C runtime time functions over the process clock and the machine's time zone.
// Implemented in kernel32.
#pragma once
#include <ctime>
#include "minwindef.h"

// Linux: the process clock's wall time in seconds since 1970, UTC.
__time64_t _time64(__time64_t* destTime);
// Linux: the machine's time zone (our TZif reader); errno_t, tm first as in the Microsoft
// runtime; EINVAL with every field -1 for a time outside 1970 to 3000 (half a day of slack).
errno_t localtime_s(struct tm* tmDest, const __time64_t* sourceTime);
// Linux: as localtime_s.
errno_t _localtime64_s(struct tm* tmDest, const __time64_t* sourceTime);
// Linux: calendar arithmetic in UTC; errors as localtime_s.
errno_t gmtime_s(struct tm* tmDest, const __time64_t* sourceTime);
// Linux: local time of the machine's time zone to seconds since 1970; tm_isdst 0 reads standard
// time, > 0 daylight time, < 0 whichever applies; the record is normalised (wday, yday, isdst
// set); -1 on failure or outside 1970 to 3000.
__time64_t _mktime64(struct tm* timeptr);
