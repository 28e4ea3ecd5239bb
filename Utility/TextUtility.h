// Text operations the system shares: trimming.
#pragma once
#include <string>

namespace Utility {

// Blanks, tabs, carriage returns and line feeds off both ends, one character kind after the other
// in that order: "a\r\n" keeps its "\r", "a \n" loses both.
std::wstring Trim(const std::wstring& text);
// Every character of chars off both ends; the text unchanged when either is empty.
std::wstring TrimChars(const std::wstring& text, const std::wstring& chars);

}  // namespace Utility
