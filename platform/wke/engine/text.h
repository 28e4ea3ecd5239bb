// ASCII text helpers the engine's parts share: HTML and CSS names, schemes and hosts compare
// without case in ASCII only.
#pragma once
#include <cctype>
#include <string>
#include <string_view>

namespace qx::wke {

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of a hex digit, -1 for another character.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace qx::wke
