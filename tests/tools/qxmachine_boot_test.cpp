// qxmachine boot: the next start over a store that the bcdedit stand-in wrote, as the boot entry
// stage writes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../platform/tools/tool_machine.h"
#include "host_files.h"
#include "qx/bcd.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

const std::string kG1 = "{0a1b2c3d-1111-2222-3333-444455556666}";
const std::string kG2 = "{0a1b2c3d-aaaa-bbbb-cccc-ddddeeeeffff}";
const std::string kRun = "{5e6f7a8b-0000-4000-8000-0123456789ab}";
const std::string kWork = "drives/D/$$QXReNewSystem$$";
const std::string kPe = "drives/C/$$QXReNewSystemPE$$";

// What a host command prints; the test stops on a failed one.
std::string HostOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buf[512];
  for (size_t n; pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_TRUE(pipe && pclose(pipe) == 0) << command;
  return out;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

void Capture(const std::string& folder, const std::string& wim) {
  HostOutput("wimlib-imagex capture " + Quoted(folder) + " " + Quoted(wim) + " --compress=none >/dev/null");
}

void WriteHostFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class QxmachineBoot : public qx::test::ToolMachine {
 protected:
  qx::test::ToolResult Boot() { return qx::test::RunTool("qxmachine", {"boot", Machine().Root()}); }

  // The ramdisk entry {g1} with its device options {g2}, next in the boot sequence, and its files.
  void RamdiskEntry() { RamdiskEntryOf(kPe + "/pe.wim"); }
  void RamdiskEntryOf(const std::string& wimPath) {
    const std::string wim = "[C:]\\$$QXReNewSystemPE$$\\pe.wim," + kG2;
    for (const std::string& line :
         {"/create " + kG2 + " /d \"Qingxiu PE Online Install Mode\" /device",
          "/set " + kG2 + " ramdisksdidevice partition=C:",
          "/set " + kG2 + " ramdisksdipath \\$$QXReNewSystemPE$$\\boot.sdi",
          "/create " + kG1 + " /d \"Qingxiu Windows PE\" /application osloader",
          "/set " + kG1 + " device ramdisk=" + wim, "/set " + kG1 + " osdevice ramdisk=" + wim, "/bootsequence " + kG1})
      EXPECT_EQ(Run("bcdedit " + line).exit, 0u) << line;
    fs::create_directories(Path(kPe));
    if (!fs::exists(Path(wimPath))) MakePe("", wimPath);
    std::ofstream(Path(kPe + "/boot.sdi")) << "sdi";
  }

  // A PE image holding the run configuration and the PE-side program, as the PE preparation
  // leaves it; an empty image name makes one whose program fails at once.
  void MakePe(const std::string& imageName, const std::string& wimPath) {
    const std::string json = "{\"Guid\":\"" + kRun +
                             "\",\"ArchType\":2,\"ImageIndex\":1,\"SystemVersion\":19045,\"SystemFileType\":1,"
                             "\"InstallSystemType\":2,\"WinPERunType\":1,\"SystemDisplayName\":\"Windows 10\","
                             "\"VersionDisplayName\":\"专业版\",\"ImagePath\":\"" +
                             imageName + "\",\"ProductSellID\":\"\"}";
    const std::string tree = Path("pe-tree");
    WriteHostFile(tree + "/config.json", json);
    WriteHostFile(tree + "/Program Files/QXPE/identifier", HostOutput("base64 -w0 " + Quoted(tree + "/config.json")));
    fs::remove(tree + "/config.json");
    fs::copy_file(qx::test::BinDir() + "/x64/QXSysRenewPE.exe", tree + "/Program Files/QXPE/QXSysRenewPE.exe");
    fs::create_directories(tree + "/Windows/System32");
    fs::remove(Path(wimPath));
    Capture(tree, Path(wimPath));
    fs::remove_all(tree);
  }

  // The work folder as the downloads leave it, its image named by its MD5; the image's name.
  std::string MakeWorkFolder() {
    WriteHostFile(Path(kWork + "/guid/" + kRun), "");
    WriteHostFile(Path(kPe + "/guid/" + kRun), "");
    WriteHostFile(Path(kWork + "/config/appset.ini"), "[App]\nsid=001\n");
    WriteHostFile(Path(kWork + "/config/notes.txt"), "not a setting");
    WriteHostFile(Path(kWork + "/wifi_backup/WLAN-HomeNet.xml"), "<WLANProfile/>");
    WriteHostFile(Path(kWork + "/driver/net/e1d.inf"), "[Version]");
    WriteHostFile(Path(kWork + "/upgrades/kb4490628.msu"), "msu");
    const std::string system = Path("system-tree");
    WriteHostFile(system + "/Windows/System32/ntoskrnl.exe", "kernel");
    Capture(system, Path("system.wim"));
    fs::remove_all(system);
    const std::string md5 = HostOutput("md5sum " + Quoted(Path("system.wim"))).substr(0, 32);
    fs::create_directories(Path(kWork + "/image"));
    fs::rename(Path("system.wim"), Path(kWork + "/image/" + md5 + ".wim"));
    return md5 + ".wim";
  }
  std::string Store() { return Slurp(Path(qx::bcd::kSystemStore)); }
};

TEST_F(QxmachineBoot, TheSequenceStartsOnceThenTheDefaultAgain) {
  const std::string before = Store();
  auto plain = Boot();
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "boot {current} Windows 10\n");
  EXPECT_EQ(Store(), before) << "a start without a sequence changes nothing";

  RamdiskEntry();  // a PE whose run has no work folder to find
  auto pe = Boot();
  EXPECT_EQ(pe.exitCode, 1) << pe.err;
  EXPECT_EQ(pe.out, "boot " + kG1 + " Qingxiu Windows PE\nidentifier " + kRun +
                        " index=1 image=\nfailed: no work folder holds guid " + kRun + "\n");
  EXPECT_EQ(Run("bcdedit /enum {bootmgr}").out.find("bootsequence"), std::string::npos);
  auto after = Boot();
  EXPECT_EQ(after.out, "boot {current} Windows 10\n");
}

// A missing file stops the start; the sequence is spent all the same, as the boot manager clears it.
TEST_F(QxmachineBoot, AMissingFileFailsTheStart) {
  RamdiskEntry();
  const struct {
    const char* what;
    std::string remove;  // machine-relative
    std::string line;
  } rows[] = {
      {"the image", "drives/C/$$QXReNewSystemPE$$/pe.wim", "boot failed: C:\\$$QXReNewSystemPE$$\\pe.wim missing"},
      {"the ramdisk file", "drives/C/$$QXReNewSystemPE$$/boot.sdi",
       "boot failed: C:\\$$QXReNewSystemPE$$\\boot.sdi missing"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string kept = Slurp(Path(r.remove));
    fs::remove(Path(r.remove));
    EXPECT_EQ(Run("bcdedit /bootsequence " + kG1).exit, 0u);
    auto failed = Boot();
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "boot " + kG1 + " Qingxiu Windows PE\n" + r.line + "\n");
    EXPECT_EQ(Boot().out, "boot {current} Windows 10\n");
    std::ofstream(Path(r.remove)) << kept;
  }
  EXPECT_EQ(Run("bcdedit /delete " + kG2 + " /f").exit, 0u);
  EXPECT_EQ(Run("bcdedit /bootsequence " + kG1).exit, 0u);
  auto noOptions = Boot();
  EXPECT_EQ(noOptions.exitCode, 1);
  EXPECT_EQ(noOptions.out, "boot " + kG1 + " Qingxiu Windows PE\nboot failed: " + kG2 + " missing\n");
}

TEST_F(QxmachineBoot, ThePeInstallsFromTheWorkFolderAndLaysOutTheFirstStart) {
  const std::string image = MakeWorkFolder();
  const std::string md5 = image.substr(0, 32);
  MakePe(image, kPe + "/pe.wim");
  RamdiskEntry();
  const std::string windowsBefore = HostOutput("cd " + Quoted(Path("drives/C/Windows")) + " && find . | sort");

  auto pe = Boot();
  EXPECT_EQ(pe.exitCode, 0) << pe.err;
  const std::string work = "D:\\$$QXReNewSystem$$\\";
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(pe.out, "boot " + kG1 +
                        " Qingxiu Windows PE\n"
                        "identifier " +
                        kRun + " index=1 image=" + image +
                        "\n"
                        "work folder " +
                        work +
                        "\n"
                        "pe folder C:\\$$QXReNewSystemPE$$\\\n"
                        "image " +
                        work + "image\\" + image +
                        " size=" + std::to_string(fs::file_size(Path(kWork + "/image/" + image))) + " md5=" + upper +
                        "\n"
                        "applied index 1 to X:\\target\n"
                        "copied " +
                        work +
                        "config to C:\\ProgramData\\QXReNewSystem\n"
                        "copied " +
                        work +
                        "wifi_backup to C:\\ProgramData\\QXReNewSystem\\wifi_backup\n"
                        "copied " +
                        work +
                        "driver to C:\\Drivers\n"
                        "copied " +
                        work +
                        "upgrades to C:\\Upgrades\n"
                        "next start: \"C:\\Program Files\\QXReNewSystem\\bin\\QXReNewSystem.exe\" /success\n");

  EXPECT_EQ(Slurp(Path("drives/C/ProgramData/QXReNewSystem/appset.ini")), "[App]\nsid=001\n");
  EXPECT_FALSE(fs::exists(Path("drives/C/ProgramData/QXReNewSystem/notes.txt")));
  EXPECT_EQ(Slurp(Path("drives/C/ProgramData/QXReNewSystem/wifi_backup/WLAN-HomeNet.xml")), "<WLANProfile/>");
  EXPECT_EQ(Slurp(Path("drives/C/Drivers/net/e1d.inf")), "[Version]");
  EXPECT_EQ(Slurp(Path("drives/C/Upgrades/kb4490628.msu")), "msu");
  EXPECT_EQ(Slurp(Path("drives/C/Windows/Setup/Scripts/SetupComplete.cmd")),
            "@echo off\r\nstart \"\" \"C:\\Program Files\\QXReNewSystem\\bin\\QXReNewSystem.exe\" /success\r\n");
  // The image went to the ramdisk, not over C:'s system; the ramdisk is gone with the PE.
  fs::remove_all(Path("drives/C/Windows/Setup"));
  EXPECT_EQ(HostOutput("cd " + Quoted(Path("drives/C/Windows")) + " && find . | sort"), windowsBefore);
  EXPECT_FALSE(fs::exists(Path("drives/C/Windows/System32/ntoskrnl.exe")));
  EXPECT_FALSE(fs::exists(Path("drives/X")));
  EXPECT_EQ(Slurp(Path("machine.json")).find("\"X\""), std::string::npos);
  EXPECT_EQ(Boot().out, "boot {current} Windows 10\n");
}

// An image whose digest is not its name installs nothing.
TEST_F(QxmachineBoot, AnImageWhoseDigestIsNotItsNameStopsThePe) {
  const std::string image = MakeWorkFolder();
  MakePe(image, kPe + "/pe.wim");
  RamdiskEntry();
  std::ofstream(Path(kWork + "/image/" + image), std::ios::app) << "x";
  const std::string actual = HostOutput("md5sum " + Quoted(Path(kWork + "/image/" + image))).substr(0, 32);
  std::string upper = actual;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // A PE that fails restarts nothing, even when the first start is asked for.
  auto pe = qx::test::RunTool("qxmachine", {"boot", Machine().Root(), "--first-start"});
  EXPECT_EQ(pe.exitCode, 1) << pe.err;
  const std::string last = pe.out.substr(pe.out.rfind('\n', pe.out.size() - 2) + 1);
  EXPECT_EQ(last, "failed: image D:\\$$QXReNewSystem$$\\image\\" + image + " md5 " + upper + " is not its name\n");
  EXPECT_FALSE(fs::exists(Path("drives/C/Drivers")));
  EXPECT_FALSE(fs::exists(Path("drives/C/Windows/Setup/Scripts/SetupComplete.cmd")));
  EXPECT_FALSE(fs::exists(Path("drives/X")));
}

// With --first-start a start of Windows plays the new system's first start: each program the end
// of its setup starts, on the shell's desktop, waited for with its exit told; without a display in
// a driver file's hands. Without the script nothing is started; a line it cannot run fails the start.
TEST_F(QxmachineBoot, TheFirstStartRunsWhatTheEndOfTheSetupStarts) {
  const std::string host = "\"C:\\Program Files\\QXReNewSystem\\bin\\qx-winhost\"";
  const struct {
    const char* what;
    const char* script;  // null: none
    int exit;
    std::string out;
    size_t started;
  } rows[] = {
      {"none", nullptr, 0, "", 0},
      {"two that end well", "@echo off\r\nstart \"\" {host} --exit 0\r\nSTART \"\" {host} --exit 0\r\n", 0,
       "start {host} --exit 0\nexit 0\nstart {host} --exit 0\nexit 0\n", 2},
      {"one that fails", "@echo off\r\nstart \"\" {host} --exit 3\r\n", 1, "start {host} --exit 3\nexit 3\n", 1},
      {"a line it cannot run", "@echo off\r\ndel C:\\x\r\n", 1,
       "boot failed: C:\\Windows\\Setup\\Scripts\\SetupComplete.cmd: cannot run \"del C:\\x\"\n", 0},
  };
  const auto withHost = [&host](std::string text) {
    for (size_t at; (at = text.find("{host}")) != std::string::npos;) text.replace(at, 6, host);
    return text;
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(Path("drives/C/Windows/Setup"));
    fs::remove(Path("out/winhost.jsonl"));
    if (r.script) WriteHostFile(Path("drives/C/Windows/Setup/Scripts/SetupComplete.cmd"), withHost(r.script));
    auto boot = qx::test::RunTool("qxmachine", {"boot", Machine().Root(), "--first-start"}, {"DISPLAY="});
    EXPECT_EQ(boot.exitCode, r.exit) << boot.err;
    EXPECT_EQ(boot.out, "boot {current} Windows 10\n" + withHost(r.out));
    const auto started = hostfs::JsonLines("out/winhost.jsonl");
    ASSERT_EQ(started.size(), r.started);
    for (const auto& line : started) EXPECT_EQ(line["driver_in_env"], true) << line.dump();
  }
}

}  // namespace
