// The last error a test sets before a call that must leave it as it is: a success keeps it.
#pragma once
#include <windows.h>

namespace qx::test {

inline constexpr DWORD kUntouched = 0xC0DE;

}  // namespace qx::test
