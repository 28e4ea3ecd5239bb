// Digests by md5sum, the independent check of what a transfer delivered.
#pragma once
#include <string>

namespace qx::test {

// 32 lower-case hex digits of the file, as md5sum prints them.
std::string Md5sum(const std::string& path);
// The same for bytes in memory (through a temporary file).
std::string Md5sumOf(const std::string& bytes);

}  // namespace qx::test
