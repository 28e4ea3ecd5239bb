// Text conversions of the online reinstall's download page, shared with the boot-entry and
// PE-side commands.
#pragma once
#include <string>
#include <string_view>

// The view's text up to its first NUL in the ANSI code page; empty when a conversion fails.
std::string WideToAnsiString(std::wstring_view text);
