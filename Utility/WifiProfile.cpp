#include "WifiProfile.h"

#include <shlwapi.h>

#include <vector>

#include "CommandInteraction.h"
#include "FileUtility.h"
#include "StringHelper.h"

namespace {

bool IsFolder(const std::wstring& folder) { return !folder.empty() && PathIsDirectoryW(folder.c_str()); }

// Runs the line and waits for it; the exit code becomes the last error. False when it did not start.
bool RunAndWait(command_interaction::CommandInteractor& interactor, const std::wstring& line, DWORD* exitCode) {
  command_interaction::CommandChannel* channel = interactor.RunW(line);
  if (!channel) return false;
  channel->WaitForExit(INFINITE);
  *exitCode = channel->GetExitCode();
  SetLastError(*exitCode);
  return true;
}

}  // namespace

namespace WifiProfile {

bool Backup(std::wstring folder) {
  if (!IsFolder(folder)) return false;
  command_interaction::CommandInteractor interactor;
  DWORD exitCode = 1;
  return RunAndWait(interactor, StrFormatW(L"netsh wlan export profile key=clear folder=%s", folder.c_str()),
                    &exitCode) &&
         exitCode == 0;
}

bool Restore(std::wstring folder) {
  if (!IsFolder(folder)) return false;
  std::vector<std::wstring> files;
  Utility::FindFilesRecursive(folder, files, 1, L"*.xml");
  if (files.empty()) return true;
  command_interaction::CommandInteractor interactor;
  for (const auto& file : files) {
    DWORD ignored = 0;
    RunAndWait(interactor, StrFormatW(L"netsh wlan add profile filename=\"%s\"", file.c_str()), &ignored);
  }
  return true;
}

}  // namespace WifiProfile
