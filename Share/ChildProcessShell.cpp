#include <shellapi.h>

#include "ChildProcess.h"

namespace {

constexpr size_t kParametersLimit = 8192;  // characters with the terminator

}  // namespace

int CChildProcess::ShellExecuteOpen(const std::wstring& file, const std::vector<std::wstring>& args, bool hide) {
  std::wstring parameters = JoinQuoted(args);
  if (!parameters.empty() && parameters.size() + 1 > kParametersLimit) return kChildStartFailed;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = hide ? SW_HIDE : SW_SHOWNORMAL;
  commandLine_ = parameters;
  if (!ShellExecuteExW(&info)) return StartResult(GetLastError());
  process_ = info.hProcess;
  return kChildStarted;
}
