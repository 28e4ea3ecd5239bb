// The machine's out/unsupported.log: arguments, flags and modes a call received and ignored.
#include "qx/fixme.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "qx/machine.h"

namespace qx {
namespace {

// True the first time this machine sees the line in this process.
bool FirstTime(const std::string& dir, const std::string& line) {
  static std::mutex mutex;
  static auto* seen = new std::set<std::string>;  // mutex
  std::lock_guard<std::mutex> lock(mutex);
  return seen->insert(dir + '\n' + line).second;
}

}  // namespace

void Fixme(const char* call, const char* fmt, ...) {
  char what[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(what, sizeof what, fmt, args);
  va_end(args);
  std::string line = std::string(call) + ": " + what + "\n";
  std::string dir = qx::machine::HostPath("out");
  if (!FirstTime(dir, line)) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // One write with O_APPEND: lines from several processes do not interleave.
  int fd = ::open((dir + "/unsupported.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = ::write(fd, line.data(), line.size());
  (void)n;
  ::close(fd);
}

}  // namespace qx
