#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileUtility.h"
#include "WifiProfile.h"
#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "qx/wlan.h"
#include "untouched.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using qx::test::kUntouched;

// A machine with netsh in its System32 and three saved profiles.
class WifiMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(
        qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
        << error;
    for (const char* name : {"Home", "Office net", "Cafe"})
      ASSERT_TRUE(qx::wlan::Save(machine_.Root(), name, qx::wlan::MakeProfile(name, std::string("key of ") + name)));
    fs::create_directories(machine_.Path("drives/C/wb"));
  }

  std::vector<std::string> Saved() {
    std::vector<std::string> names;
    for (const auto& [name, xml] : qx::wlan::Load(machine_.Root())) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }

  qx::test::TempMachine machine_;
};

TEST_F(WifiMachine, AMissingFolderStartsNothing) {
  // The one failing run would be spent by a start here.
  machine_.Set("faults", nlohmann::json::array({{{"tool", "netsh"}, {"exit", 7}, {"times", 1}}}));
  EXPECT_FALSE(WifiProfile::Backup(L"C:\\missing"));
  EXPECT_FALSE(WifiProfile::Backup(L""));
  EXPECT_FALSE(WifiProfile::Restore(L"C:\\missing"));
  EXPECT_FALSE(fs::exists(machine_.Path("drives/C/missing")));
  SetLastError(kUntouched);
  EXPECT_FALSE(WifiProfile::Backup(L"C:\\wb"));
  EXPECT_EQ(GetLastError(), 7u);  // the tool's exit code
  EXPECT_TRUE(WifiProfile::Backup(L"C:\\wb"));
  EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(WifiMachine, ThreeProfilesRoundTripAndTheFilesStay) {
  ASSERT_TRUE(WifiProfile::Backup(L"C:\\wb"));
  ASSERT_TRUE(qx::wlan::Clear(machine_.Root()));
  ASSERT_TRUE(Saved().empty());
  EXPECT_TRUE(WifiProfile::Restore(L"C:\\wb"));
  EXPECT_EQ(Saved(), (std::vector<std::string>{"Cafe", "Home", "Office net"}));
  for (const auto& [name, xml] : qx::wlan::Load(machine_.Root())) {
    SCOPED_TRACE(name);
    EXPECT_EQ(xml, qx::wlan::MakeProfile(name, "key of " + name));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(machine_.Path("drives/C/wb")), fs::directory_iterator()), 3);
}

TEST_F(WifiMachine, AFailedAddDoesNotStopTheNextOne) {
  ASSERT_TRUE(WifiProfile::Backup(L"C:\\wb"));
  ASSERT_TRUE(qx::wlan::Clear(machine_.Root()));
  std::vector<std::wstring> files;
  Utility::FindFilesRecursive(L"C:\\wb", files, 1, L"*.xml");
  ASSERT_EQ(files.size(), 3u);
  std::string second(files[1].begin() + static_cast<long>(files[1].rfind(L'\\')) + 1, files[1].end());
  machine_.Set("faults", nlohmann::json::array({{{"tool", "netsh"}, {"args", second}, {"exit", 1}}}));
  EXPECT_TRUE(WifiProfile::Restore(L"C:\\wb"));
  EXPECT_EQ(Saved().size(), 2u);
  EXPECT_EQ(GetLastError(), 0u);  // the third add, after the failed second
}

TEST_F(WifiMachine, AnEmptyFolderRestoresNothingAndSucceeds) {
  machine_.Set("faults", nlohmann::json::array({{{"tool", "netsh"}, {"exit", 7}, {"times", 1}}}));
  EXPECT_TRUE(WifiProfile::Restore(L"C:\\wb"));
  SetLastError(kUntouched);
  EXPECT_FALSE(WifiProfile::Backup(L"C:\\wb"));  // the one failing run was still there
  EXPECT_EQ(GetLastError(), 7u);
}

}  // namespace
