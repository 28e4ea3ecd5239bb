#include "OnlineRenew/OnlineRenewBootEntry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "host_files.h"
#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

// A machine with the tool stand-ins in its System32 and the PE switch set as given.
class BootEntryMachine {
 public:
  explicit BootEntryMachine(DWORD pePlus = 0) {
    std::string error;
    EXPECT_TRUE(
        qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
        << error;
    HKEY key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"EnablePePlus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pePlus), sizeof pePlus);
    RegCloseKey(key);
  }
  // A rule the tools read too (they run in processes of their own).
  void Fault(const qx::machine::Json& rule) { machine_.Set("faults", qx::machine::Json::array({rule})); }
  // The ESP's store as the firmware's boot manager reads it.
  std::string EspStore() const {
    for (const auto& entry : std::filesystem::directory_iterator(machine_.Path("volumes")))
      if (std::filesystem::exists(entry.path() / "EFI/Microsoft/Boot/BCD"))
        return "\\\\?\\Volume" + entry.path().filename().string() + "\\EFI\\Microsoft\\Boot\\BCD";
    return "";
  }
  // "bcdedit [/store S] /enum all" as the stand-in prints it.
  std::string Enum(const std::string& store) const {
    std::string line = "bcdedit " + (store.empty() ? "" : "/store " + store + " ") + "/enum all";
    auto r = qx::test::RunTool("qxdev", {"run", line}, {"QX_MACHINE=" + machine_.Root()});
    EXPECT_NE(r.out.find("exit=0"), std::string::npos) << r.out << r.err;
    return r.out;
  }

 private:
  qx::test::TempMachine machine_;
};

ResourceMap Resources() {
  ResourceMap map;
  map["boot"] = {"boot", "https://x/boot.sdi", "boot.sdi", 3170304, "0123456789abcdef0123456789abcdef"};
  map["QXWinPE_v2.3_online"] = {"QXWinPE_v2.3_online", "https://x/pe.wim", "QXWinPE_v2.3.wim", 1, ""};
  map["QXWinPE_Plus_online"] = {"QXWinPE_Plus_online", "https://x/plus.wim", "QXWinPE_Plus.wim", 1, ""};
  return map;
}

const char kG1[] = "{11111111-2222-3333-4444-555555555555}";
const char kG2[] = "{66666666-7777-8888-9999-000000000000}";

TEST(FormatRamdiskBootLines, TheTwelveLinesOnBios) {
  const std::vector<std::string> expected = {
      "bcdedit /delete {66666666-7777-8888-9999-000000000000} /f",
      "bcdedit /create {66666666-7777-8888-9999-000000000000} /d \"Qingxiu PE Online Install Mode\" /device",
      "bcdedit /set {66666666-7777-8888-9999-000000000000} ramdisksdidevice partition=C:",
      "bcdedit /set {66666666-7777-8888-9999-000000000000} ramdisksdipath \\$$QXReNewSystemPE$$\\boot.sdi",
      "bcdedit /create {11111111-2222-3333-4444-555555555555} /d \"Qingxiu Windows PE\" /application osloader",
      "bcdedit /set {11111111-2222-3333-4444-555555555555} device "
      "ramdisk=[C:]\\$$QXReNewSystemPE$$\\QXWinPE_v2.3.wim,{66666666-7777-8888-9999-000000000000}",
      "bcdedit /set {11111111-2222-3333-4444-555555555555} osdevice "
      "ramdisk=[C:]\\$$QXReNewSystemPE$$\\QXWinPE_v2.3.wim,{66666666-7777-8888-9999-000000000000}",
      "bcdedit /set {11111111-2222-3333-4444-555555555555} systemroot \\windows",
      "bcdedit /set {11111111-2222-3333-4444-555555555555} detecthal Yes",
      "bcdedit /set {11111111-2222-3333-4444-555555555555} winpe Yes",
      "bcdedit /set {11111111-2222-3333-4444-555555555555} ems No",
      "bcdedit /bootsequence {11111111-2222-3333-4444-555555555555}",
  };
  EXPECT_EQ(FormatRamdiskBootLines("", 'C', "QXWinPE_v2.3.wim", "boot.sdi", kG1, kG2), expected);
}

TEST(FormatRamdiskBootLines, UefiLinesNameTheStoreFirst) {
  const std::string store = "/store \\\\?\\Volume{57dc7ae8-f5eb-3b04-b5cd-f7934877c945}\\EFI\\Microsoft\\Boot\\BCD ";
  auto lines = FormatRamdiskBootLines(store, 'D', "QXWinPE_Plus.wim", "boot.sdi", kG1, kG2);
  ASSERT_EQ(lines.size(), 12u);
  for (const auto& line : lines) EXPECT_EQ(line.rfind("bcdedit " + store + "/", 0), 0u) << line;
  EXPECT_EQ(lines[2], "bcdedit " + store + "/set " + kG2 + " ramdisksdidevice partition=D:");
  EXPECT_EQ(lines[11], "bcdedit " + store + "/bootsequence " + kG1);
}

// The entry in the store, read back by the tool: options G2, loader G1 starting once.
void ExpectEntry(const std::string& listing, const std::vector<std::string>& lines, const std::string& pe) {
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[11], m, std::regex("/bootsequence (\\{[0-9A-F-]{36}\\})")));
  std::string g1 = m[1].str();
  ASSERT_TRUE(std::regex_search(lines[0], m, std::regex("/delete (\\{[0-9A-F-]{36}\\})")));
  std::string g2 = m[1].str();
  EXPECT_NE(g1, g2);
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  g1 = lower(g1);
  g2 = lower(g2);
  EXPECT_NE(listing.find("bootsequence            " + g1), std::string::npos) << listing;
  EXPECT_NE(
      listing.find("Device options\r\n--------------\r\nidentifier              " + g2 +
                   "\r\ndescription             Qingxiu PE Online Install Mode\r\n"
                   "ramdisksdidevice        partition=C:\r\nramdisksdipath          \\$$QXReNewSystemPE$$\\boot.sdi"),
      std::string::npos)
      << listing;
  EXPECT_NE(listing.find("identifier              " + g1 +
                         "\r\ndevice                  ramdisk=[C:]\\$$QXReNewSystemPE$$\\" + pe + "," + g2 +
                         "\r\ndescription             Qingxiu Windows PE\r\nosdevice                "
                         "ramdisk=[C:]\\$$QXReNewSystemPE$$\\" +
                         pe + "," + g2 +
                         "\r\nsystemroot              \\windows\r\ndetecthal               Yes\r\nwinpe                "
                         "   Yes\r\nems                     No"),
            std::string::npos)
      << listing;
}

TEST(AddRamdiskBootEntry, TheDefaultStoreGetsTheOneTimeEntry) {
  BootEntryMachine machine;
  std::vector<std::string> lines{"left from before"};
  std::wstring error;
  ASSERT_TRUE(AddRamdiskBootEntry(Resources(), {}, &lines, &error));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0].rfind("bcdedit /delete {", 0), 0u);
  ExpectEntry(machine.Enum(""), lines, "QXWinPE_v2.3.wim");
}

TEST(AddRamdiskBootEntry, OnUefiTheBootManagersOwnStore) {
  BootEntryMachine machine(1);
  const std::string store = machine.EspStore();
  ASSERT_FALSE(store.empty());
  std::vector<std::string> lines;
  std::wstring error;
  ASSERT_TRUE(AddRamdiskBootEntry(Resources(), {true, store}, &lines, &error));
  for (const auto& line : lines) EXPECT_EQ(line.rfind("bcdedit /store " + store + " /", 0), 0u) << line;
  ExpectEntry(machine.Enum(store), lines, "QXWinPE_Plus.wim");
}

TEST(AddRamdiskBootEntry, AToolFaultLeavesTheStoreAsItWas) {
  const struct {
    const char* what;
    qx::machine::Json rule;
  } cases[] = {
      {"winpe refused", {{"tool", "bcdedit"}, {"args", "/set .* winpe"}, {"exit", 1}}},
      {"winpe cannot start", {{"tool", "bcdedit"}, {"args", "/set .* winpe"}, {"nostart", true}, {"error", 5}}},
      {"bcdedit cannot start", {{"tool", "bcdedit"}, {"nostart", true}, {"error", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BootEntryMachine machine;
    const std::string before = hostfs::Get("bcd/BCD");
    machine.Fault(c.rule);
    std::vector<std::string> lines;
    std::wstring error;
    EXPECT_FALSE(AddRamdiskBootEntry(Resources(), {}, &lines, &error));
    EXPECT_EQ(error, L"BCDEdit命令执行失败");
    EXPECT_EQ(lines.size(), 12u);
    EXPECT_EQ(hostfs::Get("bcd/BCD"), before);
  }
}

TEST(AddRamdiskBootEntry, AMissingResourceThrows) {
  BootEntryMachine machine;
  for (const char* key : {"boot", "QXWinPE_v2.3_online"}) {
    SCOPED_TRACE(key);
    ResourceMap map = Resources();
    map.erase(key);
    std::vector<std::string> lines;
    std::wstring error;
    EXPECT_THROW(AddRamdiskBootEntry(map, {}, &lines, &error), std::out_of_range);
  }
}

TEST(DeleteOldRamdiskEntries, EntriesOfEarlierRunsGoAndTheRestStays) {
  BootEntryMachine machine;
  const std::string before = hostfs::Get("bcd/BCD");
  std::vector<std::string> lines;
  std::wstring error;
  ASSERT_TRUE(AddRamdiskBootEntry(Resources(), {}, &lines, &error));
  ASSERT_TRUE(AddRamdiskBootEntry(Resources(), {}, &lines, &error));
  EXPECT_EQ(EntriesNamingPeFolder(machine.Enum("")).size(), 4u);
  ASSERT_TRUE(DeleteOldRamdiskEntries({}, &error));
  EXPECT_EQ(hostfs::Get("bcd/BCD"), before);
  ASSERT_TRUE(DeleteOldRamdiskEntries({}, &error));  // nothing left to delete

  machine.Fault({{"tool", "bcdedit"}, {"args", "/enum"}, {"exit", 1}});
  EXPECT_FALSE(DeleteOldRamdiskEntries({}, &error));
  EXPECT_EQ(error, L"BCDEdit命令执行失败");
}

TEST(EntriesNamingPeFolder, OnlyGuidEntriesWithAPeFolderValue) {
  const std::string listing =
      "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              {current}\r\n"
      "device                  ramdisk=[C:]\\$$QXReNewSystemPE$$\\x.wim,{1}\r\n"
      "\r\nDevice options\r\n--------------\r\nidentifier              {aaaaaaaa-0000-0000-0000-000000000001}\r\n"
      "ramdisksdipath          \\$$qxrenewsystempe$$\\boot.sdi\r\n"
      "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              "
      "{aaaaaaaa-0000-0000-0000-000000000002}\r\n"
      "description             $$QXReNewSystemPE$$ without separators\r\n";
  EXPECT_EQ(EntriesNamingPeFolder(listing), std::vector<std::string>{"{aaaaaaaa-0000-0000-0000-000000000001}"});
}

// Listed options first, as bcdedit lists a run's pair: the loader still goes first, so a stop
// between the two deletions leaves no loader whose options are gone.
TEST(EntriesNamingPeFolder, LoadersComeBeforeTheirRamdiskOptions) {
  const std::string listing =
      "\r\nDevice options\r\n--------------\r\nidentifier              {aaaaaaaa-0000-0000-0000-000000000002}\r\n"
      "ramdisksdipath          \\$$QXReNewSystemPE$$\\boot.sdi\r\n"
      "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              "
      "{aaaaaaaa-0000-0000-0000-000000000001}\r\n"
      "description             Qingxiu Windows PE\r\n"
      "device                  ramdisk=[C:]\\$$QXReNewSystemPE$$\\x.wim,{aaaaaaaa-0000-0000-0000-000000000002}\r\n";
  EXPECT_EQ(EntriesNamingPeFolder(listing), (std::vector<std::string>{"{aaaaaaaa-0000-0000-0000-000000000001}",
                                                                      "{aaaaaaaa-0000-0000-0000-000000000002}"}));
}

}  // namespace
