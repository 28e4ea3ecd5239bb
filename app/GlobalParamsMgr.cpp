#include "GlobalParamsMgr.h"

#include <windows.h>

namespace {

const wchar_t* const kStartFlags[] = {L"/success", L"/failed1", L"/failed2"};

std::wstring ReadModulePath() {
  // A longer path comes back cut, as the system cuts it to the buffer.
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

}  // namespace

void ParseStartFlag(const std::wstring& commandLine) {
  for (const wchar_t* flag : kStartFlags) {
    if (commandLine != flag) continue;
    GlobalParamsMgr::GetInstance().SetStartFlag(commandLine);
    return;
  }
}

const std::wstring& GetAppExePath() {
  static const std::wstring path = ReadModulePath();
  return path;
}
