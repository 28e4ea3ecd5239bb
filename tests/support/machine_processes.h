// The processes that run on a simulated machine: those with its folder in their environment (a
// tool that hangs among them), this test's own process left out.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qx::test {

// A file of /proc read whole ("" when the process has gone).
inline std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<pid_t> ProcessesOn(const std::string& root) {
  std::vector<pid_t> found;
  const std::string mark = "QX_MACHINE=" + root + '\0';
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == getpid()) continue;
    if (('\0' + ProcFile(pid, "environ")).find('\0' + mark) != std::string::npos) found.push_back(pid);
  }
  return found;
}

}  // namespace qx::test
