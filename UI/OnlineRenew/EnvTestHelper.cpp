#include "EnvTestHelper.h"

#include <shlobj.h>

#include "GlobalParamsMgr.h"
#include "QXLog.h"
#include "Utility.h"
#include "WindowsUtility.h"

bool EnvCheckAnswers::NetworkAvailable() { return WinUtil::IsNetworkAvailable(); }
bool EnvCheckAnswers::CompatMode() { return Utility::HasCompatibilityLayer(GetAppExePath()); }
bool EnvCheckAnswers::IsAdmin() { return IsUserAnAdmin() != FALSE; }
bool EnvCheckAnswers::IsWin10OrLater() { return Utility::GetOsMajorVersion() > 9; }

bool EnvTestHelper::checkSysDriverIsBitLocker() {
  QXLOG_TRACE(L"check system drive is bitlock");
  return false;
}

bool EnvTestHelper::checkNetworkAvailable() {
  QXLOG_TRACE(L"check network available");
  return EnvCheckAnswers::NetworkAvailable();
}

bool EnvTestHelper::checkCompatMode() {
  QXLOG_TRACE(L"check compat mode");
  return EnvCheckAnswers::CompatMode();
}

bool EnvTestHelper::checkRemovableDrivesExist() {
  QXLOG_TRACE(L"check removeable drives exists");
  return false;
}

bool EnvTestHelper::checkDiskPartitionAvailable() {
  QXLOG_TRACE(L"check disk available");
  return false;
}

bool EnvTestHelper::checkIsAdmin() { return EnvCheckAnswers::IsAdmin(); }

bool EnvTestHelper::checkIsWin10OrLater() { return EnvCheckAnswers::IsWin10OrLater(); }
