// qxdev log: the program's log file as start-up sets it up, and the debug console.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BLLLog.h"
#include "FileHelper.h"
#include "QXLog.h"
#include "qx/machine.h"
#include "qxdev.h"

namespace qxdev {

// "logs" beside the executable, "QXLog.log" in it, as the program starts its log.
bool StartLog() {
  std::wstring folder;
  if (!GetModuleDir(folder)) return false;
  QXLogInit::CLogMgr::Instance()->SetLogFolder(folder + L"logs", QXLogInit::kLogId);
  QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
  QXLogInit::CQXLog* log = QXLogInit::CLogMgr::Instance()->GetLogger(QXLogInit::kLogId);
  if (log && log->enabled) return true;
  Err(L"the log file cannot be opened");
  return false;
}

}  // namespace qxdev

namespace {

using qxdev::StartLog;

const char kFamily[] = "log";

// write N TEXT: N info lines "TEXT i", at most ten million (some 600 MB, more than the log keeps
// in its ten rotated files; past that the command only fills the drive).
int Write(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  auto count = qxdev::Number("the line count", args[0], 10000000);
  if (!count) return qxdev::kRefused;
  if (!StartLog()) return 1;
  std::wstring text = qxdev::Wide(args[1]);
  for (uint64_t i = 1; i <= *count; ++i) QXLOG_INFO(L"{} {}", text, i);
  return 0;
}

// flow TEXT: the brackets of a flow step.
int Flow(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  if (!StartLog()) return 1;
  std::wstring text = qxdev::Wide(args[0]);
  QXLOG_TRACE(L"===BEGIN=== {} ===BEGIN=== ", text);
  QXLOG_TRACE(L"===END=== {} ===END=== ", text);
  return 0;
}

// True once the viewer has written a line ending in the text (real time: the viewer is another
// process, whatever the machine's clock does).
bool WaitForConsoleLine(const std::string& text) {
  const std::string path = qx::machine::HostPath("out/console.log");
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// console TEXT: the debug console shows one plain log line; its exit text follows at exit.
int Console(const std::vector<std::string>& args) {
  if (args.size() != 1) return qxdev::Usage(kFamily);
  if (DWORD error = console::Console::Instance().Start()) {
    qxdev::Err(L"the debug console did not start: error " + std::to_wstring(error));
    return 1;
  }
  BLLLog::Log(qxdev::Wide(args[0]), __FILE__, __LINE__, false);
  if (!WaitForConsoleLine("] " + args[0])) {
    qxdev::Err(L"the debug console did not show the line");
    return 1;
  }
  return 0;
}

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "write") return Write(args);
  if (command == "flow") return Flow(args);
  if (command == "console") return Console(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run, "write N TEXT | flow TEXT | console TEXT");
