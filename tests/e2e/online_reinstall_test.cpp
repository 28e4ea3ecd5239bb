// The online reinstall from end to end on UEFI and BIOS machines, each program a process of its
// own on a scaled clock, against the maker's server: qxdev online run from the catalogue to the
// restart, qxmachine boot for the next starts, the program's /success start; checked by md5sum,
// wimlib-imagex, bcdedit and the machine's records. Runs killed on the road leave a machine whose
// next start finds every file it names, and the next run completes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "folder_snapshot.h"
#include "image_offer.h"
#include "machine_processes.h"
#include "maker_server.h"
#include "online_machine.h"
#include "md5sum.h"
#include "qx/environment.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "qxdev_child.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using qx::machine::Json;
using qx::test::ProcessesOn;
using qx::test::RunProgram;
using qx::test::RunTool;
using qx::test::ToolResult;
using Lines = std::vector<std::string>;

constexpr uint64_t kGiB = uint64_t{1} << 30;
const char kWork[] = "drives/D/$$QXReNewSystem$$";
const char kPe[] = "drives/C/$$QXReNewSystemPE$$";
const char kProgram[] = "drives/C/Program Files/QXReNewSystem/bin";
const char kWimlib[] = "/usr/bin/wimlib-imagex";
const Lines kToRestart = {"--until", "choice",    "--select", "win10",   "win10_pro_x64", "--confirm", "--start",
                          "--until", "agreement", "--agree",  "--until", "page",          "3"};

struct Resource {
  const char* key;
  const char* name;
  const char* folder;  // where the download puts it, under the machine's folder
};
const Resource kResources[] = {
    {"boot", "boot.sdi", kWork},
    {"QXWinPE_v2.3_online", "QXWinPE_v2.3.wim", kWork},
    {"Devices_Win10x64_7z", "Devices_Win10x64.7z", kWork},
    {"Devices_Win10x64_db", "Devices_Win10x64.db", kWork},
    {"DaemonX64_v1.1", "QXSysReNewDaemon_x64.7z", kProgram},
    {"DaemonX86_v1.1", "QXSysReNewDaemon_x86.7z", kProgram},
};
std::string ResourcePath(const Resource& r) {
  const std::string key = r.key;
  if (key == "DaemonX64_v1.1") return std::string(r.folder) + "/x64/" + r.name;
  if (key == "DaemonX86_v1.1") return std::string(r.folder) + "/x86/" + r.name;
  if (key.rfind("Devices_", 0) == 0) return std::string(r.folder) + "/driver/" + r.name;
  return std::string(r.folder) + "/pe/" + r.name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// wimlib-imagex capture of a tree of (path, text) files.
std::string Capture(const std::string& top, const std::vector<std::pair<std::string, std::string>>& files,
                    const std::vector<std::string>& options) {
  const std::string tree = top + "/tree", wim = top + "/out.wim";
  for (const auto& [path, text] : files) WriteFile(tree + "/" + path, text);
  std::vector<std::string> args = {"capture", tree, wim, "image"};
  args.insert(args.end(), options.begin(), options.end());
  ToolResult r = RunProgram(kWimlib, args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string bytes = ReadFile(wim);
  fs::remove_all(top);
  return bytes;
}

// Every boot store of the machine, by path, with its bytes.
std::vector<std::pair<std::string, std::string>> Stores(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> stores;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename() == "BCD") stores.emplace_back(e.path(), ReadFile(e.path()));
  return stores;
}

struct Road {
  const char* what;
  const char* firmware;
  const char* storeOption;  // how each bcd line begins after "bcdedit "
  Json faults;              // the server's rules for the run
  const char* resumedFile;  // a file continued by a range request, or null
  const char* refetched;    // a file asked for whole twice, or null
};

class OnlineReinstall : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new qx::test::MakerServer("127.0.0.1:0", "", "127.0.0.1:0");
    const std::string scratch = server_->data_dir() + "/scratch";
    // The PE: a small tree, bootable and uncompressed (7-Zip rewrites only uncompressed images).
    pe_ = Capture(scratch,
                  {{"Windows/System32/winpeshl.ini", "[LaunchApps]\r\n%SYSTEMDRIVE%\\Windows\\System32\\cmd.exe\r\n"},
                   {"Windows/System32/filler.bin", qx::test::RandomBytes(65536, 7)},
                   {"Program Files/readme.txt", "PE\r\n"}},
                  {"--boot", "--compress=none"});
    image_ = Capture(scratch, {{"Windows/System32/edition.txt", "Windows 10 专业版 amdx64\r\n"}}, {"--solid"});
    server_->put_file("win10.esd", image_);
    Json resources = Json::object();
    unsigned seed = 1;
    for (const Resource& r : kResources) {
      const std::string bytes =
          std::string(r.key) == "QXWinPE_v2.3_online" ? pe_ : qx::test::RandomBytes(30000, seed++);
      resources[r.key] = qx::test::ResourceEntry(*server_, r.name, bytes);
    }
    server_->put_data("resources.json", resources.dump());
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N","ReportSwitch":"1"}})");
    Catalogue(image_.size());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static void Catalogue(uint64_t size) { qx::test::ImageCatalogue(*server_, image_, size); }

  void SetUp() override {
    server_->put_data("faults.json", "[]");
    Catalogue(image_.size());
  }
  void TearDown() override {
    if (machine_)
      for (pid_t pid : ProcessesOn(machine_->Root())) kill(pid, SIGKILL);
  }

  // A machine with the program installed and a saved Wi-Fi profile.
  void Make(const std::string& firmware) {
    machine_.reset();  // first: a machine gone puts back the one before it
    machine_ = std::make_unique<qx::test::TempMachine>(Json{{"firmware", firmware}});
    std::string error;
    if (firmware == "bios") {
      // The machine was made for UEFI before the patch: its disk, stores and variables again.
      for (const char* made : {"disks", "bcd", "efivars", "volumes"}) fs::remove_all(Path(made));
      ASSERT_TRUE(qx::machine::Init(Root(), std::nullopt, std::nullopt, &error)) << error;
      qx::machine::Reload();
    }
    qx::test::PrepareOnlineMachine(*machine_);
    if (HasFatalFailure()) return;
    machine_->Set("clock", {{"mode", "scaled"}, {"factor", 20}});
    ToolResult r = RunTool("qxmachine", {"install", Root(), "--server", server_->url(), "--server-data",
                                         server_->data_dir(), "--probe", server_->http_url(), "--program"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = RunTool("qxmachine", {"wlan", "add", Root(), "HomeNet", "--key", "secret 123"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const std::string& Root() const { return machine_->Root(); }
  std::string Path(const std::string& relative) const { return machine_->Path(relative); }

  ToolResult Online(Lines steps) const {
    steps.insert(steps.begin(), {"online", "run"});
    return RunTool("qxdev", steps, {"QX_MACHINE=" + Root()});
  }
  // A run to the restart page; its bcd lines.
  Lines RunToRestart(const Lines& more = {}) const {
    Lines steps = kToRestart;
    steps.insert(steps.end(), more.begin(), more.end());
    ToolResult r = Online(steps);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    Lines bcd = Only(r.OutLines(), "bcd ");
    EXPECT_NE(std::find(r.OutLines().begin(), r.OutLines().end(), "page 3 page_online_renew_start_renew"),
              r.OutLines().end())
        << r.out;
    return bcd;
  }
  ToolResult Boot() const { return RunTool("qxmachine", {"boot", Root()}); }
  // The next start after a run that restarts: the PE from the new entry, and its checks passed.
  void BootsThePe(const std::string& loader) const {
    ToolResult r = Boot();
    const Lines lines = r.OutLines();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "boot " + loader + " Qingxiu Windows PE");
    EXPECT_EQ(lines.back(), "next start: \"C:\\Program Files\\QXReNewSystem\\bin\\QXReNewSystem.exe\" /success")
        << r.out;
  }
  // A start that finds every file its entry names, whichever entry that is.
  void StartsWithoutAMissingFile() const {
    ToolResult r = Boot();
    EXPECT_EQ(r.out.find("boot failed"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  static Lines Only(const Lines& lines, const std::string& prefix) {
    Lines out;
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  // The loader of the last line ("... /bootsequence {G1}"), as bcdedit and the boot print it.
  static std::string Loader(const Lines& bcd) {
    if (bcd.empty()) return "";
    std::string id = bcd.back().substr(bcd.back().rfind(' ') + 1);
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
  }
  // The range header ("" for none) of each request for a served file, from the log's entry `from` on.
  static Lines Ranges(const std::string& name, size_t from) {
    Lines out;
    const std::vector<nlohmann::json> log = server_->log();
    for (size_t i = from; i < log.size(); ++i) {
      const nlohmann::json& entry = log[i];
      if (entry["target"].get<std::string>().find("/files/" + name) == std::string::npos) continue;
      out.push_back(entry["range"].is_string() ? entry["range"].get<std::string>() : "");
    }
    return out;
  }
  void Faults(const Json& rules) const { server_->put_data("faults.json", rules.dump()); }

  std::unique_ptr<qx::test::TempMachine> machine_;
  static inline qx::test::MakerServer* server_ = nullptr;
  static inline std::string pe_;
  static inline std::string image_;
};

// Each road on its machine: every file by md5sum, the PE's added files, the entry, the restart,
// the PE, then the program's first start: the profile back and the setup folders gone.
TEST_F(OnlineReinstall, FromTheCatalogueToTheFirstStartOfTheNewWindows) {
  const Road roads[] = {
      {"UEFI, a resource cut half-way", "uefi", "/store \\\\?\\Volume{",
       Json::array({{{"path", "/files/QXWinPE_v2.3.wim"}, {"cut", 40000}, {"times", 1}}}), "QXWinPE_v2.3.wim", nullptr},
      {"BIOS, an image with a wrong byte", "bios", "/",
       Json::array({{{"path", "/files/win10.esd"}, {"corrupt", 100}, {"times", 1}}}), nullptr, "win10.esd"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    Make(road.firmware);
    Faults(road.faults);
    const size_t logged = server_->log().size();
    const auto names = qx::test::Names(Path("drives"));
    const Lines bcd = RunToRestart({"--restart-now"});
    Faults(Json::array());
    // Nothing lands outside the product's folder, its data folder and the two work folders.
    EXPECT_EQ(qx::test::AddedOutside(names, qx::test::Names(Path("drives")),
                                     {"C/Program Files/QXReNewSystem", "C/ProgramData/QXReNewSystem",
                                      "C/$$QXReNewSystemPE$$", "D/$$QXReNewSystem$$"}),
              "");

    ASSERT_EQ(bcd.size(), 12u);
    for (const std::string& line : bcd) EXPECT_EQ(line.rfind(std::string("bcd bcdedit ") + road.storeOption, 0), 0u);
    const std::string loader = Loader(bcd);
    for (const Resource& r : kResources)
      EXPECT_EQ(qx::test::Md5sum(Path(ResourcePath(r))),
                qx::test::Md5sumOf(ReadFile(server_->files_dir() + "/" + r.name)))
          << r.key;
    const std::string md5 = qx::test::Md5sumOf(image_);
    EXPECT_EQ(qx::test::Md5sum(Path(std::string(kWork) + "/image/" + md5 + ".esd")), md5);
    if (road.resumedFile) {
      const Lines ranges = Ranges(road.resumedFile, logged);
      EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=40000-"), ranges.end())
          << ::testing::PrintToString(ranges);
    }
    if (road.refetched) {
      EXPECT_EQ(Ranges(road.refetched, logged), (Lines{"", ""}));
    }

    ToolResult dir = RunProgram(kWimlib, {"dir", Path(std::string(kPe) + "/QXWinPE_v2.3.wim"), "1"});
    EXPECT_NE(dir.out.find("/Program Files/QXPE/identifier\n"), std::string::npos) << dir.out;
    EXPECT_NE(dir.out.find("/Program Files/QXPE/QXSysRenewPE.exe\n"), std::string::npos) << dir.out;
    ToolResult store = RunTool("qxdev", {"run", "bcdedit /enum all"}, {"QX_MACHINE=" + Root()});
    EXPECT_NE(store.out.find("bootsequence            " + loader), std::string::npos) << store.out;
    EXPECT_NE(store.out.find("ramdisk=[C:]\\$$QXReNewSystemPE$$\\QXWinPE_v2.3.wim,"), std::string::npos);
    EXPECT_NE(store.out.find("winpe                   Yes"), std::string::npos);
    const auto power = qx::test::JsonLines(Path("out/power.jsonl"));
    ASSERT_EQ(power.size(), 1u);
    EXPECT_EQ(power[0]["action"], "restart");
    EXPECT_EQ(power[0]["force"], true);
    EXPECT_EQ(power[0]["delay_s"], 0);

    BootsThePe(loader);
    EXPECT_EQ(Boot().OutLines(), (Lines{"boot {current} Windows 10"})) << "the one-time entry is used once";
    for (const char* folder : {"drives/C/Drivers", "drives/C/Upgrades", "drives/C/Windows/Setup/Scripts"})
      EXPECT_TRUE(fs::is_directory(Path(folder))) << folder;

    ASSERT_EQ(RunTool("qxmachine", {"wlan", "clear", Root()}).exitCode, 0);
    {
      qx::test::QxdevChild desktop("qx-desktop", {});
      ASSERT_EQ(desktop.Line(), "desktop ready");
      ToolResult first = Online({"--flag", "/success", "--quit"});
      EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    }
    EXPECT_EQ(RunTool("qxmachine", {"wlan", "list", Root()}).OutLines(), (Lines{"HomeNet"}));
    for (const char* folder : {"drives/C/Drivers", "drives/C/Upgrades", "drives/C/Windows/Setup/Scripts"})
      EXPECT_FALSE(fs::exists(Path(folder))) << folder;
  }
}

// An image larger than the work drive's room: the low-space panel, and no boot store touched.
TEST_F(OnlineReinstall, AnImageTooLargeForTheWorkDriveEndsOnTheLowSpacePanel) {
  Make("uefi");
  machine_->Set("drives.D.size", 9 * kGiB);
  Catalogue(12 * kGiB);
  const auto before = Stores(Root());
  Lines steps(kToRestart.begin(), kToRestart.end() - 3);
  steps.insert(steps.end(), {"--until", "error"});
  ToolResult r = Online(steps);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const Lines errors = Only(r.OutLines(), "error ");
  ASSERT_EQ(errors.size(), 1u) << r.out;
  EXPECT_EQ(errors[0].rfind("error 10 ", 0), 0u) << errors[0];
  EXPECT_EQ(Stores(Root()), before);
}

struct Kill {
  const char* what;
  Json faults;        // the server's rules for the killed run
  const char* onLog;  // --kill-on-log's text; null: a hung bcdedit line, killed by the test
};

// Runs killed on the road: the next start finds every file its entry names (the earlier entry or
// none), and the next run completes. A suite each for first and second runs (they run side by side).
class KilledRun : public OnlineReinstall {
 protected:
  void KillThenComplete(const Kill& k, bool afterACompleteRun) {
    SCOPED_TRACE(k.what);
    Make("uefi");
    if (afterACompleteRun) RunToRestart();
    Faults(k.faults);
    if (k.onLog) {
      Lines steps = kToRestart;
      // First: the step list's later steps may run after the pipeline has passed the line.
      steps.insert(steps.begin(), {"--kill-on-log", k.onLog});
      ToolResult r = Online(steps);
      EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.out << r.err;
    } else {
      KillAtAHungBcdeditLine();
    }
    Faults(Json::array());
    StartsWithoutAMissingFile();
    const Lines bcd = RunToRestart({"--restart-now"});
    ASSERT_EQ(bcd.size(), 12u);
    BootsThePe(Loader(bcd));
  }
  // Line 10 of the twelve hangs; the run and the hung tool are killed once line 9 has taken.
  void KillAtAHungBcdeditLine() {
    machine_->Set("faults", Json::array({{{"tool", "bcdedit"}, {"args", "\\} winpe Yes"}, {"hang", true}}}));
    auto taken = [this] {
      size_t n = 0;
      for (const auto& line : qx::test::JsonLines(Path("out/tools.jsonl")))
        if (line.value("tool", "") == "bcdedit" && line.value("args", "").find("detecthal") != std::string::npos) ++n;
      return n;
    };
    const size_t before = taken();
    qx::test::QxdevChild run({"online", "run", "--until", "choice", "--select", "win10", "win10_pro_x64", "--confirm",
                              "--start", "--until", "agreement", "--agree", "--until", "page", "3"});
    for (int i = 0; i < 1200 && taken() == before; ++i) usleep(100000);
    ASSERT_EQ(taken(), before + 1);
    run.Kill();
    for (pid_t pid : ProcessesOn(Root())) kill(pid, SIGKILL);
    machine_->Set("faults", Json::array());
  }
};
class KilledFirstRun : public KilledRun {};
class KilledSecondRun : public KilledRun {};

TEST_F(KilledFirstRun, LeavesNoEntryWithoutItsFilesAndTheNextRunCompletes) {
  // Rules unlike the other tests' ones: the server counts `times` by a rule's text, for its life.
  const Kill kills[] = {
      {"in a resource", Json::array({{{"path", "/files/QXWinPE_v2.3.wim"}, {"cut", 30000}, {"times", 1}}}),
       "[在线资源] 下载失败"},
      {"in the image", Json::array({{{"path", "/files/win10.esd"}, {"cut", 2000}, {"times", 1}}}),
       "[在线系统镜像] 下载失败"},
      {"at a hung bcdedit line", Json::array(), nullptr},
  };
  for (const Kill& k : kills) KillThenComplete(k, false);
}

// After a complete run: its entry is there, its files are replaced.
TEST_F(KilledSecondRun, LeavesNoEntryWithoutItsFilesAndTheNextRunCompletes) {
  const Kill kills[] = {
      {"at the mount", Json::array(), "正在挂载PE..."},
      {"between the deletions of the earlier run's entries", Json::array(), "删除旧的PE启动项"},
      {"at a hung bcdedit line", Json::array(), nullptr},
  };
  for (const Kill& k : kills) KillThenComplete(k, true);
}

}  // namespace
