// ExitWindowsEx: shutting down needs SeShutdownPrivilege enabled; what is asked is recorded.
#include <gtest/gtest.h>
#include <windows.h>

#include "host_files.h"
#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

void SetShutdownPrivilege(bool on) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  TOKEN_PRIVILEGES p{};
  p.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid));
  p.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &p, sizeof p, nullptr, nullptr));
  CloseHandle(token);
}

TEST(ExitWindows, NeedsTheShutdownPrivilegeAndRecordsWhatWasAsked) {
  qx::test::TempMachine machine(qx::machine::Json{{"user", {{"elevated", false}}}});
  SetShutdownPrivilege(false);
  struct Row {
    UINT flags;
    DWORD error;
  } rows[] = {
      {EWX_REBOOT | EWX_FORCE, ERROR_PRIVILEGE_NOT_HELD},
      {EWX_LOGOFF, 0},  // logging off needs no privilege
      {EWX_SHUTDOWN | EWX_FORCEIFHUNG, ERROR_PRIVILEGE_NOT_HELD},
      {0x40, ERROR_INVALID_PARAMETER},
  };
  for (const Row& r : rows) {
    SetLastError(kUntouched);
    EXPECT_EQ(ExitWindowsEx(r.flags, 0), r.error ? FALSE : TRUE) << r.flags;
    EXPECT_EQ(GetLastError(), r.error) << r.flags;
  }
  SetShutdownPrivilege(true);  // a limited token holds it
  EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
  EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCEIFHUNG, 0));
  EXPECT_EQ(hostfs::Get("out/power.jsonl"),
            "{\"tool\":\"ExitWindowsEx\",\"action\":\"logoff\",\"force\":false}\n"
            "{\"tool\":\"ExitWindowsEx\",\"action\":\"restart\",\"force\":true}\n"
            "{\"tool\":\"ExitWindowsEx\",\"action\":\"shutdown\",\"force\":false}\n");
  SetShutdownPrivilege(false);
}

}  // namespace
