// The USB build's PE step on a stick the preparation dialog laid out, with the server's USB PE
// package in the download folder, in both modes (7-Zip beside the program, else DISM): the PE
// partition read by mtools, its image by wimlib, the run configuration and start-up script inside
// it, and how each failure and a stop end the build.
#include "UDiskRenew/UDiskRenewBuild.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CommandInteraction.h"
#include "TaskScheduler.h"
#include "disk_support.h"
#include "host_files.h"
#include "manual_clock.h"
#include "pe_image.h"
#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "test_paths.h"
#include "udisk_package.h"
#include "wim_mount.h"

namespace {

namespace fs = std::filesystem;
using qx::machine::Json;
using qx::test::RunProgram;

constexpr uint64_t kGiB = 1ULL << 30;
constexpr uint64_t kPeOffset = 128 * 512;  // the PE partition of the two-partition layout
const char kWork[] = "drives/D/$$QXReNewSystem$$";
const char kPackageName[] = "QXWinPE_v2.3_udisk.7z";
const wchar_t kGuid[] = L"{0B5E0D3C-57C2-4A11-9D3E-2C1F6A7B8E90}";
const wchar_t kScript[] = L"LOGO %WinDir%\\System32\\qxpe.bmp\r\nEXEC =!wpeinit.exe\r\n";
const wchar_t kOurLine[] = L"SET QxProductName=栖云重装助手\r\n";
const char* const kAdded[] = {"/Program Files/QXPE/QXSysRenewPE.exe", "/Program Files/QXPE/identifier",
                              "/Windows/Web/Wallpaper/Windows/img0.jpg", "/Windows/Web/Wallpaper/Windows/img1.jpg"};

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The server's USB PE package, made once. Its UEFI loader is the build's when there is one, else a
// stand-in file: the step only moves it with the package.
const std::string& ServerPackage() {
  static const std::string bytes = [] {
    const std::string dir = (fs::temp_directory_path() / ("pe-step-package-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    std::string loader = qx::test::BinDir() + "/efi/BOOTX64.EFI";
    if (!fs::exists(loader)) {
      loader = dir + "/BOOTX64.EFI";
      std::ofstream(loader, std::ios::binary) << "MZ loader";
    }
    return qx::test::MakeUDiskPackage(dir, loader);
  }();
  return bytes;
}

// A machine whose program folder D:\QX holds the PE-side programs and the boot-record data file
// (and 7z.exe in 7-Zip mode), with a USB stick prepared as a boot drive on a fast clock (E: PE, F:
// data; NTFS data for a large image) and the package downloaded into D:\$$QXReNewSystem$$\pe.
class PeStick {
 public:
  PeStick(bool sevenZip, bool large)
      : sevenZip(sevenZip), machine_(Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}, "mounts": [],
                                 "program_folder": "D:\\QX", "drives": {"D": {"size": 4294967296}}})")) {
    std::string error;
    EXPECT_TRUE(
        qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
        << error;
    EXPECT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
        << error;
    if (sevenZip) {
      EXPECT_TRUE(qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", L"D:\\QX", {"7z"}, &error)) << error;
    }
    hostfs::Put("drives/D/QX/x64/QXSysRenewPE.exe", "pe side x64");
    hostfs::Put("drives/D/QX/x86/QXSysRenewPE.exe", "pe side x86");
    // The preparation writes the boot records from the program folder's data file.
    hostfs::Put("drives/D/QX/qxmbr.dat", ReadHostFile(qx::test::BinDir() + "/qxmbr.dat"));
    hostfs::Put("drives/C/ProgramData/QXReNewSystem/config.ini", "[App]\r\nsid=207\r\n");
    hostfs::Put(std::string(kWork) + "/pe/" + kPackageName, ServerPackage());
    // The plain PE, not the Plus one (a missing switch counts as on).
    HKEY key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    DWORD off = 0;
    RegSetValueExW(key, L"EnablePePlus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
    RegCloseKey(key);
    disk_ = disktest::AddDisk(large ? 6 * kGiB : 3 * kGiB, 512, true, "usb");
    std::vector<std::string> args = {"udisk", "prepare", std::to_string(disk_), "--boot"};
    if (large) args.push_back("--large");
    auto prepared = qx::test::RunTool("qxdev", args, {"QX_MACHINE=" + machine_.Root()});
    EXPECT_EQ(prepared.exitCode, 0) << prepared.out << prepared.err;
    EXPECT_NE(prepared.out.find("end 1 result=0 pe=E data=F"), std::string::npos) << prepared.out;
    // The step on the real clock: a fast one would take a busy tool for a hung one.
    machine_.Set("clock", {{"mode", "real"}});
  }

  // A new run as the build hands it over, its page hooks recording what they are told; what the
  // last run left in the download folder is tidied away.
  UDiskBuildRun& Run() { return run_; }
  UDiskBuildRun& Fresh() {
    Faults(Json::array());
    for (const auto& e : fs::directory_iterator(hostfs::Path(std::string(kWork) + "/pe"))) fs::remove_all(e.path());
    hostfs::Put(std::string(kWork) + "/pe/" + kPackageName, ServerPackage());
    hostfs::Put("drives/D/QX/x64/QXSysRenewPE.exe", "pe side x64");
    events.clear();
    attached = true;
    onEvent = nullptr;
    context = std::make_shared<task_scheduler::Context>(std::make_shared<task_scheduler::TopTask>());
    buildProgress = 0;
    run_ = UDiskBuildRun();
    run_.downloadFolder = L"D:\\$$QXReNewSystem$$";
    run_.stickFolder = L"F:\\$$QXReNewSystem$$";
    run_.peRoot = L"E:\\";
    run_.appDir = L"D:\\QX";
    run_.resources["QXWinPE_v2.3_udisk"] = {"QXWinPE_v2.3_udisk", "", kPackageName, 1, ""};
    run_.system = qx::test::PeTestImage();
    run_.guid = kGuid;
    run_.stage.stage = 2;
    run_.interactor = &interactor_;
    run_.context = context;
    run_.buildProgress = &buildProgress;
    run_.showStatus = [this](const std::wstring& text) { Record("status " + qx::utf8::Encode(text)); };
    run_.showError = [this](const std::wstring& text) { Record("error " + qx::utf8::Encode(text)); };
    run_.showMissing = [this] { Record("missing"); };
    run_.showFinish = [this] { Record("finish"); };
    run_.showErrorPage = [this](const std::wstring& text) { Record("error-page " + qx::utf8::Encode(text)); };
    run_.driveAttached = [this] { return attached; };
    return run_;
  }
  bool Step() { return RunUDiskPeStep(run_); }

  // A file of the PE partition, read by mtools into a host file of the machine's folder.
  std::string FromStick(const std::string& path) {
    const std::string out = machine_.Path("read-" + std::to_string(++reads_));
    auto r = RunProgram("/usr/bin/mcopy",
                        {"-n", "-i", disktest::ImagePath(disk_) + "@@" + std::to_string(kPeOffset), "::" + path, out},
                        {"MTOOLS_SKIP_CHECK=1"});
    EXPECT_EQ(r.exitCode, 0) << path << r.err;
    return out;
  }
  // What lies in the stick image's PE partition ("mdir -/ -b").
  std::string StickListing() {
    return RunProgram("/usr/bin/mdir",
                      {"-/", "-b", "-i", disktest::ImagePath(disk_) + "@@" + std::to_string(kPeOffset), "::/"},
                      {"MTOOLS_SKIP_CHECK=1"})
        .out;
  }
  // A file inside an image: wimlib-imagex extract to standard output.
  static std::string InImage(const std::string& wim, const std::string& path) {
    auto r = RunProgram("/usr/bin/wimlib-imagex", {"extract", wim, "1", path, "--to-stdout"});
    EXPECT_EQ(r.exitCode, 0) << path << r.err;
    return r.out;
  }
  // The names left in the download's pe folder.
  static std::vector<std::string> WorkLeft() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(hostfs::Path(std::string(kWork) + "/pe"))) {
      std::string name = e.path().filename().string();
      if (e.is_directory() && !fs::is_empty(e.path())) name += "/...";
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void Faults(const Json& rules) { machine_.Set("faults", rules); }
  qx::test::TempMachine& Machine() { return machine_; }

  const bool sevenZip;
  std::shared_ptr<task_scheduler::Context> context =
      std::make_shared<task_scheduler::Context>(std::make_shared<task_scheduler::TopTask>());
  std::atomic<int32_t> buildProgress{0};
  std::vector<std::string> events;
  bool attached = true;
  // Runs at each hook before it is recorded (a test's stop request).
  std::function<void(const std::string&)> onEvent;

 private:
  void Record(const std::string& event) {
    if (onEvent) onEvent(event);
    events.push_back(event);
  }

  qx::test::TempMachine machine_;
  uint32_t disk_ = 0;
  int reads_ = 0;
  command_interaction::CommandInteractor interactor_;
  UDiskBuildRun run_;
};

const std::vector<std::string> kAllStatuses = {"status 提取WinPE中", "status 挂载WinPE中", "status 生成标识符中"};

// One machine at a time is the process's: a stick per run of cases of one mode, fresh for each case.
void FreshStickOfMode(std::unique_ptr<PeStick>& stick, bool sevenZip) {
  if (!stick || stick->sevenZip != sevenZip) {
    stick.reset();
    stick = std::make_unique<PeStick>(sevenZip, false);
  }
  stick->Fresh();
}

TEST(UDiskPeStep, BothModesLeaveTheCustomisedPeOnTheStick) {
  const struct {
    const char* what;
    bool sevenZip, large;
    int32_t progress;  // where the step leaves the build's progress
    std::vector<std::string> left;
    const char* arch;  // the image's architecture, and the PE-side program it brings
    const char* program;
    int archType;
  } cases[] = {
      // 7-Zip's unpack folder and staging folder go; the image moves over.
      {"7-Zip, FAT32 data", true, false, 75, {kPackageName}, "amdx64", "pe side x64", 2},
      // The package went onto the stick; the emptied mount folder stays.
      // An architecture of neither kind takes the x86 program.
      {"DISM, NTFS data", false, true, 100, {kPackageName, "{*}"}, "arm64", "pe side x86", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeStick stick(c.sevenZip, c.large);
    stick.Fresh().system.mirror.arch = c.arch;
    ASSERT_TRUE(stick.Step()) << ::testing::PrintToString(stick.events);
    EXPECT_EQ(stick.events, kAllStatuses);
    EXPECT_EQ(stick.buildProgress.load(), c.progress);
    EXPECT_FALSE(qx::test::WimMountRecorded());
    std::vector<std::string> left = PeStick::WorkLeft();
    for (std::string& name : left)
      if (name.front() == '{' && name.back() == '}') name = "{*}";
    EXPECT_EQ(left, c.left);

    EXPECT_NE(stick.StickListing().find("::/pe/winpe.wim"), std::string::npos) << stick.StickListing();
    const std::string wim = stick.FromStick("/pe/winpe.wim");
    const std::string listing = RunProgram("/usr/bin/wimlib-imagex", {"dir", wim, "1"}).out;
    for (const char* path : kAdded) EXPECT_NE(listing.find(std::string(path) + "\n"), std::string::npos) << path;
    EXPECT_NE(listing.find("/Windows/System32/filler.bin\n"), std::string::npos) << "the package's own files stay";
    EXPECT_EQ(PeStick::InImage(wim, "/Program Files/QXPE/QXSysRenewPE.exe"), c.program);
    EXPECT_EQ(PeStick::InImage(wim, "/Windows/System32/pecmd.ini"), hostfs::Utf16File(std::wstring(kOurLine) + kScript))
        << "one byte-order mark, our line first";
    EXPECT_EQ(PeStick::InImage(wim, "/Windows/Web/Wallpaper/Windows/img0.jpg"),
              ReadHostFile(qx::test::SourceDir() + "/resources/images/pe/img0.jpg"));
    EXPECT_EQ(PeStick::InImage(wim, "/Windows/Web/Wallpaper/Windows/img1.jpg"),
              ReadHostFile(qx::test::SourceDir() + "/resources/images/pe/img1.jpg"));

    auto decoded = RunProgram("/usr/bin/base64", {"-d"}, {}, PeStick::InImage(wim, "/Program Files/QXPE/identifier"));
    ASSERT_EQ(decoded.exitCode, 0);
    const auto doc = nlohmann::json::parse(decoded.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << decoded.out;
    EXPECT_EQ(doc["Guid"], qx::utf8::Encode(kGuid));
    EXPECT_EQ(doc["WinPERunType"], 2);
    EXPECT_EQ(doc["ArchType"], c.archType);
    EXPECT_EQ(doc["ImageIndex"], 4);
    EXPECT_EQ(doc["SystemVersion"], 19045);
    EXPECT_EQ(doc["SystemFileType"], 2);
    EXPECT_EQ(doc["InstallSystemType"], 2);
    EXPECT_EQ(doc["SystemDisplayName"], "win10");
    EXPECT_EQ(doc["VersionDisplayName"], "Windows 10 专业版");
    EXPECT_EQ(doc["ImagePath"], "0123456789abcdef0123456789abcdef.esd");
    EXPECT_EQ(doc["ProductSellID"], "207");
  }
}

// The host path of a file under the machine's D:, for a folder named in Chinese.
std::string OnD(const std::wstring& path) { return "drives/D/" + qx::utf8::Encode(path); }

// A download folder whose ANSI bytes (two per Chinese character) overrun a 7-Zip line while every
// wide path the step gives the shell stays within its limit.
const std::wstring kDeepFolder = std::wstring(70, L'深') + L"/" + std::wstring(70, L'层') + L"/$$QXReNewSystem$$";

// Files named pecmd.ini under a host folder.
int Scripts(const std::string& folder) {
  int found = 0;
  for (const auto& e : fs::recursive_directory_iterator(hostfs::Path(folder)))
    if (e.path().filename() == "pecmd.ini") ++found;
  return found;
}

TEST(UDiskPeStep, EachFailureEndsTheBuildWithItsView) {
  const std::string extract = "status 提取WinPE中", mount = "status 挂载WinPE中", config = "status 生成标识符中";
  const std::string edit = "error 修改PE内部数据失败！";
  const std::string package = std::string(kWork) + "/pe/" + kPackageName;
  const auto fault = [](const char* rules) { return [rules](PeStick& s) { s.Faults(Json::parse(rules)); }; };
  const struct {
    const char* what;
    bool sevenZip;
    std::function<void(PeStick&)> arrange;
    std::vector<std::string> events;
    std::function<void(PeStick&)> after = [](PeStick&) {};
  } cases[] = {
      {"no package downloaded",
       true,
       [&](PeStick&) { fs::remove(hostfs::Path(package)); },
       {extract, "error 无法找到PE镜像文件"}},
      {"the same with the stick gone",
       true,
       [&](PeStick& s) {
         hostfs::Put(package, ServerPackage().substr(0, ServerPackage().size() / 2));
         s.attached = false;
       },
       {extract, "missing"}},
      {"the script's extraction not started",
       true,
       fault(R"([{"tool": "7z", "args": "-aoa", "nostart": true, "error": 5}])"),
       {extract, mount, config, edit}},
      {"7-Zip's error while adding",
       true,
       fault(R"([{"tool": "7z", "args": "^a ", "exit": 2}])"),
       {extract, mount, config, edit},
       [](PeStick& s) {
         EXPECT_EQ(PeStick::WorkLeft(), std::vector<std::string>{kPackageName}) << "both work folders go";
         EXPECT_EQ(s.StickListing(), "") << "nothing moved onto the stick";
       }},
      {"a line over 647 characters is never cut",
       true,
       [](PeStick& s) {
         hostfs::Put(OnD(kDeepFolder + L"/pe/") + kPackageName, ServerPackage());
         std::wstring folder = L"D:\\" + kDeepFolder;
         for (wchar_t& c : folder)
           if (c == L'/') c = L'\\';
         s.Run().downloadFolder = folder;
       },
       {extract, mount, config, edit},
       [](PeStick&) { EXPECT_EQ(Scripts(OnD(kDeepFolder)), 0) << "no 7-Zip line ran"; }},
      {"a package name that leaves its folder",
       false,
       [](PeStick& s) { s.Run().resources["QXWinPE_v2.3_udisk"].file_name = std::string("..\\pe\\") + kPackageName; },
       {extract, "error 无法找到PE镜像文件"}},
      {"a truncated package: 7-Zip's 2",
       false,
       [&](PeStick&) { hostfs::Put(package, ServerPackage().substr(0, ServerPackage().size() / 2)); },
       {extract, "error 解压PE镜像到U盘出错"}},
      {"the mount refused",
       false,
       fault(R"([{"tool": "dism", "args": "/mount-image", "exit": 5}])"),
       {extract, mount, edit}},
      {"the commit refused: the mount is dropped all the same",
       false,
       fault(R"([{"tool": "dism", "args": "/commit", "exit": 5}])"),
       {extract, mount, config, edit}},
      {"no dism.exe",
       false,
       [](PeStick&) {
         fs::rename(hostfs::Path("drives/C/Windows/System32/dism.exe"), hostfs::Path("drives/C/Windows/dism.exe"));
       },
       {extract, mount, "error-page 找不到Dism.exe"},
       [](PeStick&) {
         fs::rename(hostfs::Path("drives/C/Windows/dism.exe"), hostfs::Path("drives/C/Windows/System32/dism.exe"));
       }},
      {"no PE-side program",
       false,
       [](PeStick&) { fs::remove(hostfs::Path("drives/D/QX/x64/QXSysRenewPE.exe")); },
       {extract, mount, config, "error 复制PE程序失败！"}},
  };
  std::unique_ptr<PeStick> stick;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshStickOfMode(stick, c.sevenZip);
    c.arrange(*stick);
    EXPECT_FALSE(stick->Step());
    EXPECT_EQ(stick->events, c.events);
    EXPECT_FALSE(qx::test::WimMountRecorded());
    c.after(*stick);
  }
}

// A stop request, from any hook on, ends the step without a further view; a mounted image is still
// committed and unmounted.
TEST(UDiskPeStep, AStopEndsTheStepSilently) {
  const struct {
    const char* what;
    bool sevenZip;
    std::string stopAt;  // the hook whose call requests the stop
    bool removePackage;
  } cases[] = {
      {"while unpacking, 7-Zip", true, "status 提取WinPE中", false},
      {"at the run configuration, 7-Zip", true, "status 生成标识符中", false},
      {"before a missing package", true, "status 提取WinPE中", true},
      {"while unpacking, DISM", false, "status 提取WinPE中", false},
      {"at the run configuration, DISM", false, "status 生成标识符中", false},
  };
  std::unique_ptr<PeStick> stick;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshStickOfMode(stick, c.sevenZip);
    if (c.removePackage) fs::remove(hostfs::Path(std::string(kWork) + "/pe/" + kPackageName));
    stick->onEvent = [&stick, &c](const std::string& event) {
      if (event == c.stopAt) stick->context->SetState(1);
    };
    EXPECT_FALSE(stick->Step());
    // The statuses up to the one that stopped it, and nothing after.
    std::vector<std::string> shown(kAllStatuses.begin(),
                                   std::find(kAllStatuses.begin(), kAllStatuses.end(), c.stopAt) + 1);
    EXPECT_EQ(stick->events, shown);
    EXPECT_FALSE(qx::test::WimMountRecorded());
  }
}

}  // namespace
