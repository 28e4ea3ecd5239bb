#include "WinHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wininet.h>

#include <filesystem>

#include "host_files.h"
#include "qx/testing.h"
#include "sizes.h"

namespace {

using qx::test::kMiB;

TEST(WinHelper, DiskSpaceOfDriveRoots) {
  qx::test::TempMachine machine(qx::machine::Json::parse(
      R"({"drives": {"C": {"size": 104857600}, "D": {"size": 209715200, "caller_free": 52428800}}})"));
  struct Case {
    const wchar_t* path;
    bool ok;
    uint64_t free, total;
    const wchar_t* error;
  };
  const Case cases[] = {
      {L"C:", true, 100 * kMiB, 100 * kMiB, L""},
      {L"c:/Windows/System32", true, 100 * kMiB, 100 * kMiB, L""},
      {L"\\\\?\\D:\\dir\\file", true, 50 * kMiB, 200 * kMiB, L""},
      {L"D", false, 0, 0, L"Err:GetDiskSpace,路径非法,D"},
      {L"", false, 0, 0, L"Err:GetDiskSpace,路径非法,"},
      {L"Q:\\x", false, 0, 0, L"Err:GetDiskSpace,无法获取磁盘容量,Q:\\,3"},
      {L"\\\\server\\share", false, 0, 0, L"Err:GetDiskSpace,无法获取磁盘容量,\\\\s,53"},
  };
  for (const auto& c : cases) {
    uint64_t free = 7, total = 7;
    std::wstring error = L"old";
    EXPECT_EQ(GetDiskSpace(c.path, free, total, error), c.ok);
    EXPECT_EQ(free, c.free);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(error, c.error);
  }
  float ratio = 0;
  std::wstring error;
  EXPECT_TRUE(GetDiskFreeRatio(L"D:\\", ratio, error));
  EXPECT_FLOAT_EQ(ratio, 0.25f);
  EXPECT_FALSE(GetDiskFreeRatio(L"D", ratio, error));
  EXPECT_EQ(ratio, 0.0f);
}

TEST(WinHelper, SpaceEnoughFollowsSizeCallerFreeAndWrites) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"size": 10485760}}})"));
  EXPECT_TRUE(IsDiskSpaceEnough(L"C:\\", 0, 0));
  EXPECT_TRUE(IsDiskSpaceEnough(L"D:\\", 10 * kMiB, 0));
  EXPECT_FALSE(IsDiskSpaceEnough(L"D:\\", 10 * kMiB, 1));
  // Sizes no drive holds, whose sum would wrap round to a small one.
  EXPECT_FALSE(IsDiskSpaceEnough(L"D:\\", UINT64_MAX, 1));
  EXPECT_FALSE(IsDiskSpaceEnough(L"D:\\", uint64_t{1} << 63, uint64_t{1} << 63));
  HANDLE h = CreateFileW(L"D:\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::string block(4 * kMiB, 'w');
  DWORD n;
  ASSERT_TRUE(WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &n, nullptr));
  CloseHandle(h);
  EXPECT_TRUE(IsDiskSpaceEnough(L"D:\\", 6 * kMiB, 0));
  EXPECT_FALSE(IsDiskSpaceEnough(L"D:\\", 5 * kMiB, 2 * kMiB));
  machine.Set("drives.D.caller_free", 1000);
  EXPECT_TRUE(IsDiskSpaceEnough(L"D:\\", 1000, 0));
  EXPECT_FALSE(IsDiskSpaceEnough(L"D:\\", 1001, 0));
  EXPECT_FALSE(IsDiskSpaceEnough(L"D", 0, 0));
}

TEST(WinHelper, LargestFreeDrive) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {
      "C": {"size": 104857600}, "D": {"size": 314572800},
      "E": {"size": 524288000, "type": "removable"}, "F": {"size": 314572800}}})"));
  for (const char* d : {"drives/E", "drives/F"}) std::filesystem::create_directories(hostfs::Path(d));
  EXPECT_EQ(FindLargestFreeDrive(false, DRIVE_NO_ROOT_DIR), L"E:\\");
  EXPECT_EQ(FindLargestFreeDrive(false, DRIVE_REMOVABLE), L"D:\\");  // a tie keeps the first
  EXPECT_EQ(FindLargestFreeDrive(true, DRIVE_REMOVABLE), L"D:\\");
  EXPECT_TRUE(std::filesystem::is_empty(hostfs::Path("drives/D")));  // the probe file is gone
  machine.Set("drives.D.size", 0);
  machine.Set("drives.E.size", 0);
  machine.Set("drives.F.size", 0);
  machine.Set("drives.C.size", 1000);
  EXPECT_EQ(FindLargestFreeDrive(false, DRIVE_NO_ROOT_DIR), L"");  // less than a megabyte free
}

TEST(WinHelper, MakeAndCreateFolders) {
  qx::test::TempMachine machine;
  EXPECT_EQ(MakeDirs(L"C:\\a\\b\\c\\"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/a/b/c")));
  EXPECT_EQ(MakeDirs(L"C:/a/b/c"), 0);
  EXPECT_EQ(MakeDirs(L"\\\\server\\share\\x"), -1);
  EXPECT_EQ(MakeDirs(nullptr), 22);
  hostfs::Put("drives/C/file", "1");
  EXPECT_EQ(MakeDirs(L"C:\\file\\sub"), -1);
  EXPECT_EQ(MakeDirsA("C:\\\xD6\xD0\xCE\xC4\\x"), 0);  // ANSI page 936
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/中文/x")));

  EXPECT_EQ(CreateDirIfMissing(L"C:\\a"), 0);
  EXPECT_EQ(CreateDirIfMissing(L"C:\\n1\\n2"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/n1/n2")));
  EXPECT_EQ(CreateDirIfMissing(L"relative\\x"), -1);
  EXPECT_EQ(CreateDirIfMissing(L"C:\\file\\x"), 0);  // a file in the way counts as there
  EXPECT_EQ(CreateParentDir(L"C:\\p\\q\\file.txt"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/p/q")));
  EXPECT_FALSE(hostfs::Exists("drives/C/p/q/file.txt"));
}

TEST(WinHelper, DeleteFolderContentsKeepsWhatLinksPointTo) {
  qx::test::TempMachine machine;
  for (const char* f : {"t/a.log", "t/b.txt", "t/sub/c.log", "t/sub.log/d.txt", "keep/k.txt"})
    hostfs::Put(std::string("drives/C/") + f, "1");
  ASSERT_EQ(::symlink("../keep", hostfs::Path("drives/C/t/link").c_str()), 0);
  ASSERT_EQ(::symlink("../keep/k.txt", hostfs::Path("drives/C/t/filelink").c_str()), 0);
  EXPECT_TRUE(DeleteDirContents(L"C:\\t\\*.log", true));
  EXPECT_FALSE(hostfs::Exists("drives/C/t/a.log"));
  EXPECT_FALSE(hostfs::Exists("drives/C/t/sub.log"));
  EXPECT_TRUE(hostfs::Exists("drives/C/t/b.txt"));
  EXPECT_TRUE(hostfs::Exists("drives/C/t/sub/c.log"));
  EXPECT_TRUE(DeleteDirContents(L"C:\\t", false));
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/t/sub")));
  EXPECT_FALSE(hostfs::Exists("drives/C/t/sub/c.log"));
  EXPECT_FALSE(hostfs::Exists("drives/C/t/filelink"));
  EXPECT_TRUE(DeleteDirContents(L"C:\\t\\", true));
  EXPECT_TRUE(std::filesystem::is_empty(hostfs::Path("drives/C/t")));
  EXPECT_EQ(hostfs::Get("drives/C/keep/k.txt"), "1");
  EXPECT_TRUE(RemoveDirTree(L"C:\\t", true));
  EXPECT_FALSE(hostfs::Exists("drives/C/t"));
  EXPECT_FALSE(RemoveDirTree(L"C:\\t", true));
  EXPECT_TRUE(DeleteDirContents(L"C:\\none", true));
}

TEST(WinHelper, ConnectionAndWow64) {
  qx::test::TempMachine machine;
  DWORD flags = 0;
  EXPECT_TRUE(IsInternetConnected(&flags));
  EXPECT_EQ(flags, INTERNET_CONNECTION_LAN);
  EXPECT_TRUE(IsInternetConnected(nullptr));
  machine.Set("network.online", false);
  EXPECT_FALSE(IsInternetConnected(&flags));
  EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
  EXPECT_FALSE(IsWow64());
  EXPECT_FALSE(IsWow64());
}

}  // namespace
