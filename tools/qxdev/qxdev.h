// qxdev: runs library functions from the command line, one family per file.
// Exit codes: 0 done, 1 the library function failed, 2 usage.
#pragma once
#include <string>
#include <vector>

namespace qxdev {

// Runs COMMAND with its arguments (UTF-8 as given); returns the exit code.
using Handler = int (*)(const std::string& command, const std::vector<std::string>& args);

bool Register(const char* family, Handler handler, const char* usage);

// UTF-8 <-> wide, for arguments and output.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& text);
// One line (UTF-8, "\n" added) on stdout or stderr.
void Out(const std::wstring& line);
void Err(const std::wstring& line);
// Hex digits to bytes, blanks between bytes allowed: "D6D0 CEC4".
bool ParseHex(const std::string& text, std::string* bytes);
// Prints the family's usage on stderr and answers 2.
int Usage(const char* family);

}  // namespace qxdev

#define QXDEV_CONCAT2(a, b) a##b
#define QXDEV_CONCAT(a, b) QXDEV_CONCAT2(a, b)
#define QXDEV_FAMILY(name, handler, usage) \
  static const bool QXDEV_CONCAT(qxdev_registered_, __LINE__) = qxdev::Register(name, handler, usage)
