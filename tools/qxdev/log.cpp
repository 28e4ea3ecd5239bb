// qxdev log: the program's log file as start-up sets it up.
#include <windows.h>

#include <string>
#include <vector>

#include "QXLog.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "log";

// "logs" beside the executable, "QXLog.log" in it, as the program starts its log.
bool StartLog() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring folder(path, n);
  folder.resize(folder.rfind(L'\\') + 1);
  QXLogInit::CLogMgr::Instance()->SetLogFolder(folder + L"logs", QXLogInit::kLogId);
  QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
  QXLogInit::CQXLog* log = QXLogInit::CLogMgr::Instance()->GetLogger(QXLogInit::kLogId);
  if (log && log->enabled) return true;
  qxdev::Err(L"the log file cannot be opened");
  return false;
}

// write N TEXT: N info lines "TEXT i".
int Write(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0].empty() || args[0].find_first_not_of("0123456789") != std::string::npos ||
      args[0].size() > 9)
    return qxdev::Usage(kFamily);
  if (!StartLog()) return 1;
  int count = std::stoi(args[0]);
  std::wstring text = qxdev::Wide(args[1]);
  for (int i = 1; i <= count; ++i) QXLOG_INFO(L"{} {}", text, i);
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

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "write") return Write(args);
  if (command == "flow") return Flow(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run, "write N TEXT | flow TEXT");
