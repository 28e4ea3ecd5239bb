// The boot stick's build on a prepared stick (a FAT PE partition and a FAT32 or NTFS data
// partition), its PE step stood in by a lambda and the page's hooks recorded: the layout read back
// by mtools and ntfs-3g's tools, the views each failure ends in, a pulled stick, a full one, and a
// stop that leaves the page alone.
#include "UDiskRenew/UDiskRenewBuildTask.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "QXLog.h"
#include "TaskScheduler.h"
#include "UDiskRenew/UDiskRenewBuild.h"
#include "drive/usb.h"
#include "folder_snapshot.h"
#include "manual_clock.h"
#include "maker_server.h"
#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "sizes.h"
#include "untouched.h"

namespace {

namespace fs = std::filesystem;
using qx::machine::Json;
using qx::test::kMiB;
using qx::test::RunProgram;

constexpr uint64_t kDataStart = 17 * kMiB;  // the data partition, after a 16 MiB PE partition
constexpr uint64_t kDataSize = 40 * kMiB;
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};
const char kWork[] = "/$$QXReNewSystem$$";
const char* const kX64Patches[] = {"win7-fix-KB4490628-x64", "win7-fix-KB4474419-v3-x64", "Windows6.1-KB2990941-v3-x64",
                                   "Windows6.1-KB3087873-v2-x64"};
const char* const kX86Patches[] = {"win7-fix-KB4490628-x86", "win7-fix-KB4474419-v3-x86", "Windows6.1-KB2990941-v3-x86",
                                   "Windows6.1-KB3087873-v2-x86"};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the page was asked to do, in order: "status TEXT", "error TEXT", "missing", "finish",
// "error-page TEXT", "pe".
class Hooks {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(lock_);
    events_.push_back(what);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(lock_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    events_.clear();
  }
  std::string Last() {
    std::lock_guard<std::mutex> lock(lock_);
    return events_.empty() ? "" : events_.back();
  }

 private:
  std::mutex lock_;
  std::vector<std::string> events_;  // lock_
};

struct Stick {
  uint32_t disk = 0;
  std::string image;
  bool ntfs = false;
  std::string instance;
};

// Public: the failure table's rows arrange the fixture from lambdas.
class UDiskBuildTask : public ::testing::Test {
 public:
  void SetUp() override { Make(false); }

  // A fresh machine on a fast clock with a prepared stick (E: PE, F: data), the program folder,
  // the product's settings and a finished download folder on D:.
  void Make(bool ntfs) {
    part_.clear();
    machine_.reset();
    Json patch = qx::test::FastClock();
    patch["drives"] = {{"C", {{"size", 64 * qx::test::kGiB}}}, {"D", {{"size", 20 * qx::test::kGiB}, {"fs", "NTFS"}}}};
    machine_ = std::make_unique<qx::test::TempMachine>(patch);
    MakeStick(ntfs);
    program_ = {{"QXReNewSystem.exe", qx::test::RandomBytes(70000, 1)},
                {"x64/QXSysRenewPE.exe", "pe x64"},
                {"x86/QXSysRenewPE.exe", "pe x86"},
                {"skin/theme.xml", "<theme/>"}};
    for (const auto& [name, bytes] : program_) Put(Host("C/Tools/QXReNewSystem/" + name), bytes);
    Put(Host("C/ProgramData/QXReNewSystem/config.ini"), "[App]\r\nsid=007\r\nuserid=u42\r\nwvmid=m42\r\n");
    image_ = qx::test::RandomBytes(3 * kMiB + 1000, 2);
    Put(Host("D/$$QXReNewSystem$$/image/" + kMd5 + ".esd"), image_);
    Put(Host("D/$$QXReNewSystem$$/driver/net/e1000.inf"), "[Version]");
    Put(Host("D/$$QXReNewSystem$$/driver/net/e1000.sys"), qx::test::RandomBytes(5000, 3));
    fs::create_directories(Host("D/$$QXReNewSystem$$/pe"));
    resources_.clear();
    for (const char* const* keys : {kX64Patches, kX86Patches})
      for (int i = 0; i < 4; ++i) {
        const std::string file = std::string(keys[i]) + ".msu";
        resources_[keys[i]] = ResourceFileInfo{keys[i], "", file, 0, ""};
        Put(Host("D/$$QXReNewSystem$$/upgrades/" + file), std::string("patch ") + keys[i]);
      }
    system_ = SelectedSystemInfo{};
    system_.system_val = "win10";
    system_.mirror.arch = "amdx64";
    system_.mirror.mirror_suffix = "esd";
    system_.mirror.mirror_md5 = kMd5;
    system_.mirror.mirror_size = static_cast<int64_t>(image_.size());
  }

  // The stick's image, partitioned and formatted once per suite and copied for each machine.
  static void SetUpTestSuite() {
    char folder[] = "/tmp/udisk-build-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    templates_ = folder;
    for (bool ntfs : {false, true}) {
      const std::string image = Template(ntfs);
      std::ofstream(image).close();
      fs::resize_file(image, kDataStart + kDataSize + kMiB);
      const std::string table = "start=2048, size=32768, type=ef\nstart=" + std::to_string(kDataStart / 512) +
                                ", size=" + std::to_string(kDataSize / 512) + (ntfs ? ", type=7\n" : ", type=c\n");
      ASSERT_EQ(RunProgram("/usr/sbin/sfdisk", {"-q", image}, {}, table).exitCode, 0);
      ASSERT_EQ(RunProgram("/usr/sbin/mkfs.fat", {"-F", "16", "--offset", "2048", image, "16384"}).exitCode, 0);
      if (!ntfs) {
        ASSERT_EQ(RunProgram("/usr/sbin/mkfs.fat", {"-F", "32", "-s", "1", "--offset", std::to_string(kDataStart / 512),
                                                    image, std::to_string(kDataSize / 1024)})
                      .exitCode,
                  0);
        continue;
      }
      const std::string volume = templates_ + "/data.img";
      std::ofstream(volume).close();
      fs::resize_file(volume, kDataSize);
      ASSERT_EQ(RunProgram("/usr/sbin/mkntfs", {"-q", "-Q", "-F", "-s", "512", "-p", std::to_string(kDataStart / 512),
                                                "-H", "64", "-S", "32", volume})
                    .exitCode,
                0);
      ASSERT_EQ(
          RunProgram("/usr/bin/dd", {"if=" + volume, "of=" + image, "bs=1M",
                                     "seek=" + std::to_string(kDataStart / kMiB), "conv=notrunc,sparse", "status=none"})
              .exitCode,
          0);
      fs::remove(volume);
    }
  }
  static void TearDownTestSuite() { fs::remove_all(templates_); }
  static std::string Template(bool ntfs) { return templates_ + (ntfs ? "/ntfs.img" : "/fat32.img"); }

  void MakeStick(bool ntfs) {
    qx::disks::NewDisk spec;
    spec.size = kDataStart + kDataSize + kMiB;
    spec.removable = true;
    spec.bus = "usb";
    std::string error;
    ASSERT_TRUE(qx::disks::AddDisk(qx::machine::Root(), spec, &stick_.disk, &error)) << error;
    stick_.image = machine_->Path("disks/disk" + std::to_string(stick_.disk) + ".img");
    stick_.ntfs = ntfs;
    ASSERT_EQ(RunProgram("/bin/cp", {"--sparse=always", Template(ntfs), stick_.image}).exitCode, 0);
    ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), stick_.disk, &error)) << error;
    ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), stick_.disk, 1, 'E', &error)) << error;
    ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), stick_.disk, 2, 'F', &error)) << error;
    for (const UsbDeviceInfo& d : Sticks())
      if (d.DriveIndex == DriveIndex()) stick_.instance = d.InstanceId;
    ASSERT_FALSE(stick_.instance.empty());
  }

  int32_t DriveIndex() const { return static_cast<int32_t>(0x80 + stick_.disk); }
  static UsbDeviceList Sticks() {
    UsbDeviceList list;
    EnumUsbDevices(&list);
    return list;
  }
  std::string Host(const std::string& rest) const { return machine_->Path("drives/" + rest); }

  // A run as the page fills it, its hooks recorded and its drive check the page's: the chosen
  // stick, by instance and index, among the listed ones.
  UDiskBuildRun NewRun() {
    UDiskBuildRun run;
    run.downloadFolder = L"D:\\$$QXReNewSystem$$";
    run.stickFolder = L"F:\\$$QXReNewSystem$$";
    run.peRoot = L"E:\\";
    run.appDir = L"C:\\Tools\\QXReNewSystem";  // a small program folder of our own
    run.resources = resources_;
    run.system = system_;
    run.scheduler = &scheduler_;
    run.buildProgress = &buildProgress_;
    run.copyProgress = &copyProgress_;
    run.showStatus = [this](const std::wstring& text) {
      hooks_.Add("status " + qx::utf8::Encode(text));
      progressAt_[qx::utf8::Encode(text)] = buildProgress_.load();
    };
    run.showError = [this](const std::wstring& text) { hooks_.Add("error " + qx::utf8::Encode(text)); };
    run.showMissing = [this] { hooks_.Add("missing"); };
    run.showFinish = [this] { hooks_.Add("finish"); };
    run.showErrorPage = [this](const std::wstring& text) { hooks_.Add("error-page " + qx::utf8::Encode(text)); };
    run.driveAttached = [this] {
      for (const UsbDeviceInfo& d : Sticks())
        if (d.DriveIndex == DriveIndex() && d.InstanceId == stick_.instance) return true;
      return false;
    };
    run.peStep = [this](UDiskBuildRun& r) {
      hooks_.Add("pe");
      peGuid_ = r.guid;
      peStage_ = r.stage.stage;
      return !peFails_;
    };
    return run;
  }

  // Runs the build as the page does: a task of its scheduler, waited for.
  void Build(UDiskBuildRun& run) {
    if (!part_.empty()) fs::remove(part_);
    part_.clear();
    buildProgress_ = 0;
    copyProgress_ = 0;
    ASSERT_EQ(scheduler_
                  .AddTopTask("build",
                              [&run](std::shared_ptr<task_scheduler::Context> context) {
                                run.context = context;
                                return RunUDiskBuild(run);
                              })
                  .code,
              0);
    scheduler_.WaitTask("build");
  }
  void Build() {
    UDiskBuildRun run = NewRun();
    Build(run);
  }

  // The entries of a folder on the data partition, folders with a trailing "/", sorted.
  std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    if (stick_.ntfs) {
      auto r = RunProgram("/usr/bin/ntfsls", {"-F", "-p", folder, Extract()});
      for (const std::string& line : r.OutLines())
        if (!line.empty() && line != "./" && line != "../") names.push_back(line);
    } else {
      auto r = RunProgram("/usr/bin/mdir", {"-b", "-i", DataVolume(), "::" + folder}, kMtoolsEnv);
      for (std::string line : r.OutLines()) {
        const std::string prefix = "::" + folder + "/";
        if (line.rfind(prefix, 0) == 0) names.push_back(line.substr(prefix.size()));
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A file of the data partition, read past the layer; empty when missing.
  std::string Read(const std::string& path) {
    if (!stick_.ntfs) return RunProgram("/usr/bin/mtype", {"-i", DataVolume(), "::" + path}, kMtoolsEnv).out;
    return RunProgram("/usr/bin/ntfscat", {Extract(), path}).out;
  }
  std::string DataVolume() const { return stick_.image + "@@" + std::to_string(kDataStart); }
  // The NTFS data partition as a file of its own, taken once after each build.
  const std::string& Extract() {
    if (!part_.empty()) return part_;
    part_ = machine_->Path("part.img");
    EXPECT_EQ(RunProgram("/usr/bin/dd",
                         {"if=" + stick_.image, "of=" + part_, "bs=1M", "skip=" + std::to_string(kDataStart / kMiB),
                          "count=" + std::to_string(kDataSize / kMiB), "conv=sparse", "status=none"})
                  .exitCode,
              0);
    return part_;
  }
  std::string Work(const std::string& rest) const { return std::string(kWork) + rest; }

  // Everything outside the stick: the machine's other disks and the download folder.
  std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> seen = qx::test::Snapshot(Host("D/$$QXReNewSystem$$"));
    for (const auto& e : fs::directory_iterator(machine_->Path("disks")))
      if (e.path().extension() == ".img" && e.path() != stick_.image)
        seen["disk " + e.path().filename().string()] = qx::test::Content(e.path());
    return seen;
  }

  // Caps the data partition at what it holds now and `room` more.
  void LeaveRoom(uint64_t room) {
    ULARGE_INTEGER caller{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"F:\\", &caller, &total, &free));
    machine_->Set(
        "faults",
        Json::array({{{"disk", stick_.disk}, {"partition", 2}, {"free", total.QuadPart - free.QuadPart + room}}}));
  }

  static inline std::string templates_;
  std::unique_ptr<qx::test::TempMachine> machine_;
  Stick stick_;
  std::string part_;  // the extracted NTFS data partition, empty until read
  std::map<std::string, std::string> program_;
  std::string image_;
  ResourceMap resources_;
  SelectedSystemInfo system_;
  task_scheduler::Scheduler scheduler_{2};
  std::atomic<int32_t> buildProgress_{0}, copyProgress_{0};
  Hooks hooks_;
  std::map<std::string, int32_t> progressAt_;  // written on the build's thread, read after it
  std::wstring peGuid_;
  uint64_t peStage_ = 0;
  bool peFails_ = false;
};

TEST_F(UDiskBuildTask, AFinishedBuildLaysOutTheDataPartition) {
  struct Case {
    const char* what;
    bool ntfs;
    const char* system;
    const char* arch;
    const char* const* patches;  // null: none on the stick
    bool drivers;
  };
  const Case kCases[] = {
      {"Windows 10 on FAT32", false, "win10", "amdx64", nullptr, true},
      {"Windows 10 on NTFS", true, "win10", "amdx64", nullptr, true},
      {"Windows 7 x64 on FAT32", false, "win7", "amdx64", kX64Patches, true},
      {"Windows 7 x86 on NTFS", true, "win7", "x86", kX86Patches, true},
      {"Windows 7 of another architecture: four failed copies, and on", false, "win7", "arm64", nullptr, true},
      {"no driver folder downloaded", false, "win11", "amdx64", nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    hooks_.Clear();
    progressAt_.clear();
    Make(c.ntfs);
    system_.system_val = c.system;
    system_.mirror.arch = c.arch;
    if (!c.drivers) fs::remove_all(Host("D/$$QXReNewSystem$$/driver"));
    Build();

    std::vector<std::string> expected = {"status 拷贝主程序中"};
    if (std::string(c.system) == "win7") expected.push_back("status 加载系统补丁中");
    for (const char* e : {"status 拷贝网卡驱动中", "status 生成GUID中", "pe", "status 复制系统镜像中", "finish"})
      expected.push_back(e);
    EXPECT_EQ(hooks_.Events(), expected);
    EXPECT_EQ(progressAt_["拷贝网卡驱动中"], 24) << "stage 1 walks to 24 before the next step";
    EXPECT_EQ(peStage_, 2u);
    EXPECT_EQ(buildProgress_.load(), 100);
    EXPECT_EQ(copyProgress_.load(), 100);

    EXPECT_EQ(List(kWork), (std::vector<std::string>{"config/", "driver/", "guid/", "image/", "main/", "upgrades/"}));
    for (const auto& [name, bytes] : program_) EXPECT_EQ(Read(Work("/main/" + name)), bytes) << name;
    EXPECT_EQ(List(Work("/config")), std::vector<std::string>{"config.ini"});
    std::vector<std::string> patches;
    if (c.patches)
      for (int i = 0; i < 4; ++i) {
        patches.push_back(std::string(c.patches[i]) + ".msu");
        EXPECT_EQ(Read(Work("/upgrades/" + patches.back())), std::string("patch ") + c.patches[i]);
      }
    std::sort(patches.begin(), patches.end());
    EXPECT_EQ(List(Work("/upgrades")), patches);
    if (c.drivers) {
      EXPECT_EQ(List(Work("/driver")), std::vector<std::string>{"driver/"});
      EXPECT_EQ(Read(Work("/driver/driver/net/e1000.inf")), "[Version]");
    } else {
      EXPECT_TRUE(List(Work("/driver")).empty());
    }
    EXPECT_EQ(List(Work("/guid")), std::vector<std::string>{qx::utf8::Encode(peGuid_)});
    EXPECT_EQ(peGuid_.size(), 38u);
    EXPECT_EQ(List(Work("/image")), std::vector<std::string>{kMd5 + ".esd"});
    EXPECT_TRUE(Read(Work("/image/" + kMd5 + ".esd")) == image_);
  }
}

// The copy on the stick keeps the settings but neither the user's nor the machine's id.
TEST_F(UDiskBuildTask, TheSettingsOnTheStickLoseTheUserAndMachineIds) {
  Build();
  ASSERT_EQ(hooks_.Last(), "finish");
  wchar_t value[64];
  for (const auto& [key, want] :
       std::map<std::wstring, std::wstring>{{L"userid", L""}, {L"wvmid", L""}, {L"sid", L"007"}}) {
    SCOPED_TRACE(qx::utf8::Encode(key));
    GetPrivateProfileStringW(L"App", key.c_str(), L"absent", value, 64, L"F:\\$$QXReNewSystem$$\\config\\config.ini");
    EXPECT_EQ(std::wstring(value), want);
  }
  GetPrivateProfileStringW(L"App", L"userid", L"absent", value, 64, L"C:\\ProgramData\\QXReNewSystem\\config.ini");
  EXPECT_EQ(std::wstring(value), L"u42") << "the computer's own stay";
}

TEST_F(UDiskBuildTask, ARepeatedBuildReplacesMainGuidAndSettings) {
  Build();
  ASSERT_EQ(hooks_.Last(), "finish");
  const std::wstring first = peGuid_;
  ASSERT_TRUE(CreateDirectoryW(L"F:\\$$QXReNewSystem$$\\main\\old", nullptr));
  HANDLE h =
      CreateFileW(L"F:\\$$QXReNewSystem$$\\main\\stale.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  Put(Host("C/ProgramData/QXReNewSystem/config.ini"), "[App]\r\nsid=008\r\nuserid=u43\r\n");
  Put(Host("C/Tools/QXReNewSystem/QXReNewSystem.exe"), "the new program");

  hooks_.Clear();
  Build();
  EXPECT_EQ(hooks_.Last(), "finish");
  EXPECT_NE(peGuid_, first);
  EXPECT_EQ(List(Work("/guid")), std::vector<std::string>{qx::utf8::Encode(peGuid_)});
  EXPECT_EQ(List(Work("/main")), (std::vector<std::string>{"QXReNewSystem.exe", "skin/", "x64/", "x86/"}));
  EXPECT_EQ(Read(Work("/main/QXReNewSystem.exe")), "the new program");
  wchar_t value[64];
  GetPrivateProfileStringW(L"App", L"sid", L"absent", value, 64, L"F:\\$$QXReNewSystem$$\\config\\config.ini");
  EXPECT_EQ(std::wstring(value), L"008");
  EXPECT_TRUE(Read(Work("/image/" + kMd5 + ".esd")) == image_);
}

// A patch name from the server that climbs out of its folder is a failed copy: nothing is copied
// from outside, and a Windows 7 stick without its patch is no finished stick.
TEST_F(UDiskBuildTask, APatchNameThatLeavesItsFolderIsNotCopiedAndEndsTheBuild) {
  system_.system_val = "win7";
  Put(Host("D/$$QXReNewSystem$$/escape.msu"), "outside");
  UDiskBuildRun run = NewRun();
  run.resources[kX64Patches[0]].file_name = "..\\escape.msu";
  Build(run);
  EXPECT_EQ(hooks_.Events(),
            (std::vector<std::string>{"status 拷贝主程序中", "status 加载系统补丁中", "error 拷贝系统补丁到U盘失败"}));
  EXPECT_EQ(List(kWork), (std::vector<std::string>{"config/", "driver/", "image/", "main/", "upgrades/"}));
  EXPECT_TRUE(List(Work("/upgrades")).empty());
}

// The stick pulled at the first write of the program copy or of the image copy: the page shows the
// missing drive, and nothing outside the stick changed.
TEST_F(UDiskBuildTask, APulledStickEndsInTheMissingViewAndLeavesTheRestAlone) {
  struct Case {
    const char* what;
    bool ntfs;
    const char* pattern;
    bool peReached;
  };
  const Case kCases[] = {
      // Spelt differently each: a rule fires once per process, known by its text.
      {"during the program copy, FAT32", false, "*\\main\\*", false},
      {"during the image copy, FAT32", false, "*.esd", true},
      {"during the image copy, NTFS", true, "*\\IMAGE\\*.ESD", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    hooks_.Clear();
    Make(c.ntfs);
    const auto before = Outside();
    machine_->Set("faults", Json::array({{{"disk", stick_.disk}, {"unplug_on", c.pattern}}}));
    Build();
    const std::vector<std::string> events = hooks_.Events();
    EXPECT_EQ(hooks_.Last(), "missing");
    EXPECT_EQ(std::count(events.begin(), events.end(), "pe"), c.peReached ? 1 : 0);
    for (const std::string& e : events) EXPECT_NE(e.rfind("error", 0), 0u) << e;
    EXPECT_EQ(qx::test::Changes(before, Outside()), "");
  }
}

// The failure table: each way a build fails ends in one view with its reason.
TEST_F(UDiskBuildTask, EachFailureEndsInItsView) {
  struct Case {
    const char* what;
    bool ntfs;
    std::function<void(UDiskBuildTask&, UDiskBuildRun&)> arrange;
    std::string last;           // the last event
    std::string before = "pe";  // the one before it ("" for none)
  };
  // Every copy fails from the nth on, as a stick that cannot be written: the program's four files
  // come first, then the settings, the patches (Windows 7) and the two driver files.
  auto writeFault = [](uint64_t nth) {
    return [nth](UDiskBuildTask& t, UDiskBuildRun&) {
      t.machine_->Set("faults", Json::array({{{"call", "CopyFileW"}, {"nth", nth}, {"error", ERROR_WRITE_FAULT}}}));
    };
  };
  auto win7 = [](UDiskBuildTask& t, UDiskBuildRun& r) {
    r.system.system_val = "win7";
    t.machine_->Set("faults", Json::array({{{"call", "CopyFileW"}, {"nth", 6}, {"error", ERROR_WRITE_FAULT}}}));
  };
  const Case kCases[] = {
      {"a full data partition, FAT32", false, [](UDiskBuildTask& t, UDiskBuildRun&) { t.LeaveRoom(kMiB); },
       "error U盘主数据分区空间不足", "status 复制系统镜像中"},
      {"a full data partition, NTFS", true, [](UDiskBuildTask& t, UDiskBuildRun&) { t.LeaveRoom(kMiB); },
       "error U盘主数据分区空间不足", "status 复制系统镜像中"},
      {"no room for the program, FAT32", false, [](UDiskBuildTask& t, UDiskBuildRun&) { t.LeaveRoom(16384); },
       "error U盘主数据分区空间不足", "status 拷贝主程序中"},
      {"no room for the program, NTFS", true, [](UDiskBuildTask& t, UDiskBuildRun&) { t.LeaveRoom(16384); },
       "error U盘主数据分区空间不足", "status 拷贝主程序中"},
      {"a write fault in the program copy", false, writeFault(1), "error 拷贝主程序到U盘失败", "status 拷贝主程序中"},
      {"a write fault in the settings copy", false, writeFault(5), "error 拷贝配置文件到U盘失败",
       "status 拷贝主程序中"},
      {"a write fault in the patch copy", false, win7, "error 拷贝系统补丁到U盘失败", "status 加载系统补丁中"},
      {"a write fault in the driver copy", false, writeFault(6), "error 拷贝网卡驱动到U盘失败",
       "status 拷贝网卡驱动中"},
      {"the image one byte short of the catalogue's size", false,
       [](UDiskBuildTask&, UDiskBuildRun& r) { ++r.system.mirror.mirror_size; }, "error 拷贝镜像到U盘失败",
       "status 复制系统镜像中"},
      {"the image one byte longer than the catalogue's size", false,
       [](UDiskBuildTask&, UDiskBuildRun& r) { --r.system.mirror.mirror_size; }, "finish", "status 复制系统镜像中"},
      {"no image downloaded", false,
       [](UDiskBuildTask& t, UDiskBuildRun&) { fs::remove(t.Host("D/$$QXReNewSystem$$/image/" + kMd5 + ".esd")); },
       "error 拷贝镜像到U盘失败", "status 复制系统镜像中"},
      {"an image name that is no plain name", false,
       [](UDiskBuildTask&, UDiskBuildRun& r) { r.system.mirror.mirror_suffix = "esd\\..\\..\\x"; },
       "error 拷贝镜像到U盘失败", "status 复制系统镜像中"},
      {"no stick folder can be made", false,
       [](UDiskBuildTask&, UDiskBuildRun& r) { r.stickFolder = L"Q:\\$$QXReNewSystem$$"; }, "error 创建U盘根目录失败！",
       ""},
      {"the PE step ends the build", false, [](UDiskBuildTask& t, UDiskBuildRun&) { t.peFails_ = true; }, "pe",
       "status 生成GUID中"},
      {"an exception in a step", false,
       [](UDiskBuildTask& t, UDiskBuildRun& r) {
         r.showStatus = [&t](const std::wstring& text) {
           if (text == L"拷贝网卡驱动中") throw std::runtime_error("page gone");
           t.hooks_.Add("status " + qx::utf8::Encode(text));
         };
       },
       "error U盘启动盘制作失败！", "status 拷贝主程序中"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    hooks_.Clear();
    peFails_ = false;
    Make(c.ntfs);
    UDiskBuildRun run = NewRun();
    c.arrange(*this, run);
    Build(run);
    EXPECT_EQ(hooks_.Last(), c.last);
    const std::vector<std::string> events = hooks_.Events();
    EXPECT_EQ(events.size() > 1 ? events[events.size() - 2] : "", c.before);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e == "finish" || e.rfind("error", 0) == 0; }),
              c.last == "pe" ? 0 : 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "missing"), 0);
  }
}

// A stop, from wherever the page asks for it, changes nothing more on the page.
TEST_F(UDiskBuildTask, AStopMidBuildIsSilent) {
  struct Case {
    const char* what;
    const char* stopAt;  // the event on which the page stops the build
  };
  const Case kCases[] = {
      {"while the program is copied", "status 拷贝主程序中"},
      {"while the drivers are copied", "status 拷贝网卡驱动中"},
      {"in the PE step", "pe"},
      {"as the image copy begins", "status 复制系统镜像中"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    hooks_.Clear();
    Make(false);
    UDiskBuildRun run = NewRun();
    auto record = [this, &c](const std::string& e) {
      hooks_.Add(e);
      if (e == c.stopAt) scheduler_.StopTask("build");
    };
    run.showStatus = [record](const std::wstring& text) { record("status " + qx::utf8::Encode(text)); };
    run.peStep = [record](UDiskBuildRun&) {
      record("pe");
      return true;
    };
    Build(run);
    EXPECT_EQ(hooks_.Last(), c.stopAt);
    EXPECT_TRUE(List(Work("/image")).empty());
  }
}

// The log brackets each build, also one ended by an exception, and names what failed.
TEST_F(UDiskBuildTask, TheLogBracketsEachBuildAndNamesItsFailures) {
  QXLogInit::CLogMgr::Instance()->SetLogFolder(L"C:\\logs", QXLogInit::kLogId);
  QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
  system_.system_val = "win7";
  system_.mirror.arch = "arm64";
  Build();
  EXPECT_EQ(hooks_.Last(), "finish") << "the stick is still there: on past the patches";
  UDiskBuildRun run = NewRun();
  run.showStatus = [](const std::wstring&) { throw std::runtime_error("page gone"); };
  Build(run);
  QXLogInit::CLogMgr::FlushLogger(QXLogInit::kLogId);
  const std::string log = Slurp(Host("C/logs/QXLog.log"));
  QXLogInit::CLogMgr::Instance()->ReleaseLogger(QXLogInit::kLogId);
  for (const char* line : {"===BEGIN===  U盘重装 开始制作 开始 ===BEGIN===", "拷贝文件： 到  失败",
                           "===END===  U盘重装 开始制作 结束 ===END===", "===BEGIN===  U盘重装 开始制作 开始",
                           "发生未知异常", "===END===  U盘重装 开始制作 结束"}) {
    SCOPED_TRACE(line);
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
  }
  const size_t second = log.rfind("===BEGIN===");
  EXPECT_LT(log.find("===END==="), second);
  EXPECT_LT(second, log.find("发生未知异常"));
  EXPECT_LT(log.find("发生未知异常"), log.rfind("===END==="));
}

TEST(ImageCopyProgressRoutine, SetsTheCopyPercentOnChunksAndCancelsOnAStop) {
  const int32_t kUnset = static_cast<int32_t>(qx::test::kUntouched);
  struct Case {
    const char* what;
    int64_t total, done;
    DWORD reason;
    bool stop;
    int32_t percent;  // the counter afterwards
    DWORD result;
  };
  const Case kCases[] = {
      {"a quarter", 4 * kMiB, kMiB, CALLBACK_CHUNK_FINISHED, false, 25, PROGRESS_CONTINUE},
      {"a third, truncated", 3, 1, CALLBACK_CHUNK_FINISHED, false, 33, PROGRESS_CONTINUE},
      {"all of it", 3, 3, CALLBACK_CHUNK_FINISHED, false, 100, PROGRESS_CONTINUE},
      {"the stream's start leaves the counter", 3, 0, CALLBACK_STREAM_SWITCH, false, kUnset, PROGRESS_CONTINUE},
      {"an empty file is whole", 0, 0, CALLBACK_CHUNK_FINISHED, false, 100, PROGRESS_CONTINUE},
      {"a stop cancels", 4, 2, CALLBACK_CHUNK_FINISHED, true, 50, PROGRESS_CANCEL},
      {"a stop cancels at the start too", 4, 0, CALLBACK_STREAM_SWITCH, true, kUnset, PROGRESS_CANCEL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::atomic<int32_t> copy{static_cast<int32_t>(qx::test::kUntouched)};
    UDiskBuildRun run;
    run.copyProgress = &copy;
    run.context = std::make_shared<task_scheduler::Context>(nullptr);
    run.context->SetState(c.stop ? 1 : 0);
    LARGE_INTEGER total, done;
    total.QuadPart = c.total;
    done.QuadPart = c.done;
    EXPECT_EQ(ImageCopyProgressRoutine(total, done, total, done, 1, c.reason, nullptr, nullptr, &run), c.result);
    EXPECT_EQ(copy.load(), c.percent);
  }
}

}  // namespace
