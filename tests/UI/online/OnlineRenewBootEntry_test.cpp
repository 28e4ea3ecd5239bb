#include "OnlineRenew/OnlineRenewBootEntry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "CommandInteraction.h"
#include "host_files.h"
#include "machine_processes.h"
#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "qx/utf8.h"
#include "qxdev_child.h"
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
  void NoFault() { machine_.Set("faults", qx::machine::Json::array()); }
  // The machine's bcdedit with these arguments, run from here; its output. Its exit code goes to
  // *code when asked for, else it must be 0.
  std::string Bcdedit(const std::string& args, DWORD* code = nullptr) const {
    command_interaction::CommandInteractor interactor;
    command_interaction::CommandChannel* channel =
        interactor.RunA(qx::utf8::Encode(qx::environment::SystemDirectory()) + "\\bcdedit.exe " + args);
    if (!channel) return ADD_FAILURE() << args, "";
    channel->WaitForExit(INFINITE);
    if (code)
      *code = channel->GetExitCode();
    else
      EXPECT_EQ(channel->GetExitCode(), 0u) << args;
    return channel->ReadOutput();
  }
  // "bcdedit [/store S] /enum all" as the stand-in prints it.
  std::string Enum(const std::string& store) const {
    return Bcdedit((store.empty() ? "" : "/store " + store + " ") + "/enum all");
  }
  // The arguments of each bcdedit run the machine recorded.
  std::vector<std::string> BcdeditRuns() const {
    std::vector<std::string> runs;
    for (const auto& line : hostfs::JsonLines("out/tools.jsonl"))
      if (line.value("tool", "") == "bcdedit") runs.push_back(line.value("args", ""));
    return runs;
  }
  // True once a process on the machine runs a command line the pattern finds.
  bool Runs(const std::regex& pattern) const {
    for (pid_t pid : qx::test::ProcessesOn(machine_.Root())) {
      std::string line = qx::test::ProcFile(pid, "cmdline");
      std::replace(line.begin(), line.end(), '\0', ' ');
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (std::regex_search(line, pattern)) return true;
    }
    return false;
  }
  void KillItsProcesses() const {
    for (pid_t pid : qx::test::ProcessesOn(machine_.Root())) kill(pid, SIGKILL);
  }

 private:
  qx::test::TempMachine machine_;
};

// G2 and G1 of a run's lines: the first line deletes G2, the last one starts G1.
std::string OptionsId(const std::vector<std::string>& lines) {
  return lines[0].substr(lines[0].find("/delete {") + 8, 38);
}
std::string LoaderId(const std::vector<std::string>& lines) { return lines[11].substr(lines[11].size() - 38); }

// The identifiers of a listing, in order.
std::vector<std::string> Identifiers(const std::string& listing) {
  std::vector<std::string> ids;
  const std::regex id("identifier +(\\{[0-9a-z-]+\\})");
  for (std::sregex_iterator it(listing.begin(), listing.end(), id), end; it != end; ++it) ids.push_back((*it)[1]);
  return ids;
}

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

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The entry in the store, read back by the tool: options G2, loader G1 starting once.
void ExpectEntry(const std::string& listing, const std::vector<std::string>& lines, const std::string& pe) {
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[11], m, std::regex("/bootsequence (\\{[0-9A-F-]{36}\\})")));
  std::string g1 = m[1].str();
  ASSERT_TRUE(std::regex_search(lines[0], m, std::regex("/delete (\\{[0-9A-F-]{36}\\})")));
  std::string g2 = m[1].str();
  EXPECT_NE(g1, g2);
  g1 = Lower(g1);
  g2 = Lower(g2);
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
    size_t ran;       // lines that ran: the last of them is the refused one
    bool rolledBack;  // the two deletions ran after them
  } cases[] = {
      {"winpe refused", {{"tool", "bcdedit"}, {"args", "/set .* winpe"}, {"exit", 1}}, 10, true},
      {"the ramdisk options refused", {{"tool", "bcdedit"}, {"args", "/create .* /device$"}, {"exit", 1}}, 2, true},
      {"winpe cannot start",
       {{"tool", "bcdedit"}, {"args", "/set .* winpe"}, {"nostart", true}, {"error", 5}},
       9,
       true},
      {"bcdedit cannot start", {{"tool", "bcdedit"}, {"nostart", true}, {"error", 2}}, 0, false},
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
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(hostfs::Get("bcd/BCD"), before);
    // The step ends at the refused line: nothing after it but the deletion of both new entries.
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.ran; ++i) expected.push_back(lines[i].substr(sizeof "bcdedit"));
    if (c.rolledBack)
      expected.insert(expected.end(), {"/delete " + LoaderId(lines) + " /f", "/delete " + OptionsId(lines) + " /f"});
    EXPECT_EQ(machine.BcdeditRuns(), expected);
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
  EXPECT_EQ(EntriesOfEarlierRuns(machine.Enum("")).size(), 4u);
  ASSERT_TRUE(DeleteOldRamdiskEntries({}, &error));
  EXPECT_EQ(hostfs::Get("bcd/BCD"), before);
  ASSERT_TRUE(DeleteOldRamdiskEntries({}, &error));  // nothing left to delete

  machine.Fault({{"tool", "bcdedit"}, {"args", "/enum"}, {"exit", 1}});
  EXPECT_FALSE(DeleteOldRamdiskEntries({}, &error));
  EXPECT_EQ(error, L"BCDEdit命令执行失败");
}

// The entries a run has made after each of its twelve lines, as a run killed there leaves them
// (options from line 2 on, the loader from line 5 on, with less the earlier the kill): each is one
// the next run deletes.
TEST(EntriesOfEarlierRuns, AfterEachOfTheTwelveLinesWhatTheRunMadeIsFound) {
  BootEntryMachine machine;
  const std::string store = machine.EspStore();
  ASSERT_FALSE(store.empty());
  const std::vector<std::string> before = Identifiers(machine.Enum(store));
  const std::vector<std::string> lines =
      FormatRamdiskBootLines("/store " + store + " ", 'C', "QXWinPE_v2.3.wim", "boot.sdi", kG1, kG2);
  for (size_t k = 1; k <= lines.size(); ++k) {
    SCOPED_TRACE("after line " + std::to_string(k));
    DWORD code = 0;
    machine.Bcdedit(lines[k - 1].substr(sizeof "bcdedit"), &code);
    EXPECT_EQ(code != 0, k == 1) << "only line 1 finds nothing to do: nothing is named G2 yet";
    const std::string listing = machine.Enum(store);
    std::vector<std::string> made;
    for (const std::string& id : Identifiers(listing))
      if (std::find(before.begin(), before.end(), id) == before.end()) made.push_back(id);
    std::vector<std::string> found;
    for (const std::string& id : EntriesOfEarlierRuns(listing)) found.push_back(Lower(id));
    std::sort(made.begin(), made.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(made.size(), k < 2 ? 0u : k < 5 ? 1u : 2u);
    EXPECT_EQ(found, made) << listing;
  }
}

// A run killed between its lines 3 and 4 (line 4 hangs; the run and the hung tool are killed once
// it has started) leaves ramdisk options that name no file yet; the next, complete run deletes
// them, and the store holds its own pair beside what was there before, nothing else.
TEST(DeleteOldRamdiskEntries, AKilledRunsHalfMadeEntryGoesWithTheNextRun) {
  BootEntryMachine machine;
  const std::string store = machine.EspStore();  // the machine starts on UEFI: the runs address it
  ASSERT_FALSE(store.empty());
  const std::vector<std::string> before = Identifiers(machine.Enum(store));
  const std::vector<std::string> run = {"online", "bootentry", "QXWinPE_v2.3.wim", "boot.sdi"};
  {
    const char kLine4[] = "\\} ramdisksdipath ";
    machine.Fault({{"tool", "bcdedit"}, {"args", kLine4}, {"hang", true}});
    qx::test::QxdevChild killed(run);
    const std::regex line4(kLine4);
    for (int i = 0; i < 12000 && !machine.Runs(line4); ++i) usleep(10000);
    ASSERT_TRUE(machine.Runs(line4));
    killed.Kill();
    machine.KillItsProcesses();
    machine.NoFault();
  }
  const std::string killed = machine.Enum(store);
  EXPECT_NE(killed.find("ramdisksdidevice        partition=C:"), std::string::npos) << killed;
  EXPECT_EQ(killed.find("ramdisksdipath"), std::string::npos) << killed;
  const qx::test::ToolResult complete = qx::test::RunTool("qxdev", run);
  ASSERT_EQ(complete.exitCode, 0) << complete.out << complete.err;
  std::vector<std::string> lines;
  for (const std::string& line : complete.OutLines())
    if (line.rfind("bcd ", 0) == 0) lines.push_back(line.substr(4));
  ASSERT_EQ(lines.size(), 12u) << complete.out;
  const std::string listing = machine.Enum(store);
  ExpectEntry(listing, lines, "QXWinPE_v2.3.wim");
  std::vector<std::string> expected = before;
  expected.push_back(Lower(OptionsId(lines)));
  expected.push_back(Lower(LoaderId(lines)));
  std::vector<std::string> after = Identifiers(listing);
  std::sort(expected.begin(), expected.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, expected) << listing;
}

TEST(EntriesOfEarlierRuns, OnlyGuidEntriesWithAPeFolderValueOrTheProductsDescription) {
  const std::string listing =
      "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              {current}\r\n"
      "device                  ramdisk=[C:]\\$$QXReNewSystemPE$$\\x.wim,{1}\r\n"
      "\r\nDevice options\r\n--------------\r\nidentifier              {aaaaaaaa-0000-0000-0000-000000000001}\r\n"
      "ramdisksdipath          \\$$qxrenewsystempe$$\\boot.sdi\r\n"
      "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              "
      "{aaaaaaaa-0000-0000-0000-000000000002}\r\n"
      "description             $$QXReNewSystemPE$$ without separators\r\n"
      // Half-made by a run killed between its lines: only the description tells them.
      "\r\nDevice options\r\n--------------\r\nidentifier              {aaaaaaaa-0000-0000-0000-000000000003}\r\n"
      "description             Qingxiu PE Online Install Mode\r\nramdisksdidevice        partition=C:\r\n"
      "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              "
      "{aaaaaaaa-0000-0000-0000-000000000004}\r\n"
      "description             Qingxiu Windows PE\r\n"
      // The descriptions on other kinds of entries, or as a part of another one, are not the product's.
      "\r\nWindows Boot Manager\r\n--------------------\r\nidentifier              "
      "{aaaaaaaa-0000-0000-0000-000000000005}\r\ndescription             Qingxiu Windows PE\r\n"
      "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              "
      "{aaaaaaaa-0000-0000-0000-000000000006}\r\ndescription             Qingxiu Windows PE 2\r\n";
  EXPECT_EQ(EntriesOfEarlierRuns(listing), (std::vector<std::string>{"{aaaaaaaa-0000-0000-0000-000000000004}",
                                                                     "{aaaaaaaa-0000-0000-0000-000000000001}",
                                                                     "{aaaaaaaa-0000-0000-0000-000000000003}"}));
}

// Listed options first, as bcdedit lists a run's pair: the loader still goes first, so a stop
// between the two deletions leaves no loader whose options are gone.
TEST(EntriesOfEarlierRuns, LoadersComeBeforeTheirRamdiskOptions) {
  const std::string listing =
      "\r\nDevice options\r\n--------------\r\nidentifier              {aaaaaaaa-0000-0000-0000-000000000002}\r\n"
      "ramdisksdipath          \\$$QXReNewSystemPE$$\\boot.sdi\r\n"
      "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              "
      "{aaaaaaaa-0000-0000-0000-000000000001}\r\n"
      "description             Qingxiu Windows PE\r\n"
      "device                  ramdisk=[C:]\\$$QXReNewSystemPE$$\\x.wim,{aaaaaaaa-0000-0000-0000-000000000002}\r\n";
  EXPECT_EQ(EntriesOfEarlierRuns(listing), (std::vector<std::string>{"{aaaaaaaa-0000-0000-0000-000000000001}",
                                                                     "{aaaaaaaa-0000-0000-0000-000000000002}"}));
}

}  // namespace
