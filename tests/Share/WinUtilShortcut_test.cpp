#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>

#include "WinUtil.h"
#include "host_files.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

TEST(WinUtilShortcut, EveryFieldReadBackByLnkinfoAndTheFolderMade) {
  qx::test::TempMachine machine;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_TRUE(WinUtil::CreateShortcut(L"C:\\Users\\Public\\Desktop\\New\\Deep\\Tool.lnk", L"C:\\Tools\\tool.exe",
                                      L"/success --tag \"a b\"", L"Reinstall", L"C:\\Tools\\tool.ico", 3));
  CoUninitialize();
  ASSERT_TRUE(hostfs::Exists("drives/C/Users/Public/Desktop/New/Deep/Tool.lnk"));
  auto r = qx::test::RunProgram("/usr/bin/lnkinfo", {machine.Path("drives/C/Users/Public/Desktop/New/Deep/Tool.lnk")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* expected :
       {"Local path\t\t\t: C:\\Tools\\tool.exe", "Description\t\t\t: Reinstall",
        "Working directory\t\t: C:\\Users\\Public\\Desktop\\New\\Deep",
        "Command line arguments\t\t: /success --tag \"a b\"", "Icon location\t\t\t: C:\\Tools\\tool.ico"}) {
    SCOPED_TRACE(expected);
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  }
}

TEST(WinUtilShortcut, FailsWithoutCom) {
  qx::test::TempMachine machine;
  EXPECT_FALSE(WinUtil::CreateShortcut(L"C:\\x.lnk", L"C:\\Tools\\tool.exe", L"", L"", L"", 0));
  EXPECT_FALSE(hostfs::Exists("drives/C/x.lnk"));
}

}  // namespace
