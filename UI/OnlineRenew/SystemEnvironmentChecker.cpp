#include "SystemEnvironmentChecker.h"

#include "EnvTestHelper.h"
#include "FileUtility.h"
#include "GlobalParamsMgr.h"
#include "QXLog.h"

bool SystemEnvironmentChecker::checkSysDriverIsBitLocker() {
  QXLOG_TRACE(L"check system drive is bitlock");
  return false;
}

bool SystemEnvironmentChecker::checkNetworkAvailable() {
  QXLOG_TRACE(L"check network available");
  return EnvCheckAnswers::NetworkAvailable();
}

bool SystemEnvironmentChecker::checkCompatMode() {
  QXLOG_TRACE(L"check compat mode");
  return EnvCheckAnswers::CompatMode();
}

bool SystemEnvironmentChecker::checkRemovableDrivesExist() {
  QXLOG_TRACE(L"check removeable drives exists");
  return false;
}

bool SystemEnvironmentChecker::checkDiskPartitionAvailable() {
  QXLOG_TRACE(L"check disk available");
  return false;
}

bool SystemEnvironmentChecker::checkReagentcExists() {
  QXLOG_TRACE(L"check reagentc exists");
  std::wstring path = L"X:\\Windows\\System32\\ReAgentc.exe";
  path[0] = static_cast<wchar_t>(Utility::GetSystemDriveLetter());
  return Utility::FileExistsNoRedirect(path);
}

bool SystemEnvironmentChecker::checkWinreIsEnabled() {
  QXLOG_TRACE(L"check winre is enabled");
  return GlobalParamsMgr::GetInstance().GetWinreEnabled();
}

bool SystemEnvironmentChecker::checkIsAdmin() { return EnvCheckAnswers::IsAdmin(); }

bool SystemEnvironmentChecker::checkIsWin10OrLater() { return EnvCheckAnswers::IsWin10OrLater(); }
