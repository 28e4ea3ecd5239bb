// The Windows way of handing a text to a caller's buffer.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>

namespace qx::text {

// Copies the text with its terminator when it fits and answers its length; otherwise leaves the
// buffer alone and answers the size needed, terminator included.
template <class Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(text.size());
}

// Fails a call: sets the last error and answers the given value.
template <class T>
T Fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

}  // namespace qx::text
