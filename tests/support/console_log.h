// What the debug console's viewer (qx-console) wrote to the machine's out/console.log.
#pragma once
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qx/machine.h"

namespace qx::test {

inline std::vector<std::string> ConsoleLines() {
  std::ifstream in(qx::machine::HostPath("out/console.log"), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls until the condition holds; the viewer is another process. False after 20 s.
inline bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    usleep(10000);
  }
  return condition();
}

// The console log once it holds at least n lines (what it holds after 20 s otherwise).
inline std::vector<std::string> WaitForConsoleLines(size_t n) {
  WaitUntil([n] { return ConsoleLines().size() >= n; });
  return ConsoleLines();
}

// True once the process is gone (ended and reaped).
inline bool ProcessGone(unsigned pid) {
  return WaitUntil([pid] { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; });
}

}  // namespace qx::test
