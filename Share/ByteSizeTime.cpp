#include "ByteSizeTime.h"

#include <cmath>
#include <cwchar>
#include <iomanip>
#include <locale>
#include <sstream>

#include "StringConvert.h"
#include "StringHelper.h"

namespace {

constexpr uint64_t kKB = 1024;
constexpr uint64_t kMB = kKB * 1024;
constexpr uint64_t kGB = kMB * 1024;
constexpr uint64_t kTB = kGB * 1024;
constexpr size_t kTextSize = 260;

std::wstring Strftime(const wchar_t* format, const tm& value) {
  wchar_t buffer[kTextSize] = {};
  if (wcsftime(buffer, kTextSize, format, &value) == 0) return L"";
  return buffer;
}

}  // namespace

ByteSize::Amount ByteSize::FromBytes(uint64_t bytes) { return {1, bytes}; }

ByteSize ByteSize::AutoScale(const Amount& amount) {
  double value = static_cast<double>(amount.count);
  uint64_t unit = amount.numerator;
  if (amount.count > 1024 && unit == 1) {
    value = std::trunc(value / 1024);
    unit = kKB;
  }
  if (value > 1024 && unit == kKB) {
    value = std::trunc(value / 1024);
    unit = kMB;
  }
  if (value > 1024 && unit == kMB) {
    value = std::trunc(value / 1024);
    unit = kGB;
  }
  if (value > 1024 && unit == kGB) unit = kTB;
  return {amount.count, amount.numerator, unit};
}

std::wstring ByteSize::ToString(int precision) const {
  const double value = static_cast<double>(count) * (static_cast<double>(numerator) / static_cast<double>(denominator));
  std::wostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(precision) << value << ByteSizeUnitText(denominator);
  return out.str();
}

std::wstring ByteSizeUnitText(uint64_t unit) {
  switch (unit) {
    case 1:
      return L"B";
    case kKB:
      return L"KB";
    case kMB:
      return L"MB";
    case kGB:
      return L"GB";
    case kTB:
      return L"TB";
    default:
      return L"";
  }
}

std::wstring GetLocalTimeString(const std::wstring& format) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t buffer[kTextSize] = {};
  swprintf_s(buffer, kTextSize, format.c_str(), int{now.wYear}, int{now.wMonth}, int{now.wDay}, int{now.wHour},
             int{now.wMinute}, int{now.wSecond}, int{now.wMilliseconds});
  return buffer;
}

std::wstring GetDateTime() {
  const time_t now = _time64(nullptr);
  tm local;
  if (localtime_s(&local, &now) != 0) return L"Error,GetDateTime";
  return Strftime(L"%Y%m%d#%H-%M-%S", local);
}

std::wstring TimeToText(time_t value) {
  tm local;
  if (localtime_s(&local, &value) != 0) return L"";
  return TmToText(local);
}

std::wstring TmToText(const tm& value) { return Strftime(L"%Y-%m-%d#%H-%M-%S", value); }

std::wstring MsToTimeText(uint32_t ms) {
  wchar_t buffer[kTextSize] = {};
  swprintf_s(buffer, kTextSize, L"%.2d-%.2d-%.2d.%.3d", static_cast<int>(ms / 3600000),
             static_cast<int>(ms % 3600000 / 60000), static_cast<int>(ms % 60000 / 1000), static_cast<int>(ms % 1000));
  return buffer;
}

std::wstring TickSpanText(DWORD a, DWORD b) { return MsToTimeText(a > b ? a - b : b - a); }

std::string MsToTimeTextA(uint32_t ms) {
  std::string text;
  WideByte2Acsi(MsToTimeText(ms), text);
  return text;
}

std::string TickSpanTextA(DWORD a, DWORD b) { return MsToTimeTextA(a > b ? a - b : b - a); }

time_t MakeTime(int year, int month, int day, int hour, int minute, int second) {
  tm value = {};
  value.tm_year = year - 1900;
  value.tm_mon = month > 0 ? month - 1 : 0;
  value.tm_mday = day;
  value.tm_hour = hour;
  value.tm_min = minute;
  value.tm_sec = second;
  value.tm_isdst = 0;
  return _mktime64(&value);
}

bool TimeToLocalTm(time_t value, tm& out) { return localtime_s(&out, &value) == 0; }

bool GetLocalTimeValue(time_t& out, bool showError) {
  const time_t now = _time64(nullptr);
  tm local;
  const errno_t error = localtime_s(&local, &now);
  if (error != 0) {
    if (showError)
      MessageBoxFmt(nullptr, L"ErrorCode:%u", L"GetLocalTimeValue", MB_SYSTEMMODAL, static_cast<unsigned>(error));
    return false;
  }
  out = now;
  return true;
}
