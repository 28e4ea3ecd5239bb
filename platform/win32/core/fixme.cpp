// The machine's out/unsupported.log: arguments, flags and modes a call received and ignored.
#include "qx/fixme.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "qx/machine.h"

namespace qx {
namespace {

// True the first time this machine sees the line in this process.
bool FirstTime(const std::string& machine, const std::string& line) {
  static std::mutex mutex;
  static auto* seen = new std::set<std::string>;  // mutex
  std::lock_guard<std::mutex> lock(mutex);
  return seen->insert(machine + '\n' + line).second;
}

}  // namespace

void Fixme(const char* call, const char* fmt, ...) {
  char what[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(what, sizeof what, fmt, args);
  va_end(args);
  std::string line = std::string(call) + ": " + what + "\n";
  if (FirstTime(qx::machine::Root(), line)) qx::machine::AppendOut("unsupported.log", line);
}

}  // namespace qx
