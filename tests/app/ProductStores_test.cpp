// The product's stores: the channel of config.ini, the EnablePePlus switch, the install
// self-check and appset.ini.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "AppSelfCheck.h"
#include "BLLRegedit.h"
#include "LastSelectedImage.h"
#include "ProductConfig.h"
#include "SrvProduct.h"
#include "host_files.h"
#include "qx/testing.h"

namespace {

const wchar_t kDataFolder[] = L"C:\\ProgramData\\QXReNewSystem";
const wchar_t kConfigIni[] = L"C:\\ProgramData\\QXReNewSystem\\config.ini";

TEST(ProductConfig, TheChannelIsTheSidOfConfigIniOr001) {
  struct Case {
    const char* what;
    bool file;
    const wchar_t* sid;  // null: no key
    const wchar_t* channel;
  } cases[] = {
      {"sid 002", true, L"002", L"119350002"},
      {"no key", true, nullptr, L"119350001"},
      {"no file", false, nullptr, L"119350001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine m;
    CreateDirectoryW(kDataFolder, nullptr);
    if (c.file) {
      ASSERT_TRUE(WritePrivateProfileStringW(L"App", L"other", L"x", kConfigIni));
    }
    if (c.sid) {
      ASSERT_TRUE(WritePrivateProfileStringW(L"App", L"sid", c.sid, kConfigIni));
    }
    EXPECT_EQ(GetConfigIniPath(), kConfigIni);
    EXPECT_EQ(GetVersionText(), c.channel);
    EXPECT_EQ(PathFileExistsW(kConfigIni) != FALSE, c.file);  // reading made no file
  }
}

void StoreSwitch(DWORD type, const void* data, DWORD bytes) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr),
            0);
  ASSERT_EQ(RegSetValueExW(h, L"EnablePePlus", 0, type, static_cast<const BYTE*>(data), bytes), 0);
  RegCloseKey(h);
}

TEST(BLLRegedit, TheSwitchAsStoredAndAsRead) {
  const DWORD zero = 0, one = 1;
  const wchar_t text[] = L"1";
  struct Case {
    const char* what;
    DWORD type;  // REG_NONE: not stored
    const void* data;
    DWORD bytes;
    bool exists, enabled;
  } cases[] = {
      {"missing", REG_NONE, nullptr, 0, false, true},
      {"0", REG_DWORD, &zero, 4, true, false},
      {"1", REG_DWORD, &one, 4, true, true},
      {"a string", REG_SZ, text, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine m;
    if (c.type != REG_NONE) StoreSwitch(c.type, c.data, c.bytes);
    EXPECT_EQ(CBLLRegedit::GetEnablePePlus(), c.exists);
    EXPECT_EQ(CBLLRegedit::IsEnablePePlus(), c.enabled);
    EXPECT_EQ(CBLLRegedit::GetEnablePePlus(), c.exists);  // asking made the key, not the value
  }
}

TEST(BLLRegedit, TheMainWindowsFirstStoreMakesTheStandardPackageTheDefault) {
  qx::test::TempMachine m;
  EXPECT_FALSE(CBLLRegedit::GetEnablePePlus());
  CBLLRegedit::SetEnablePePlus(false);
  EXPECT_TRUE(CBLLRegedit::GetEnablePePlus());
  EXPECT_FALSE(CBLLRegedit::IsEnablePePlus());
  CBLLRegedit::SetEnablePePlus(!CBLLRegedit::IsEnablePePlus());
  EXPECT_TRUE(CBLLRegedit::IsEnablePePlus());
}

TEST(BLLRegedit, WithoutElevationTheReadersAnswerAndTheWriterDoesNothing) {
  qx::test::TempMachine m(qx::machine::Json{{"user", {{"elevated", false}}}});
  EXPECT_FALSE(CBLLRegedit::GetEnablePePlus());
  CBLLRegedit::SetEnablePePlus(true);
  EXPECT_FALSE(CBLLRegedit::GetEnablePePlus());
  EXPECT_FALSE(CBLLRegedit::IsEnablePePlus());  // the key cannot be made or opened
}

TEST(AppSelfCheck, NeedsTheDataFolderAndConfigIni) {
  struct Case {
    const char* what;
    bool folder;
    bool folderIsFile;
    bool config;
    bool passes;
  } cases[] = {
      {"both", true, false, true, true},
      {"no data folder", false, false, false, false},
      {"folder without config.ini", true, false, false, false},
      {"data folder a file", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine m;
    if (c.folder) CreateDirectoryW(kDataFolder, nullptr);
    if (c.folderIsFile) hostfs::Put("drives/C/ProgramData/QXReNewSystem", "not a folder");
    if (c.config) hostfs::Put("drives/C/ProgramData/QXReNewSystem/config.ini", "");
    CBLLAppSelfCheck check;
    EXPECT_EQ(check.check(), c.passes);
  }
}

TEST(LastSelectedImage, AMissingAppsetIniIsMadeInUtf16WithTheOneSection) {
  qx::test::TempMachine m;
  CreateDirectoryW(kDataFolder, nullptr);
  EXPECT_EQ(ReadLastSelectedImage(), "");
  EXPECT_FALSE(hostfs::Exists("drives/C/ProgramData/QXReNewSystem/appset.ini"));
  SelectedSystemInfo chosen;
  chosen.mirror.mirror_val = "win10-专业版-22h2";
  ASSERT_TRUE(SaveLastSelectedImage(chosen));
  const std::string bytes = hostfs::Get("drives/C/ProgramData/QXReNewSystem/appset.ini");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(bytes.find(hostfs::Utf16File(L"[OnlineRenew]").substr(2)), std::string::npos);
  EXPECT_NE(bytes.find(hostfs::Utf16File(L"last_selected_image=win10-专业版-22h2").substr(2)), std::string::npos);
  EXPECT_EQ(bytes.find(hostfs::Utf16File(L"UDiskRenew").substr(2)), std::string::npos);
  EXPECT_EQ(ReadLastSelectedImage(), "win10-专业版-22h2");
  EXPECT_EQ(ReadLastSelectedImageUDisk(), "");
  chosen.mirror.mirror_val = "usb-image";
  ASSERT_TRUE(SaveLastSelectedImageUDisk(chosen));
  EXPECT_EQ(ReadLastSelectedImageUDisk(), "usb-image");
  EXPECT_EQ(ReadLastSelectedImage(), "win10-专业版-22h2");
}

TEST(ProductConfig, OnlyALowerCaseX86IsA32BitImage) {
  for (const auto& [arch, x86] : {std::pair{"x86", true}, {"X86", false}, {"x64", false}, {"", false}}) {
    SCOPED_TRACE(arch);
    MirrorInfo mirror;
    mirror.arch = arch;
    EXPECT_EQ(IsX86Image(mirror), x86);
  }
}

}  // namespace
