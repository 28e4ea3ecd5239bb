// The text qx-testchild writes for --bytes N and --stderr N (support/testchild.cpp): lines of 64
// digits, letters and a dash, cut after N bytes.
#pragma once
#include <algorithm>
#include <string>

namespace qx::test {

inline std::string ChildPattern(size_t n) {
  static const char block[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-\n";
  std::string out;
  while (out.size() < n) out.append(block, std::min<size_t>(64, n - out.size()));
  return out;
}

}  // namespace qx::test
