// The developer programs' checks of their command-line arguments: each refusal is one line that
// names the argument, decided before anything on the machine changes.
#pragma once
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxtools {

// "--help" or "-h" first: the program prints its usage on stdout and exits 0, before it touches
// anything.
inline bool HelpAsked(int argc, char** argv) {
  return argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
}

// An argument as a message shows it: quoted, and cut short (at a character's start), since an
// argument may be 100,000 characters long.
inline std::string Shown(const std::string& arg) {
  const size_t kMost = 40;
  if (arg.size() <= kMost) return "'" + arg + "'";
  size_t cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(arg[cut]) & 0xC0) == 0x80) --cut;
  return "'" + arg.substr(0, cut) + "...' (" + std::to_string(arg.size()) + " bytes)";
}

// A message of sane length: one that quotes a long argument in full (the layer's do) is cut.
inline std::string Cut(const std::string& text) {
  const size_t kMost = 300;
  if (text.size() <= kMost) return text;
  size_t cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

// The same on one line: line breaks become blanks.
inline std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return Cut(text);
}

// A whole number from min to max in decimal, or in hex after "0x": the digits alone, so "+1",
// " 1" and "1x" are no numbers and "-1" is out of range. Otherwise nullopt and *why, a message
// that begins with `what`.
inline std::optional<uint64_t> ParseNumber(const std::string& what, const std::string& text, uint64_t max, uint64_t min,
                                           std::string* why) {
  bool negative = text.size() > 1 && text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const char* first = digits.data() + (hex ? 2 : 0);
  const char* end = digits.data() + digits.size();
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(first, end, value, hex ? 16 : 10);
  bool tooLarge = ec == std::errc::result_out_of_range;
  if (first == end || ptr != end || (ec != std::errc() && !tooLarge)) {
    *why = what + " " + Shown(text) + " is not a number";
    return std::nullopt;
  }
  if (negative || tooLarge || value > max || value < min) {
    *why = what + " " + Shown(text) + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
    return std::nullopt;
  }
  return value;
}

}  // namespace qxtools
