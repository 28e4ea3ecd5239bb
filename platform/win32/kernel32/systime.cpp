// Tick counts, wall time and the runtime's time functions, all on the process clock and the
// machine's time zone.
#include <windows.h>

#include <cerrno>

#include "qx/calendar.h"
#include "qx/clock.h"

namespace {

using qx::calendar::kFileTimeUnixEpoch;
using qx::calendar::kSecondsPerDay;
using qx::calendar::kUnitsPerSecond;

constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;
// The runtime's range: 1970-01-01 to 3000-12-31 23:59:59 UTC, with half a day either side for
// local readings.
constexpr __time64_t kMaxTime64 = 32535215999LL;
constexpr __time64_t kLocalSlack = 43200;

uint64_t Value(const FILETIME* ft) { return (uint64_t{ft->dwHighDateTime} << 32) | ft->dwLowDateTime; }

void Store(uint64_t value, FILETIME* ft) {
  ft->dwLowDateTime = static_cast<DWORD>(value);
  ft->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

void ToSystemTime(uint64_t fileTime, SYSTEMTIME* st) {
  const int64_t units = static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch;
  const int64_t seconds = qx::calendar::FloorDiv(units, kUnitsPerSecond);
  const auto f = qx::calendar::Split(seconds);
  st->wYear = static_cast<WORD>(f.year);
  st->wMonth = static_cast<WORD>(f.month);
  st->wDayOfWeek = static_cast<WORD>(f.weekDay);
  st->wDay = static_cast<WORD>(f.day);
  st->wHour = static_cast<WORD>(f.hour);
  st->wMinute = static_cast<WORD>(f.minute);
  st->wSecond = static_cast<WORD>(f.second);
  st->wMilliseconds = static_cast<WORD>((units - seconds * kUnitsPerSecond) / 10000);
}

// The bias Windows applies in FileTimeToLocalFileTime: the one in force now, not at that time.
int64_t CurrentBiasUnits() {
  const int64_t now = qx::calendar::FloorDiv(qx::clock::NowFileTime() - kFileTimeUnixEpoch, kUnitsPerSecond);
  return qx::clock::UtcToLocal(now).offsetSeconds * kUnitsPerSecond;
}

void FillTm(int64_t seconds, bool dst, int64_t offset, tm* out) {
  const auto f = qx::calendar::Split(seconds);
  *out = tm{};
  out->tm_year = static_cast<int>(f.year - 1900);
  out->tm_mon = f.month - 1;
  out->tm_mday = f.day;
  out->tm_hour = f.hour;
  out->tm_min = f.minute;
  out->tm_sec = f.second;
  out->tm_wday = f.weekDay;
  out->tm_yday = f.yearDay;
  out->tm_isdst = dst ? 1 : 0;
  out->tm_gmtoff = static_cast<long>(offset);
}

void FillInvalid(tm* out) {
  *out = tm{};
  out->tm_year = out->tm_mon = out->tm_mday = out->tm_hour = out->tm_min = out->tm_sec = -1;
  out->tm_wday = out->tm_yday = out->tm_isdst = -1;
}

// A file time moved by a zone bias; FALSE, 87 when either side leaves the FILETIME range.
BOOL Shift(const FILETIME* in, int64_t units, FILETIME* out) {
  if (!in || !out || Value(in) > kMaxFileTime ||
      (units > 0 ? Value(in) > kMaxFileTime - static_cast<uint64_t>(units)
                 : Value(in) < static_cast<uint64_t>(-units))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Store(static_cast<uint64_t>(static_cast<int64_t>(Value(in)) + units), out);
  return TRUE;
}

errno_t CheckTimeArgs(tm* dest, const __time64_t* source) {
  if (!dest) return EINVAL;
  if (!source || *source < -kLocalSlack || *source > kMaxTime64 + kLocalSlack) {
    FillInvalid(dest);
    return EINVAL;
  }
  return 0;
}

}  // namespace

void Sleep(DWORD dwMilliseconds) { qx::clock::SleepMs(dwMilliseconds); }

ULONGLONG GetTickCount64() { return qx::clock::TickMs(); }

DWORD GetTickCount() { return static_cast<DWORD>(qx::clock::TickMs()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(qx::clock::TickUnits());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpFrequency->QuadPart = kUnitsPerSecond;
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  Store(static_cast<uint64_t>(qx::clock::NowFileTime()), lpSystemTimeAsFileTime);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  ToSystemTime(static_cast<uint64_t>(qx::clock::NowFileTime()), lpSystemTime);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  const int64_t now = qx::clock::NowFileTime();
  const int64_t seconds = qx::calendar::FloorDiv(now - kFileTimeUnixEpoch, kUnitsPerSecond);
  ToSystemTime(static_cast<uint64_t>(now + qx::clock::UtcToLocal(seconds).offsetSeconds * kUnitsPerSecond),
               lpSystemTime);
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime || Value(lpFileTime) > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ToSystemTime(Value(lpFileTime), lpSystemTime);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  const SYSTEMTIME* st = lpSystemTime;
  if (!st || !lpFileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > qx::calendar::DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t seconds = qx::calendar::DaysFromCivil(st->wYear, st->wMonth, st->wDay) * kSecondsPerDay +
                          st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
  Store(static_cast<uint64_t>(seconds * kUnitsPerSecond + st->wMilliseconds * 10000LL + kFileTimeUnixEpoch),
        lpFileTime);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  return Shift(lpFileTime, CurrentBiasUnits(), lpLocalFileTime);
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  return Shift(lpLocalFileTime, -CurrentBiasUnits(), lpFileTime);
}

__time64_t _time64(__time64_t* destTime) {
  const __time64_t now = qx::calendar::FloorDiv(qx::clock::NowFileTime() - kFileTimeUnixEpoch, kUnitsPerSecond);
  if (destTime) *destTime = now;
  return now;
}

errno_t localtime_s(struct tm* tmDest, const __time64_t* sourceTime) {
  if (errno_t e = CheckTimeArgs(tmDest, sourceTime)) return e;
  const auto local = qx::clock::UtcToLocal(*sourceTime);
  FillTm(*sourceTime + local.offsetSeconds, local.dst, local.offsetSeconds, tmDest);
  return 0;
}

errno_t _localtime64_s(struct tm* tmDest, const __time64_t* sourceTime) { return localtime_s(tmDest, sourceTime); }

errno_t gmtime_s(struct tm* tmDest, const __time64_t* sourceTime) {
  if (errno_t e = CheckTimeArgs(tmDest, sourceTime)) return e;
  FillTm(*sourceTime, false, 0, tmDest);
  return 0;
}

__time64_t _mktime64(struct tm* timeptr) {
  if (!timeptr) {
    errno = EINVAL;
    return -1;
  }
  // Out-of-range fields carry into the next larger one, as the runtime normalises them.
  const int64_t months = int64_t{timeptr->tm_year} * 12 + timeptr->tm_mon;
  const int64_t year = 1900 + qx::calendar::FloorDiv(months, 12);
  const int month = static_cast<int>(months - qx::calendar::FloorDiv(months, 12) * 12) + 1;
  const int64_t local = (qx::calendar::DaysFromCivil(year, month, 1) + timeptr->tm_mday - 1) * kSecondsPerDay +
                        int64_t{timeptr->tm_hour} * 3600 + int64_t{timeptr->tm_min} * 60 + timeptr->tm_sec;
  int64_t utc;
  if (!qx::clock::LocalToUtc(local, timeptr->tm_isdst, &utc) || utc < 0 || utc > kMaxTime64) {
    errno = EINVAL;
    return -1;
  }
  localtime_s(timeptr, &utc);
  return utc;
}
