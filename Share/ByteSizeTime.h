// Texts of byte quantities ("4.66GB") and of points and spans of time ("20240305#07-08-09").
#pragma once
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

// A byte quantity and its display unit: count × numerator ÷ denominator units.
struct ByteSize {
  // A quantity before its display unit is chosen: `count` units of `numerator` bytes.
  struct Amount {
    uint64_t numerator = 1;
    uint64_t count = 0;
  };

  uint64_t count = 0;
  uint64_t numerator = 1;    // bytes per counted unit
  uint64_t denominator = 1;  // bytes per displayed unit (1, 1024, ... 1024^4)

  // (numerator 1, bytes).
  static Amount FromBytes(uint64_t bytes);
  // The largest unit up to TB in which the value still exceeds 1024 (exactly 1024 stays).
  static ByteSize AutoScale(const Amount& amount);
  // The value in fixed notation with `precision` decimals, then the unit text: "4.66GB".
  std::wstring ToString(int precision) const;
};

// a + b held at the largest count instead of wrapping: a size no drive can hold, however it came
// about, stays larger than any drive's free space.
constexpr uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// "B", "KB", "MB", "GB", "TB" for 1024^0..4; empty for any other unit.
std::wstring ByteSizeUnitText(uint64_t unit);

// GetLocalTime printed with a format that takes year, month, day, hour, minute, second and
// milliseconds as ints, e.g. "%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d".
std::wstring GetLocalTimeString(const std::wstring& format);
// The current local time as "%Y%m%d#%H-%M-%S"; "Error,GetDateTime" when it cannot be read.
std::wstring GetDateTime();
// The local time of a time value as "%Y-%m-%d#%H-%M-%S"; empty when it cannot be converted.
std::wstring TimeToText(time_t value);
std::wstring TmToText(const tm& value);
// "%.2d-%.2d-%.2d.%.3d" of hours (not wrapped at 24), minutes, seconds and milliseconds.
std::wstring MsToTimeText(uint32_t ms);
// MsToTimeText of the distance between two tick counts, in either order.
std::wstring TickSpanText(DWORD a, DWORD b);
// The same in the OEM code page.
std::string MsToTimeTextA(uint32_t ms);
std::string TickSpanTextA(DWORD a, DWORD b);

// The time value of a local time read as standard time (month 0 reads as January).
time_t MakeTime(int year, int month, int day, int hour, int minute, int second);
// True when the value converts to local time.
bool TimeToLocalTm(time_t value, tm& out);
// The current time; on a conversion failure false, `out` untouched, and with showError a
// system-modal message box "ErrorCode:<code>".
bool GetLocalTimeValue(time_t& out, bool showError);
