#include "FileUtility.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "MD5.h"
#include "StringConvert.h"
#include "host_files.h"
#include "qx/testing.h"

namespace {

TEST(UtilityPaths, ProgramWindowsAndTemporaryFolders) {
  qx::test::TempMachine machine;
  EXPECT_EQ(Utility::GetModuleDir(), L"C:\\Program Files\\QXReNewSystem\\bin");
  EXPECT_EQ(Utility::GetModuleDirWithSlash(), L"C:\\Program Files\\QXReNewSystem\\bin\\");
  EXPECT_EQ(Utility::GetSystemDriveLetter(), 'C');
  EXPECT_EQ(Utility::GetSystemDriveLetterW(), L'C');
  EXPECT_EQ(Utility::GetSystemDriveLetterA(), 'C');
  EXPECT_EQ(Utility::GetSystemDriveRoot(), L"C:\\");
  EXPECT_EQ(Utility::GetWindowsDriveRoot(), L"C:\\");
  EXPECT_EQ(Utility::GetWindowsDir(), L"C:\\Windows\\");
  machine.Set("system_drive", "D");
  EXPECT_EQ(Utility::GetWindowsDir(), L"D:\\Windows\\");
  EXPECT_EQ(Utility::GetSystemDriveRoot(), L"D:\\");

  qx::test::TempMachine fresh;
  EXPECT_EQ(Utility::GetTempDir(), L"C:\\Users\\User\\AppData\\Local\\Temp\\QXReNewSystem");
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/Users/User/AppData/Local/Temp/QXReNewSystem")));
  std::string longTemp = "C:\\" + std::string(300, 't');
  fresh.Set("environment.TMP", longTemp);
  fresh.Set("environment.TEMP", longTemp);
  EXPECT_EQ(Utility::GetTempDir(), L"C:\\ProgramData\\QXReNewSystem");
  EXPECT_TRUE(std::filesystem::is_directory(hostfs::Path("drives/C/ProgramData/QXReNewSystem")));
}

TEST(UtilityPaths, ShellFolders) {
  qx::test::TempMachine machine;
  EXPECT_EQ(Utility::GetKnownFolder(FOLDERID_ProgramData, nullptr), L"C:\\ProgramData");
  EXPECT_EQ(Utility::GetKnownFolder(GUID{1, 2, 3, {}}, nullptr), L"");
  EXPECT_EQ(Utility::GetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY), L"C:\\Users\\Public\\Desktop\\");
  EXPECT_EQ(Utility::GetSpecialFolder(CSIDL_COMMON_PROGRAMS),
            L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\");
  EXPECT_EQ(Utility::GetSpecialFolder(0x77), L"");
}

TEST(UtilityPaths, TrailingSeparatorsAndJoins) {
  const std::pair<std::wstring, std::wstring> trims[] = {{L"", L""}, {L"a\\", L"a"}, {L"a//", L"a/"}, {L"a", L"a"}};
  for (const auto& [in, out] : trims) EXPECT_EQ(Utility::TrimTrailingSlash(in), out);
  EXPECT_EQ(Utility::EnsureTrailingSlash(L"a/", L'\\'), L"a/");
  EXPECT_EQ(Utility::EnsureTrailingSlash(L"", L'\\'), L"");
  EXPECT_EQ(Utility::EnsureTrailingSlash(L"a", L'/'), L"a/");
  EXPECT_EQ(Utility::ToLongPath(L"C:\\a"), L"\\\\?\\C:\\a");
  EXPECT_EQ(Utility::ToLongPath(L"\\\\?\\C:\\a"), L"\\\\?\\C:\\a");
  EXPECT_EQ(Utility::PathJoin(L"C:\\a", L"b\\"), L"C:\\a\\b");
  EXPECT_EQ(Utility::PathJoin(L"C:\\a\\", L"b"), L"C:\\a\\b");
  EXPECT_EQ(Utility::PathJoin(L"C:\\a", L""), L"C:\\a");
}

TEST(UtilityPaths, ExistenceWithoutRedirection) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/f.txt", "1");
  Utility::RevertFsRedirectionGuard guard;
  EXPECT_TRUE(Utility::IsDirectoryNoRedirect(L"C:\\Windows\\System32"));
  EXPECT_FALSE(Utility::IsDirectoryNoRedirect(L"C:\\f.txt"));
  EXPECT_TRUE(Utility::FileExistsNoRedirect(L"C:\\f.txt"));
  EXPECT_TRUE(Utility::IsDirectory(L"C:\\Windows"));
  EXPECT_TRUE(Utility::DeleteFileNoRedirect(L"C:\\f.txt"));
  EXPECT_FALSE(Utility::FileExistsNoRedirect(L"C:\\f.txt"));
  EXPECT_FALSE(Utility::DeleteFileNoRedirect(L"C:\\f.txt"));
}

TEST(UtilityPaths, SizesAndListingsDoNotWalkThroughLinks) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/t/a.bin", std::string(100, 'a'));
  hostfs::Put("drives/C/t/s1/b.xml", std::string(20, 'b'));
  hostfs::Put("drives/C/t/s1/s2/c.bin", std::string(3, 'c'));
  hostfs::Put("drives/C/big/huge.bin", std::string(5000, 'h'));
  std::filesystem::create_directories(hostfs::Path("drives/C/empty"));
  ASSERT_EQ(::symlink("../big", hostfs::Path("drives/C/t/link").c_str()), 0);
  ASSERT_EQ(::symlink("../big/huge.bin", hostfs::Path("drives/C/t/filelink").c_str()), 0);
  EXPECT_EQ(Utility::SumFolderSize(L"C:\\t"), 123u);
  EXPECT_EQ(Utility::GetFolderSize(L"C:\\t\\"), std::optional<uint64_t>(123));
  EXPECT_EQ(Utility::GetFolderSize(L"C:\\empty"), std::optional<uint64_t>(0));
  EXPECT_EQ(Utility::GetFolderSize(L"C:\\t\\a.bin"), std::nullopt);
  EXPECT_EQ(Utility::GetFolderSize(L"C:\\none"), std::nullopt);
  EXPECT_EQ(Utility::GetTreeSize(L"C:\\t"), 123);
  EXPECT_EQ(Utility::GetFileSize(L"C:\\t\\a.bin"), 100);
  EXPECT_EQ(Utility::GetFileSize(L"C:\\none"), 0);

  std::vector<std::wstring> list;
  Utility::FindFilesRecursive(L"C:\\t", list, 1, L"*");
  std::vector<std::wstring> expected = {L"C:\\t\\a.bin", L"C:\\t\\filelink", L"C:\\t\\link", L"C:\\t\\s1"};
  EXPECT_EQ(list, expected);
  list.clear();
  Utility::FindFilesRecursive(L"C:\\t", list, 3, L"s*");
  expected = {L"C:\\t\\s1", L"C:\\t\\s1\\b.xml", L"C:\\t\\s1\\s2", L"C:\\t\\s1\\s2\\c.bin"};
  EXPECT_EQ(list, expected);
  // A folder text ending in "\" doubles the separator, and the literal "\\?\" search below it
  // refuses the empty component as Windows does.
  list.clear();
  Utility::FindFilesRecursive(L"C:\\t\\", list, 3, L"s*");
  EXPECT_EQ(list, std::vector<std::wstring>{L"C:\\t\\\\s1"});
  list = {L"kept"};
  Utility::FindFilesRecursive(L"C:\\none", list, 2, L"*");
  EXPECT_EQ(list, std::vector<std::wstring>{L"kept"});
  list.clear();
  Utility::FindFilesRecursive(L"C:\\t\\s1", list, 1, L"*.xml");
  EXPECT_EQ(list, std::vector<std::wstring>{L"C:\\t\\s1\\b.xml"});
}

TEST(UtilityPaths, FreeBytesAndFirstMatchSize) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"size": 1048576, "caller_free": 10}}})"));
  EXPECT_EQ(Utility::GetDiskFreeBytes(L"D:"), std::nullopt);
  EXPECT_EQ(Utility::GetDiskFreeBytes(L""), std::nullopt);
  EXPECT_EQ(Utility::GetDiskFreeBytes(L"D:\\any\\path"), std::optional<uint64_t>(1048576));
  EXPECT_EQ(Utility::GetDiskFreeBytes(L"Q:\\"), std::nullopt);
  hostfs::Put("drives/C/data/small.bin", "12345");
  ASSERT_EQ(::truncate(hostfs::Path("drives/C/data/huge.bin").c_str(), 0), -1);
  hostfs::Put("drives/C/data/huge.bin", "");
  ASSERT_EQ(::truncate(hostfs::Path("drives/C/data/huge.bin").c_str(), 5368709120LL), 0);
  EXPECT_EQ(Utility::GetFirstMatchSize(L"C:\\data\\h*.bin"), 5368709120ULL);
  EXPECT_EQ(Utility::GetFirstMatchSize(L"C:\\data\\*.bin"), 5368709120ULL);
  EXPECT_EQ(Utility::GetFirstMatchSize(L"C:\\data\\s*"), 5u);
  EXPECT_EQ(Utility::GetFirstMatchSize(L"C:\\data\\*.zip"), 0u);
}

TEST(UtilityPaths, FileDigests) {
  qx::test::TempMachine machine(
      qx::machine::Json::parse(R"({"faults": [{"path": "C:\\bad.bin", "read_error_at": 20000}]})"));
  hostfs::Put("drives/C/empty.bin", "");
  std::string digest;
  int calls = 0;
  auto count = [&calls](uint64_t, uint64_t) { return ++calls > 0; };
  EXPECT_TRUE(Utility::GetFileMD5(L"C:\\empty.bin", digest, count));
  EXPECT_EQ(digest, "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(calls, 0);

  std::string data;
  for (int i = 0; i < 3 * 1000 * 1000; ++i) data += static_cast<char>(i * 13 % 255);
  hostfs::Put("drives/C/data.bin", data);
  std::string upper = WideByte2AcsiStr(MD5FileHex(L"C:\\data.bin", 0));
  std::string lower = hostfs::Md5sum(hostfs::Path("drives/C/data.bin"));
  EXPECT_EQ(WideByte2AcsiStr(MD5FileHex(L"C:\\data.bin", 1)), lower);
  uint64_t last = 0, total = 0;
  ASSERT_TRUE(Utility::GetFileMD5(L"c:\\DATA.bin", digest, [&](uint64_t done, uint64_t all) {
    EXPECT_GT(done, last);
    last = done;
    total = all;
    return true;
  }));
  EXPECT_EQ(digest, upper);
  EXPECT_EQ(last, data.size());
  EXPECT_EQ(total, data.size());

  digest = "untouched";
  EXPECT_FALSE(Utility::GetFileMD5(L"C:\\data.bin", digest, [](uint64_t done, uint64_t) { return done < 100000; }));
  EXPECT_EQ(digest, "untouched");
  EXPECT_FALSE(Utility::GetFileMD5(L"C:\\none.bin", digest, nullptr));
  hostfs::Put("drives/C/bad.bin", data.substr(0, 50000));
  EXPECT_FALSE(Utility::GetFileMD5(L"C:\\bad.bin", digest, nullptr));
  EXPECT_EQ(digest, "untouched");
  EXPECT_EQ(MD5FileHex(L"C:\\bad.bin", 0), std::wstring(32, L'0'));
}

TEST(UtilityPaths, UniqueFolders) {
  qx::test::TempMachine machine;
  std::error_code error;
  auto first = Utility::CreateUniqueFolder(L"C:\\Windows\\Temp", error);
  auto second = Utility::CreateUniqueFolder(L"C:\\Windows\\Temp\\");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->substr(0, 16), L"C:\\Windows\\Temp\\");
  EXPECT_EQ(first->substr(16, 36).size(), 36u);
  EXPECT_EQ((*first)[16 + 14], L'4');
  EXPECT_GT(std::stoll(first->substr(52)), 1600000000);
  EXPECT_TRUE(Utility::IsDirectory(*first));
  EXPECT_FALSE(Utility::CreateUniqueFolder(L"C:\\none\\x", error));
  EXPECT_EQ(error.value(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(error.category(), std::system_category());
}

}  // namespace
