// The plain text logger: printf-style debug lines "[time][file:line] message" for the debug
// console, dropped while no console runs; and the text converters many units call.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "Console.h"
#include "StringHelper.h"

namespace BLLLog {

// Local time "2024-03-05 09:05:03.007"; the milliseconds are the tick count's, not the clock's.
std::string FormatTimestamp();

// The text up to its first NUL (never past its end) converted; empty for an empty text or a
// failed conversion.
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
std::wstring AnsiToWide(std::string_view text);

// The last component of a source path (after "\" or "/"), read in the file-system code page.
std::wstring SourceFileName(std::string_view path);

// A wide printf format ("%s" wide, "%zu" 64-bit) with its arguments, or with none a plain
// message, printed literally. The UTF-8 flag is for narrow messages only.
template <typename... Args>
void Log(std::wstring_view format, std::string_view file, int line, bool utf8, Args... args) {
  static_assert(kStrFormatArgsPlain<Args...>, "pass texts as pointers (c_str())");
  (void)utf8;
  std::wstring time = AnsiToWide(FormatTimestamp());
  std::wstring name = SourceFileName(file);
  if constexpr (sizeof...(Args) == 0) {
    std::wstring message(format);
    console::Console::Instance().Printf(L"[%s][%s:%d] %s", time.c_str(), name.c_str(), line, message.c_str());
  } else {
    std::wstring lineFormat = L"[%s][%s:%d] " + std::wstring(format);
    console::Console::Instance().Printf(lineFormat.c_str(), time.c_str(), name.c_str(), line, args...);
  }
}

// A narrow plain message: with utf8 it is UTF-8 and reaches the console in the ANSI code page,
// without it its bytes are written unchanged.
void Log(std::string_view message, std::string_view file, int line, bool utf8);

}  // namespace BLLLog
