#include "BLLLog.h"

#include <iomanip>
#include <sstream>

#include "StringConvert.h"

namespace BLLLog {
namespace {

template <class Char>
std::basic_string_view<Char> UpToNul(std::basic_string_view<Char> text) {
  return text.substr(0, text.find(Char(0)));
}

std::wstring ToWide(TextEncoding encoding, std::string_view text) {
  std::wstring out;
  if (!CodePageToWide(std::string(UpToNul(text)), encoding, out)) out.clear();
  return out;
}

std::string FromWide(TextEncoding encoding, std::wstring_view text) {
  std::string out;
  if (!WideToCodePage(std::wstring(UpToNul(text)), encoding, out)) out.clear();
  return out;
}

}  // namespace

std::string FormatTimestamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  unsigned milliseconds = static_cast<unsigned>(GetTickCount64() % 1000);
  std::ostringstream out;
  out << now.wYear << '-' << std::setfill('0') << std::setw(2) << now.wMonth << '-' << std::setw(2) << now.wDay << ' '
      << std::setw(2) << now.wHour << ':' << std::setw(2) << now.wMinute << ':' << std::setw(2) << now.wSecond << '.'
      << std::setw(3) << milliseconds;
  return out.str();
}

std::string WideToUtf8(const std::wstring& text) { return FromWide(TextEncoding::Utf8, text); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(TextEncoding::Utf8, text); }
std::wstring Utf8ToWide(std::string_view text) { return ToWide(TextEncoding::Utf8, text); }
std::wstring AnsiToWide(std::string_view text) { return ToWide(TextEncoding::Ansi, text); }

std::wstring SourceFileName(std::string_view path) {
  std::wstring wide = AnsiToWide(path);
  size_t slash = wide.find_last_of(L"\\/");
  return slash == std::wstring::npos ? wide : wide.substr(slash + 1);
}

void Log(std::string_view message, std::string_view file, int line, bool utf8) {
  std::string name = FromWide(TextEncoding::Ansi, SourceFileName(file));
  std::string time = FormatTimestamp();
  std::string text(message);
  if (utf8)
    console::Console::Instance().PrintfUtf8("[%s][%s:%d] %s", time.c_str(), name.c_str(), line, text.c_str());
  else
    console::Console::Instance().PrintfA("[%s][%s:%d] %s", time.c_str(), name.c_str(), line, text.c_str());
}

}  // namespace BLLLog
