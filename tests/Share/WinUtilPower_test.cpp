// Privileges and ExitWindows: a restart is recorded, another mode does nothing. Drive strings as
// the signed-in user sees them.
#include "WinUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_files.h"
#include "qx/faults.h"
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

const std::wstring kWithZ(L"C:\\\0D:\\\0Z:\\\0", 13);
const std::wstring kWithoutZ(L"C:\\\0D:\\\0", 9);

// Z is mapped by the user: an elevated process sees it only through its linked limited token.
qx::machine::Json MappedZ(bool admin, bool elevated) {
  auto description = qx::machine::Json::parse(R"({"drives": {"Z": {"type": "remote", "user_mapped": true}}})");
  description["user"] = {{"admin", admin}, {"elevated", elevated}};
  return description;
}

TEST(WinUtilPower, DrivesAsUserSeeTheUsersMappedDriveAndRevertTheThread) {
  struct Row {
    const char* what;
    bool admin, elevated;
  } rows[] = {{"elevated: through the linked token", true, true},
              {"limited admin: its own token", true, false},
              {"plain user", false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(MappedZ(r.admin, r.elevated));
    std::filesystem::create_directories(machine.Path("drives/Z"));
    wchar_t buffer[32];
    std::wmemset(buffer, L'x', 32);
    EXPECT_EQ(WinUtil::GetLogicalDrivesAsUser(32, buffer), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::wstring(buffer, 14), kWithZ + L'\0');
    EXPECT_EQ(std::wstring(buffer + 14, 18), std::wstring(18, L'\0')) << "the whole buffer is zeroed first";
    std::wmemset(buffer, L'x', 32);
    ASSERT_NE(GetLogicalDriveStringsW(32, buffer), 0u);
    EXPECT_EQ(std::wstring(buffer, 13), r.elevated ? kWithoutZ + std::wstring(4, L'x') : kWithZ)
        << "the thread's own token is back";
  }
}

TEST(WinUtilPower, DrivesAsUserGiveTheFailingStepsError) {
  struct Row {
    const char* what;
    qx::machine::Json rule;
  } rows[] = {
      {"the process token", {{"call", "OpenProcessToken"}, {"error", ERROR_ACCESS_DENIED}}},
      {"the elevation type", {{"call", "GetTokenInformation"}, {"nth", 1}, {"error", ERROR_ACCESS_DENIED}}},
      {"the linked token", {{"call", "GetTokenInformation"}, {"nth", 2}, {"error", ERROR_NO_SUCH_LOGON_SESSION}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(MappedZ(true, true));
    qx::faults::Add(r.rule);
    wchar_t buffer[8];
    std::wmemset(buffer, L'x', 8);
    EXPECT_EQ(WinUtil::GetLogicalDrivesAsUser(8, buffer), static_cast<DWORD>(r.rule["error"].get<int>()));
    EXPECT_EQ(std::wstring(buffer, 8), std::wstring(8, L'\0'));
    qx::faults::Clear();
    EXPECT_EQ(GetLogicalDriveStringsW(0, nullptr), kWithoutZ.size()) << "no impersonation left behind";
  }
}

TEST(WinUtilPower, DrivesAsUserIntoAShortBufferStayZeroed) {
  qx::test::TempMachine machine(MappedZ(true, true));
  std::filesystem::create_directories(machine.Path("drives/Z"));
  wchar_t buffer[6];
  std::wmemset(buffer, L'x', 6);
  EXPECT_EQ(WinUtil::GetLogicalDrivesAsUser(6, buffer), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::wstring(buffer, 6), std::wstring(6, L'\0'));
}

}  // namespace
