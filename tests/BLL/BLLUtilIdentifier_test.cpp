#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "BLLUtil.h"
#include "host_files.h"
#include "qx/testing.h"
#include "run_tool.h"

namespace {

const wchar_t kRunGuid[] = L"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}";

WinPERunConfig Online() {
  WinPERunConfig c;
  c.Guid = kRunGuid;
  c.ArchType = 1;
  c.ImageIndex = 1;
  c.SystemVersion = 7601;
  c.SystemFileType = 1;
  c.InstallSystemType = 1;
  c.WinPERunType = 1;
  c.SystemDisplayName = L"win7";
  c.VersionDisplayName = L"Windows 7 旗舰版 32位";
  c.ImagePath = L"00112233445566778899aabbccddeeff.iso";
  c.ProductSellID = L"001";
  return c;
}

TEST(WriteIdentifierFile, OneBase64LineThatDecodesToTheJson) {
  qx::test::TempMachine machine;
  hostfs::Put("drives/C/pe/keep", "");
  ASSERT_TRUE(BLLUtil::WriteIdentifierFile(L"C:\\pe\\identifier\\", Online()));
  const std::string file = hostfs::Get("drives/C/pe/identifier");
  EXPECT_EQ(file.find_first_of("\r\n"), std::string::npos);
  auto decoded = qx::test::RunProgram("/usr/bin/base64", {"-d", hostfs::Path("drives/C/pe/identifier")});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  EXPECT_EQ(decoded.out, Online().ToJson());
  auto doc = nlohmann::json::parse(decoded.out);
  EXPECT_EQ(doc["VersionDisplayName"], "Windows 7 \xE6\x97\x97\xE8\x88\xB0\xE7\x89\x88 32\xE4\xBD\x8D");
  EXPECT_EQ(doc["WinPERunType"], 1);

  // A second write replaces the content.
  WinPERunConfig usb = Online();
  usb.WinPERunType = 2;
  ASSERT_TRUE(BLLUtil::WriteIdentifierFile(L"C:\\pe\\identifier", usb));
  decoded = qx::test::RunProgram("/usr/bin/base64", {"-d", hostfs::Path("drives/C/pe/identifier")});
  EXPECT_EQ(decoded.out, usb.ToJson());

  EXPECT_FALSE(BLLUtil::WriteIdentifierFile(L"C:\\missing\\identifier", Online()));
}

TEST(ReadRamDiskIdentifier, ReadsThePeCopyBack) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"X": {"size": 1048576}}})"));
  WinPERunConfig read;
  EXPECT_FALSE(BLLUtil::ReadRamDiskIdentifier(&read));  // no file yet
  hostfs::Put("drives/X/Windows/System32/keep", "");
  ASSERT_TRUE(BLLUtil::WriteIdentifierFile(L"X:\\Windows\\System32\\identifier", Online()));
  ASSERT_TRUE(BLLUtil::ReadRamDiskIdentifier(&read));
  EXPECT_EQ(read.Guid, kRunGuid);
  EXPECT_EQ(read.VersionDisplayName, Online().VersionDisplayName);
  EXPECT_EQ(read.SystemVersion, 7601u);

  const struct {
    const char* what;
    std::string content;
  } bad[] = {{"empty", ""}, {"not Base64", "{not base64}"}, {"Base64 of no JSON", "aGVsbG8="}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    hostfs::Put("drives/X/Windows/System32/identifier", c.content);
    EXPECT_FALSE(BLLUtil::ReadRamDiskIdentifier(&read));
  }
}

TEST(FindGuidFolder, TheFirstDriveWhoseGuidFolderHoldsTheFile) {
  qx::test::TempMachine machine(
      qx::machine::Json::parse(R"({"drives": {"D": {"size": 1048576}, "E": {"size": 1048576}}})"));
  std::vector<FixedDriveInfo> drives;
  for (char letter : {'C', 'D', 'E'})
    drives.push_back({letter, std::string(1, letter) + ":\\", "NTFS", 0, 0, DRIVE_FIXED});
  const std::wstring guid = kRunGuid;
  const std::string name = "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}";
  const std::wstring work = L"$$QXReNewSystem$$";
  // C: a plain file named guid; D: another GUID; E: the one.
  hostfs::Put("drives/C/$$QXReNewSystem$$/guid", "");
  hostfs::Put("drives/D/$$QXReNewSystem$$/guid/{00000000-0000-0000-0000-000000000000}", "");
  EXPECT_EQ(BLLUtil::FindGuidFolder(drives, work, guid), L"");
  hostfs::Put("drives/E/$$QXReNewSystem$$/guid/" + name, "");
  EXPECT_EQ(BLLUtil::FindGuidFolder(drives, work, guid), L"E:\\$$QXReNewSystem$$\\");
  hostfs::Put("drives/D/$$QXReNewSystem$$/guid/" + name, "");
  EXPECT_EQ(BLLUtil::FindGuidFolder(drives, work, guid), L"D:\\$$QXReNewSystem$$\\");
  EXPECT_EQ(BLLUtil::FindGuidFolder({}, work, guid), L"");
}

TEST(IsWindowsFolder, WindowsWithItsSystem32) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"size": 1048576}}})"));
  EXPECT_TRUE(BLLUtil::IsWindowsFolder(L'C'));
  EXPECT_FALSE(BLLUtil::IsWindowsFolder(L'D'));
  hostfs::Put("drives/D/Windows/readme.txt", "");
  EXPECT_FALSE(BLLUtil::IsWindowsFolder(L'D'));
  hostfs::Put("drives/D/Windows/System32/keep", "");
  EXPECT_TRUE(BLLUtil::IsWindowsFolder(L'D'));
  EXPECT_FALSE(BLLUtil::IsWindowsFolder(L'Q'));
}

}  // namespace
