// The process-wide objects as the entry point's first line finds them: read before anything else
// of main runs, checked afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "BLLRegedit.h"
#include "CHookWndProc/CHookWndProc.h"
#include "CpuFeatureInfo.h"
#include "DlgOwnerStack.h"
#include "R.h"
#include "SingleExe.h"
#include "StaticGlobals.h"
#include "qx/testing.h"

namespace {

struct FirstLine {
  std::wstring firstStyle, secondStyle;
  bool gdiplus = false;
  const CpuFeatureInfo* cpu = nullptr;
  std::wstring productKey;
  std::string loginToken = "untouched";
  std::string sdkVersion;
  int guardWait = 0;
  bool guardActivates = false;
  std::wstring guardMutex = L"untouched", guardClass = L"untouched";
  HANDLE guardHandle = INVALID_HANDLE_VALUE;
  bool srvProduct = false;
  std::wstring firstWidget, uidef;
  int firstWidgetId = 0;
};

FirstLine g_seen;

FirstLine Read() {
  FirstLine f;
  f.firstStyle = UiStyleNames::GetFirst();
  f.secondStyle = UiStyleNames::GetSecond();
  f.gdiplus = IsGdiplusStarted();
  f.cpu = &CpuFeatureInfo::Instance();
  f.productKey = g_productRegKeyPath;
  f.loginToken = g_xlLoginToken;
  f.sdkVersion = g_xlAppVersion;
  f.guardWait = g_singleExe.getWaitTime();
  f.guardActivates = g_singleExe.getActivate();
  f.guardMutex = g_singleExe.getMutexName();
  f.guardClass = g_singleExe.getWndClassName();
  f.guardHandle = g_singleExe.getHandle();
  f.srvProduct = g_srvProduct != nullptr;
  f.firstWidget = R.name._name_start;
  f.firstWidgetId = WidgetNameIdTable[0].nValue;
  f.uidef = R.uidef.XML_INIT;
  return f;
}

TEST(StaticGlobals, HoldTheirFirstValuesBeforeTheEntryPointRuns) {
  EXPECT_EQ(g_seen.firstStyle, L"default");
  EXPECT_EQ(g_seen.secondStyle, L"default");
  EXPECT_EQ(g_seen.productKey, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QXReNewSystem");
  EXPECT_EQ(g_seen.loginToken, "");
  EXPECT_EQ(g_seen.sdkVersion, "1.2.3");
  EXPECT_TRUE(g_seen.srvProduct);
  EXPECT_EQ(g_seen.cpu, &g_cpuFeatureInfo);
}

// The generated tables are constant data, filled before any code runs.
TEST(StaticGlobals, TheNameTablesAreFilled) {
  EXPECT_EQ(g_seen.firstWidget, L"_name_start");
  EXPECT_EQ(g_seen.firstWidgetId, 65535);
  EXPECT_EQ(g_seen.uidef, L"UIDEF:XML_INIT");
}

// GDI+ is started for the entry point's first step without a call of its own.
TEST(StaticGlobals, GdiplusIsStarted) { EXPECT_TRUE(g_seen.gdiplus); }

TEST(StaticGlobals, TheGuardWaitsTwoMinutesAndActivatesBeforeAnySetter) {
  EXPECT_EQ(g_seen.guardWait, 120000);
  EXPECT_TRUE(g_seen.guardActivates);
  EXPECT_EQ(g_seen.guardMutex, L"");
  EXPECT_EQ(g_seen.guardClass, L"");
  EXPECT_EQ(g_seen.guardHandle, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  g_seen = Read();
  testing::InitGoogleTest(&argc, argv);
  qx::test::TempMachine machine;
  return RUN_ALL_TESTS();
}
