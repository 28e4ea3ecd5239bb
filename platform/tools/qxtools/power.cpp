// shutdown and wpeutil: restarts and shutdowns are recorded in out/power.jsonl; a delayed one
// stays pending (locks/shutdown.json) until aborted or due on the machine's clock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "common.h"
#include "qx/clock.h"
#include "qx/machine.h"

namespace qxtools {
namespace {

std::string PendingFile() { return qx::machine::HostPath("locks/shutdown.json"); }

bool Pending() {
  std::ifstream in(PendingFile());
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  return j.is_object() && j.value("due", int64_t{0}) > qx::clock::NowFileTime();
}

void Record(const char* tool, const char* action, bool force, unsigned delay, const std::wstring& comment) {
  qx::machine::RecordOut(
      "power.jsonl",
      {{"tool", tool}, {"action", action}, {"force", force}, {"delay_s", delay}, {"comment", Narrow(comment)}});
}

int Fail(uint32_t code) {
  Line(SystemText(code) + L"(" + std::to_wstring(code) + L")");
  return static_cast<int>(code);
}

}  // namespace

int Shutdown(const Tool& tool) {
  std::wstring action;
  bool force = false, timed = false;
  unsigned delay = 30;
  std::wstring comment;
  const auto& a = tool.args;
  for (size_t i = 0; i < a.size(); ++i) {
    std::wstring opt = Lower(a[i]);
    if (!opt.empty() && opt[0] == L'-') opt[0] = L'/';
    if (opt == L"/r" || opt == L"/s" || opt == L"/a") {
      if (!action.empty()) return Fail(ERROR_INVALID_PARAMETER);
      action = opt;
    } else if (opt == L"/f") {
      force = true;
    } else if (opt == L"/t" && i + 1 < a.size() && !a[i + 1].empty() && a[i + 1].size() < 10 &&
               a[i + 1].find_first_not_of(L"0123456789") == std::wstring::npos) {
      delay = static_cast<unsigned>(std::stoul(a[++i]));
      timed = true;
    } else if (opt == L"/c" && i + 1 < a.size()) {
      comment = a[++i];
    } else {
      return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  if (action.empty() || (action == L"/a" && (timed || force))) return Fail(ERROR_INVALID_PARAMETER);
  MachineLock lock("shutdown.lock");
  if (action == L"/a") {
    if (!Pending()) return Fail(ERROR_NO_SHUTDOWN_IN_PROGRESS);
    unlink(PendingFile().c_str());
    return 0;
  }
  if (Pending()) return Fail(ERROR_SHUTDOWN_IS_SCHEDULED);
  // A delay above 0 implies /f, as on Windows.
  Record("shutdown", action == L"/r" ? "restart" : "shutdown", force || delay > 0, delay, comment);
  if (delay > 0) {
    std::ofstream out(PendingFile(), std::ios::trunc);
    out << nlohmann::json{{"due", qx::clock::NowFileTime() + static_cast<int64_t>(delay) * 10000000}}.dump();
  }
  return 0;
}

int Wpeutil(const Tool& tool) {
  if (tool.args.size() != 1) return Fail(ERROR_INVALID_PARAMETER);
  std::wstring command = Lower(tool.args[0]);
  if (command != L"reboot" && command != L"shutdown") return Fail(ERROR_INVALID_PARAMETER);
  Record("wpeutil", command == L"reboot" ? "restart" : "shutdown", true, 0, L"");
  return 0;
}

}  // namespace qxtools
