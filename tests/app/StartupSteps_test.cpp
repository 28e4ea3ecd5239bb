#include "StartupSteps.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "FileUtility.h"
#include "RegistryPath.h"
#include "qx/testing.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kImages = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\WIMMount\\Mounted Images";

class StartupStepsTest : public ::testing::Test {
 protected:
  qx::test::TempMachine machine_;
};

void AddRecord(const std::wstring& name, const wchar_t* mountPath) {
  ASSERT_TRUE(RegCreateKeyByPath(kImages + L"\\" + name));
  if (!mountPath) return;
  RegistryKey key = RegistryKey::OpenEx(kImages + L"\\" + name, KEY_WRITE);
  ASSERT_TRUE(key.SetString(L"Mount Path", mountPath, REG_SZ));
}

TEST_F(StartupStepsTest, OnlyTheProductsMountRecordsGo) {
  EXPECT_EQ(StartupSteps::RemoveStaleMountRecords(), 0) << "no key";
  AddRecord(L"{A}", L"D:\\$$QXReNewSystem$$\\mount");
  AddRecord(L"{B}", L"C:\\Users\\me\\mount");
  AddRecord(L"{C}", nullptr);
  AddRecord(L"{D}", L"E:\\qxrenewsystem\\mount");  // the name is compared case-sensitively
  ASSERT_TRUE(RegCreateKeyByPath(kImages + L"\\{A}\\below"));
  EXPECT_EQ(StartupSteps::RemoveStaleMountRecords(), 1);
  const struct {
    const wchar_t* name;
    bool stays;
  } cases[] = {{L"{A}", false}, {L"{B}", true}, {L"{C}", true}, {L"{D}", true}};
  for (const auto& c : cases) EXPECT_EQ(RegKeyExistsByPath(kImages + L"\\" + c.name), c.stays);
}

TEST_F(StartupStepsTest, FirewallRuleNamesTheProgramInItsFolder) {
  const std::wstring program = Utility::GetModuleDir() + L"\\QXReNewSystem.exe";
  EXPECT_EQ(StartupSteps::FirewallRuleParameters(L"UDP"),
            L"advfirewall firewall add rule name=\"QXReNewSystem\" description=\"QXReNewSystem\" dir=in program=\"" +
                program + L"\" action=allow enable=yes protocol=UDP");
}

TEST_F(StartupStepsTest, SetupFoldersGoWithEverythingUnderThem) {
  for (const char* f : {"drives/C/Windows/Setup/Scripts/a/b", "drives/C/Drivers/net", "drives/C/Upgrades"})
    fs::create_directories(machine_.Path(f));
  fs::create_directories(machine_.Path("drives/C/Windows/Setup/State"));
  StartupSteps::RemoveSetupFolders();
  for (const char* f : {"drives/C/Windows/Setup/Scripts", "drives/C/Drivers", "drives/C/Upgrades"})
    EXPECT_FALSE(fs::exists(machine_.Path(f))) << f;
  EXPECT_TRUE(fs::exists(machine_.Path("drives/C/Windows/Setup/State")));
}

TEST_F(StartupStepsTest, NoWifiBackupRestoresNothing) { EXPECT_EQ(StartupSteps::RestoreWifiBackup(), 0); }

TEST_F(StartupStepsTest, TheProgramFolderBecomesCurrent) {
  std::wstring folder = StartupSteps::EnterProgramFolder(nullptr);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), L'\\');
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  std::wstring now = current;
  if (now.back() != L'\\') now += L'\\';
  EXPECT_EQ(now, folder);
}

}  // namespace
