// Privileges and ExitWindows: a restart is recorded, another mode does nothing.
#include "WinUtil.h"

#include <gtest/gtest.h>

#include "host_files.h"
#include "qx/testing.h"

namespace {

TEST(WinUtilPower, ExitWindowsRecordsRestartsAndIgnoresOtherModes) {
  struct Row {
    const char* what;
    bool admin, elevated;
  } rows[] = {{"elevated", true, true}, {"limited", true, false}, {"plain user", false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(qx::machine::Json{{"user", {{"admin", r.admin}, {"elevated", r.elevated}}}});
    EXPECT_TRUE(WinUtil::ExitWindows(2, true));
    EXPECT_TRUE(WinUtil::ExitWindows(1, false));
    EXPECT_EQ(WinUtil::ExitWindows(3, true), 0);
    EXPECT_EQ(WinUtil::ExitWindows(-1, true), 0);
    EXPECT_EQ(hostfs::Get("out/power.jsonl"),
              "{\"tool\":\"ExitWindowsEx\",\"action\":\"restart\",\"force\":true}\n"
              "{\"tool\":\"ExitWindowsEx\",\"action\":\"shutdown\",\"force\":false}\n");
  }
}

TEST(WinUtilPower, EnablePrivilegeFailsOnlyForAnUnknownName) {
  qx::test::TempMachine machine(qx::machine::Json{{"user", {{"elevated", false}}}});
  EXPECT_TRUE(WinUtil::EnablePrivilege(L"SeDebugPrivilege"));  // not held: still a successful call
  EXPECT_TRUE(WinUtil::EnablePrivilege(L"SeShutdownPrivilege"));
  EXPECT_FALSE(WinUtil::EnablePrivilege(L"SeNoSuchPrivilege"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
}

}  // namespace
