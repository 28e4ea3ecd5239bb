// The PE-side commands on a PE machine (system drive X:) with the tool stand-ins: what each tool
// was asked in which order, diskpart's dialogues, and the answer file read back by xmllint.
#include "pe/PeCommands.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "pe_support.h"
#include "untouched.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

using qx::test::kUntouched;

// A clock ten times as fast: diskpart's one-second pauses pass in a tenth, while a minute without
// an answer still leaves the stand-ins seconds of real time to start.
qx::machine::Json PeMachine() {
  return qx::machine::Json::parse(
      R"({"system_drive": "X", "drives": {"X": {}, "W": {}}, "clock": {"mode": "scaled", "factor": 10}})");
}

class PeCommands : public petest::ToolsMachine {
 protected:
  void SetUp() override {
    Make(PeMachine());
    // The answer file is made in the temporary folder.
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    int made = SHCreateDirectoryExW(nullptr, temp, nullptr);
    ASSERT_TRUE(made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) << made;
  }
};

struct BootRow {
  const char* what;
  int kind;
  std::vector<char> letters;
  std::vector<std::string> runs;
  std::vector<std::string> diskpart;
};

TEST_F(PeCommands, BootFilesRunBootsectThenBcdbootForEachWindowsOntoEachVolume) {
  const std::vector<std::string> active = {"select volume C", "active", "exit"};
  const BootRow rows[] = {
      {"UEFI, the system volume alone",
       kPeBootUefi,
       {},
       {"bootsect /nt60 C: /force", "bcdboot C:\\Windows /s C: /f ALL", "bcdboot C:\\Windows"},
       {}},
      {"BIOS, the system volume alone",
       kPeBootBios,
       {},
       {"bootsect /nt60 C: /force /mbr", "diskpart ", "bcdboot C:\\Windows /s C: /f ALL",
        "bcdboot C:\\Windows /s C: /f BIOS"},
       active},
      {"UEFI with one more volume",
       kPeBootUefi,
       {'S'},
       {"bootsect /nt60 C: /force", "bcdboot S:\\Windows /s S: /f ALL", "bcdboot S:\\Windows /s C: /f ALL",
        "bcdboot S:\\Windows", "bcdboot C:\\Windows /s S: /f ALL", "bcdboot C:\\Windows /s C: /f ALL",
        "bcdboot C:\\Windows"},
       {}},
      {"BIOS with one more volume",
       kPeBootBios,
       {'S'},
       {"bootsect /nt60 C: /force /mbr", "diskpart ", "bcdboot S:\\Windows /s S: /f ALL",
        "bcdboot S:\\Windows /s C: /f ALL", "bcdboot S:\\Windows /s S: /f BIOS", "bcdboot C:\\Windows /s S: /f ALL",
        "bcdboot C:\\Windows /s C: /f ALL", "bcdboot C:\\Windows /s C: /f BIOS"},
       active},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(Path("out"));
    SetLastError(kUntouched);
    EXPECT_EQ(PeWriteBootFiles(row.kind, 'C', row.letters), 0u);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(ToolRuns(), row.runs);
    EXPECT_EQ(DiskpartLines(), row.diskpart);
  }
  EXPECT_EQ(PeWriteBootFiles(2, 'C', {}), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ToolRuns().size(), 8u) << "another firmware kind runs nothing";
}

struct FailureRow {
  const char* what;
  qx::machine::Json faults;
  DWORD code;
};

TEST_F(PeCommands, BootFilesRunEveryStepAndGiveTheFirstFailure) {
  using qx::machine::Json;
  const std::vector<std::string> all = {"bootsect /nt60 C: /force /mbr", "diskpart ",
                                        "bcdboot C:\\Windows /s C: /f ALL", "bcdboot C:\\Windows /s C: /f BIOS"};
  const FailureRow rows[] = {
      {"bootsect fails", Json::array({{{"tool", "bootsect"}, {"exit", 5}}}), ERROR_ACCESS_DENIED},
      {"the first of two failures",
       Json::array({{{"tool", "bootsect"}, {"exit", 5}}, {{"tool", "bcdboot"}, {"exit", 3}}}), ERROR_ACCESS_DENIED},
      {"a bcdboot that fails later", Json::array({{{"tool", "bcdboot"}, {"args", "BIOS"}, {"exit", 3}}}), 3},
      {"diskpart ends before it is told to make the volume active",
       Json::array({{{"tool", "diskpart"}, {"output", "\r\nDiskPart has encountered an error.\r\n"}, {"exit", 0}}}),
       ERROR_BROKEN_PIPE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(Path("out"));
    Machine().Set("faults", row.faults);
    EXPECT_EQ(PeWriteBootFiles(kPeBootBios, 'C', {}), row.code);
    EXPECT_EQ(ToolRuns(), all);
  }
  // A bcdboot that does not start: its start's error; the other runs go on.
  fs::remove_all(Path("out"));
  Machine().Set("faults", Json::array({{{"tool", "bcdboot"}, {"args", "ALL"}, {"nostart", true}, {"error", 1260}}}));
  EXPECT_EQ(PeWriteBootFiles(kPeBootUefi, 'C', {}), static_cast<DWORD>(ERROR_ACCESS_DISABLED_BY_POLICY));
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{"bootsect /nt60 C: /force", "bcdboot C:\\Windows"}));
}

TEST_F(PeCommands, PartitionDiskTellsDiskpartEachLineInTurn) {
  EXPECT_EQ(PePartitionDisk(1, 2, 'W'), 0);
  EXPECT_EQ(DiskpartLines(),
            (std::vector<std::string>{"sel disk 1", "sel par 2", "del par", "create par efi size=260",
                                      "format quick fs=fat32 label=\"ESP\"", "create par pri",
                                      "format quick fs=ntfs label=\"Windows\"", "assign letter=W", "exit"}));
}

TEST_F(PeCommands, ADiskpartThatEndsEarlyEndsTheDialogueAtOnce) {
  Machine().Set("faults",
                qx::machine::Json::array(
                    {{{"tool", "diskpart"}, {"output", "\r\nMicrosoft DiskPart version 10.0\r\n"}, {"exit", 3}}}));
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(PePartitionDisk(0, 1, 'W'), 3);
  EXPECT_LT(GetTickCount64() - start, 60000u) << "no wait for an answer from a diskpart that has gone";
}

TEST_F(PeCommands, ADiskpartThatNeverAnswersIsEndedAfterAMinute) {
  Machine().Set("faults", qx::machine::Json::array({{{"tool", "diskpart"}, {"output", "DISKPART> "}, {"hang", true}}}));
  Machine().Set("clock", qx::machine::Json::parse(R"({"mode": "scaled", "factor": 1000})"));
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(PePartitionDisk(0, 1, 'W'), 1) << "ended by force: never a success";
  EXPECT_GE(GetTickCount64() - start, 60000u);
  SetLastError(kUntouched);
  EXPECT_EQ(PeWriteBootFiles(kPeBootBios, 'C', {}), 1u);
}

struct RunRow {
  const char* what;
  std::function<DWORD()> run;
  DWORD code;
  std::vector<std::string> runs;
};

TEST_F(PeCommands, ShellDismRestartAndFormatLines) {
  std::string output;
  const RunRow rows[] = {
      {"a shell line",
       [] { return PeRunCmd("bcdboot.exe C:\\Windows"); },
       0,
       {"bcdboot C:\\Windows", "cmd /c bcdboot.exe C:\\Windows"}},
      {"a wide shell line",
       [] { return PeRunCmd(L"bootsect.exe /nt60 D: /force"); },
       0,
       {"bootsect /nt60 D: /force", "cmd /c bootsect.exe /nt60 D: /force"}},
      {"a shell line longer than its buffer",
       [] { return PeRunCmd(std::string(500, 'a').c_str()); },
       ERROR_FILENAME_EXCED_RANGE,
       {}},
      {"DISM's answer",
       [&output] { return PeRunDism("/Image:X:\\ /Add-Package /PackagePath:X:\\none.cab", &output); },
       ERROR_FILE_NOT_FOUND,
       {"dism /Image:X:\\ /Add-Package /PackagePath:X:\\none.cab"}},
      {"a format",
       [] { return PeFormatVolume('D', L"NTFS", 4096, L"Windows"); },
       0,
       {"format D: /fs:NTFS /a:4096 /q /y /v:Windows"}},
      {"a format the tool refuses",
       [] { return PeFormatVolume('D', L"HPFS", 512, L"Old"); },
       ERROR_INVALID_PARAMETER,
       {"format D: /fs:HPFS /a:512 /q /y /v:Old"}},
      {"a restart", [] { return PeReboot(); }, 0, {"wpeutil reboot"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(Path("out"));
    EXPECT_EQ(row.run(), row.code);
    EXPECT_EQ(ToolRuns(), row.runs);
  }
  EXPECT_NE(output.find("Error: 2"), std::string::npos) << output;
  EXPECT_EQ(Records("power.jsonl", {"tool", "action"}), std::vector<std::string>{"wpeutil restart"});

  Machine().Set("faults", qx::machine::Json::array({{{"tool", "cmd"}, {"nostart", true}, {"error", 1260}}}));
  EXPECT_EQ(PeRunCmd("bcdboot.exe C:\\Windows"), static_cast<DWORD>(ERROR_ACCESS_DISABLED_BY_POLICY));
  output = "stale";
  Machine().Set("faults", qx::machine::Json::array({{{"tool", "dism"}, {"nostart", true}}}));
  EXPECT_NE(PeRunDism("/Get-MountedWimInfo", &output), 0u);
  EXPECT_EQ(output, "");
}

// What xmllint reads at the XPath in the file.
std::string XPath(const std::string& file, const std::string& path) {
  auto r = qx::test::RunProgram("/usr/bin/xmllint", {"--xpath", path, file});
  return r.exitCode == 0 ? r.out : "";
}

struct UnattendRow {
  const char* what;
  int architecture;
  uint32_t bits;
  std::string passes, components, architectures;  // as xmllint lists the attributes
  std::string oobe;
};

TEST_F(PeCommands, TheAnswerFileHoldsWhatItsBitsAsk) {
  const std::string shell = " name=\"Microsoft-Windows-Shell-Setup\"";
  const std::string arm64 = " processorArchitecture=\"arm64\"";
  const UnattendRow rows[] = {
      {"specialize alone", 2, 0x04, " pass=\"specialize\"", " name=\"Microsoft-Windows-Deployment\"",
       " processorArchitecture=\"amd64\"", "false"},
      {"a logon without OOBE block", 1, 0x40, " pass=\"oobeSystem\"", shell, " processorArchitecture=\"x86\"", "false"},
      {"the OOBE block", 2, 0x08, " pass=\"oobeSystem\"", shell, " processorArchitecture=\"amd64\"", "true"},
      {"every bit", 4, 0xEC, " pass=\"specialize\"\n pass=\"oobeSystem\"",
       " name=\"Microsoft-Windows-Deployment\"\n" + shell +
           "\n name=\"Microsoft-Windows-International-Core\"\n name=\"Microsoft-Windows-SecureStartup-FilterDriver\""
           "\n name=\"Microsoft-Windows-EnhancedStorage-Adm\"",
       arm64 + "\n" + arm64 + "\n" + arm64 + "\n" + arm64 + "\n" + arm64, "true"},
      {"a bit of no effect of its own", 3, 0x01, "", "", "", "false"},
  };
  ASSERT_TRUE(CreateDirectoryW(L"W:\\Windows", nullptr));
  const std::string file = Path("drives/W/Windows/Panther/unattend.xml");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(file);
    SetLastError(kUntouched);
    ASSERT_EQ(PeWriteUnattend('W', row.architecture, row.bits), 0u);
    EXPECT_EQ(GetLastError(), 0u);
    auto lint = qx::test::RunProgram("/usr/bin/xmllint", {"--noout", file});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    auto trimmed = [](std::string s) {
      while (!s.empty() && s.back() == '\n') s.pop_back();
      return s;
    };
    EXPECT_EQ(trimmed(XPath(file, "//*[local-name()='settings']/@pass")), row.passes);
    EXPECT_EQ(trimmed(XPath(file, "//*[local-name()='component']/@name")), row.components);
    EXPECT_EQ(trimmed(XPath(file, "//*[local-name()='component']/@processorArchitecture")), row.architectures);
    EXPECT_EQ(XPath(file, "boolean(//*[local-name()='OOBE'])"), row.oobe + "\n");
    if (row.bits & 0x48) {
      EXPECT_EQ(XPath(file, "string(//*[local-name()='LogonCount'])"), "1\n");
      EXPECT_EQ(XPath(file, "string(//*[local-name()='CommandLine'])"),
                "C:\\Windows\\Setup\\Scripts\\FirstLogon.cmd\n");
    }
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", 0), 0u);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      ASSERT_EQ(text[at - 1], '\r') << "every line ends in CR LF";
  }
}

TEST_F(PeCommands, TheAnswerFileIsNeverWrittenOverOrLeftHalfMade) {
  ASSERT_TRUE(CreateDirectoryW(L"W:\\Windows", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"W:\\Windows\\Panther", nullptr));
  const std::string file = Path("drives/W/Windows/Panther/unattend.xml");
  std::ofstream(file) << "mine";
  EXPECT_EQ(PeWriteUnattend('W', 2, 0x48), static_cast<DWORD>(ERROR_FILE_EXISTS));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");

  for (auto [architecture, bits] : {std::pair{0, 0x48u}, {5, 0x48u}, {2, 0u}}) {
    SCOPED_TRACE(std::to_string(architecture) + " " + std::to_string(bits));
    SetLastError(kUntouched);
    EXPECT_EQ(BuildUnattendFile(architecture, bits), "");
    EXPECT_EQ(PeWriteUnattend('W', architecture, bits), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "nothing written is no success";
  }
  EXPECT_NE(PeWriteUnattend('Q', 2, 0x48), 0u) << "a drive that does not exist";
}

}  // namespace
