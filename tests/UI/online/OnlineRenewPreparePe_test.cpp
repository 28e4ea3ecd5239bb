#include "OnlineRenew/OnlineRenewPreparePe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "TaskScheduler.h"
#include "host_files.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "pe_image.h"
#include "qx/environment.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "test_paths.h"
#include "wim_mount.h"

namespace {

namespace fs = std::filesystem;

const char* const kAdded[] = {"/Program Files/QXPE/identifier", "/Program Files/QXPE/QXSysRenewPE.exe",
                              "/Windows/Web/Wallpaper/Windows/img0.jpg", "/Windows/Web/Wallpaper/Windows/img1.jpg"};
const char kWork[] = "drives/D/$$QXReNewSystem$$";
const char kPeDir[] = "drives/C/$$QXReNewSystemPE$$";

// A machine with the program folder D:\QX (its x64 and x86 PE-side programs, 7z.exe when asked),
// the downloaded PE files in the work folder and the product's settings.
class PeMachine {
 public:
  explicit PeMachine(bool sevenZip)
      : machine_(qx::machine::Json::parse(
            R"({"mounts": [], "program_folder": "D:\\QX", "drives": {"D": {"size": 1073741824}}})")) {
    std::string error;
    EXPECT_TRUE(
        qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", qx::environment::SystemDirectory(), {}, &error))
        << error;
    if (sevenZip) {
      EXPECT_TRUE(qx::toolsinstall::Install(qx::test::BinDir() + "/qxtools", L"D:\\QX", {"7z"}, &error)) << error;
    }
    hostfs::Put("drives/D/QX/x64/QXSysRenewPE.exe", "pe side x64");
    hostfs::Put("drives/D/QX/x86/QXSysRenewPE.exe", "pe side x86");
    hostfs::Put("drives/C/ProgramData/QXReNewSystem/config.ini", "[App]\r\nsid=207\r\n");
    hostfs::Put("drives/C/ProgramData/QXReNewSystem/appset.ini", "[Set]\r\na=1\r\n");
    hostfs::Put("tmp/tree/Windows/System32/winpeshl.ini", "[LaunchApps]\r\n");
    fs::create_directories(hostfs::Path(std::string(kWork) + "/pe"));
    fs::create_directories(hostfs::Path(kPeDir));
    auto r = qx::test::RunProgram(
        "/usr/bin/wimlib-imagex",
        {"capture", hostfs::Path("tmp/tree"), hostfs::Path(std::string(kWork) + "/pe/QXWinPE_v2.3.wim"), "PE"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    hostfs::Put(std::string(kWork) + "/pe/boot.sdi", "ramdisk setup");
    HKEY key;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    DWORD off = 0;
    RegSetValueExW(key, L"EnablePePlus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
    RegCloseKey(key);
  }

  PreparePeContext Context() {
    const std::wstring work = L"D:\\$$QXReNewSystem$$", pe = L"C:\\$$QXReNewSystemPE$$";
    PreparePeContext c;
    c.resultFlag = flag;
    c.mainDir = work + L"\\main";
    c.taskContext = task;
    c.configDir = work + L"\\config";
    c.driverDir = work + L"\\driver";
    c.selectedSystem = qx::test::PeTestImage();
    c.guidDir = work + L"\\guid";
    c.peGuidDir = pe + L"\\guid";
    c.peStageDir = work + L"\\pe";
    c.resources["boot"] = {"boot", "", "boot.sdi", 13, ""};
    c.resources["QXWinPE_v2.3_online"] = {"QXWinPE_v2.3_online", "", "QXWinPE_v2.3.wim", 1, ""};
    c.resources["driver"] = {"driver", "", "d.zip", 1, ""};
    c.peDir = pe;
    c.showError = [this](const std::wstring& text) { shown.push_back(text); };
    c.filesDone = [this](int files) { filesDone = files; };
    return c;
  }

  std::string Listing() const {
    return qx::test::RunProgram("/usr/bin/wimlib-imagex",
                                {"dir", hostfs::Path(std::string(kPeDir) + "/QXWinPE_v2.3.wim"), "1"})
        .out;
  }
  // The names in a guid folder.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(hostfs::Path(folder))) names.push_back(e.path().filename().string());
    return names;
  }
  void Fault(const qx::machine::Json& rule) { machine_.Set("faults", qx::machine::Json::array({rule})); }
  void Set(const std::string& key, const qx::machine::Json& value) { machine_.Set(key, value); }

  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<task_scheduler::Context> task =
      std::make_shared<task_scheduler::Context>(std::make_shared<task_scheduler::TopTask>());
  std::vector<std::wstring> shown;
  int filesDone = -1;

 private:
  qx::test::TempMachine machine_;
};

// What both ways put into the copied image, with the run configuration read back from it: the
// PE-side program of the image's architecture (ArchType 2 takes the x64 one, any other the x86 one).
void ExpectPreparedImage(PeMachine& m, int archType = 2, const char* peSide = "pe side x64") {
  EXPECT_TRUE(m.flag->load());
  EXPECT_TRUE(m.shown.empty());
  EXPECT_EQ(m.filesDone, 3);
  const std::string listing = m.Listing();
  for (const char* path : kAdded) EXPECT_NE(listing.find(std::string(path) + "\n"), std::string::npos) << path;
  EXPECT_NE(listing.find("/Windows/System32/winpeshl.ini\n"), std::string::npos) << listing;
  EXPECT_FALSE(qx::test::WimMountRecorded());
  EXPECT_EQ(hostfs::Get(std::string(kPeDir) + "/boot.sdi"), "ramdisk setup");
  // The work folder's copies for the PE side.
  EXPECT_EQ(hostfs::Get(std::string(kWork) + "/main/x64/QXSysRenewPE.exe"), "pe side x64");
  EXPECT_NE(hostfs::Get(std::string(kWork) + "/config/config.ini").find("sid=207"), std::string::npos);

  const std::string out = hostfs::Path("tmp/out");
  auto x = qx::test::RunProgram("/usr/bin/wimlib-imagex",
                                {"extract", hostfs::Path(std::string(kPeDir) + "/QXWinPE_v2.3.wim"), "1",
                                 "/Program Files/QXPE", "--dest-dir=" + out});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(hostfs::Get("tmp/out/QXPE/QXSysRenewPE.exe"), peSide);
  auto decoded = qx::test::RunProgram("/usr/bin/base64", {"-d", out + "/QXPE/identifier"});
  ASSERT_EQ(decoded.exitCode, 0);
  auto doc = nlohmann::json::parse(decoded.out);
  // One G names both GUID files and the configuration.
  const auto work = PeMachine::Names(std::string(kWork) + "/guid"),
             pe = PeMachine::Names(std::string(kPeDir) + "/guid");
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(pe, work);
  EXPECT_EQ(doc["Guid"], work[0]);
  EXPECT_TRUE(
      std::regex_match(work[0], std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")));
  EXPECT_EQ(doc["ArchType"], archType);
  EXPECT_EQ(doc["ImageIndex"], 4);
  EXPECT_EQ(doc["SystemFileType"], 2);
  EXPECT_EQ(doc["InstallSystemType"], 2);
  EXPECT_EQ(doc["WinPERunType"], 1);
  EXPECT_EQ(doc["ImagePath"], "0123456789abcdef0123456789abcdef.esd");
  EXPECT_EQ(doc["ProductSellID"], "207");
  EXPECT_EQ(doc["VersionDisplayName"], "Windows 10 专业版");
}

TEST(PreparePe, SevenZipAddsThePeFilesToTheCopiedImage) {
  PeMachine m(true);
  PreparePe(m.Context());
  ExpectPreparedImage(m);
}

TEST(PreparePe, WithoutSevenZipDismMountsAndCommits) {
  PeMachine m(false);
  PreparePe(m.Context());
  ExpectPreparedImage(m);
}

TEST(PreparePe, ThePeSideProgramIsTheOneOfTheImagesArchitecture) {
  const struct {
    const char* arch;
    int archType;
    const char* peSide;
  } rows[] = {{"amdx64", 2, "pe side x64"}, {"x86", 1, "pe side x86"}, {"arm64", 0, "pe side x86"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.arch);
    PeMachine m(true);
    PreparePeContext context = m.Context();
    context.selectedSystem.mirror.arch = r.arch;
    PreparePe(context);
    ExpectPreparedImage(m, r.archType, r.peSide);
  }
}

TEST(PreparePe, EachFailureEndsItWithItsMessageAndUnmounts) {
  const struct {
    const char* what;
    bool sevenZip;
    std::function<void(PeMachine&, PreparePeContext&)> arrange;
    const wchar_t* message;
  } cases[] = {
      {"no PE-side program", false,
       [](PeMachine&, PreparePeContext&) { fs::remove(hostfs::Path("drives/D/QX/x64/QXSysRenewPE.exe")); },
       L"复制PE程序失败！"},
      {"the mount refused", false,
       [](PeMachine& m, PreparePeContext&) {
         m.Fault({{"tool", "dism"}, {"args", "/mount-image"}, {"exit", 5}});
       },
       L"修改PE内部数据失败！"},
      {"the commit refused", false,
       [](PeMachine& m, PreparePeContext&) {
         m.Fault({{"tool", "dism"}, {"args", "/commit"}, {"exit", 5}});
       },
       L"修改PE内部数据失败！"},
      {"7-Zip's error", true,
       [](PeMachine& m, PreparePeContext&) {
         m.Fault({{"tool", "7z"}, {"exit", 2}});
       },
       L"修改PE内部数据失败！"},
      {"7-Zip cannot start", true,
       [](PeMachine& m, PreparePeContext&) {
         m.Fault({{"tool", "7z"}, {"nostart", true}, {"error", 5}});
       },
       L"修改PE内部数据失败！"},
      {"no work GUID folder", false,
       [](PeMachine&, PreparePeContext& c) { c.guidDir = L"D:\\$$QXReNewSystem$$\\missing\\guid"; },
       L"创建工作目录GUID文件失败！"},
      {"no PE image downloaded", false,
       [](PeMachine&, PreparePeContext&) { fs::remove(hostfs::Path(std::string(kWork) + "/pe/QXWinPE_v2.3.wim")); },
       L"复制PE镜像到系统分区失败！"},
      {"no boot entry in the list", false, [](PeMachine&, PreparePeContext& c) { c.resources.erase("boot"); },
       L"资源下载失败，请重试！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeMachine m(c.sevenZip);
    PreparePeContext context = m.Context();
    c.arrange(m, context);
    PreparePe(context);
    EXPECT_FALSE(m.flag->load());
    EXPECT_EQ(m.shown, std::vector<std::wstring>{c.message});
    EXPECT_FALSE(qx::test::WimMountRecorded());
    EXPECT_EQ(m.filesDone, -1);
  }
}

TEST(PreparePe, AStopBetweenStepsIsSilent) {
  PeMachine m(false);
  PreparePeContext context = m.Context();
  context.networkDrivers = [&m] {
    m.task->SetState(1);
    return true;
  };
  PreparePe(context);
  EXPECT_FALSE(m.flag->load());
  EXPECT_TRUE(m.shown.empty());
  EXPECT_FALSE(fs::exists(hostfs::Path(std::string(kPeDir) + "/guid")));
  EXPECT_FALSE(fs::exists(hostfs::Path(std::string(kPeDir) + "/QXWinPE_v2.3.wim")));
}

// The task whose stop is asked for once the image is mounted, by the wait of a call rule (this
// test's in place of the clock's).
std::shared_ptr<task_scheduler::Context> g_stopOnceMounted;
void StopOnceMounted(uint32_t) {
  if (g_stopOnceMounted && qx::test::WimMountRecorded()) g_stopOnceMounted->SetState(1);
}

// A stop asked for once the image is mounted (as the task makes the first folder in it) is seen at
// the next stop point: the task ends silently, and the image is unmounted all the same.
TEST(PreparePe, AStopPastTheMountLeavesTheImageUnmounted) {
  PeMachine m(false);
  g_stopOnceMounted = m.task;
  qx::faults::SetDelayClock(StopOnceMounted);
  struct Restore {
    ~Restore() {
      qx::faults::SetDelayClock(qx::clock::SleepMs);
      g_stopOnceMounted.reset();
    }
  } restore;
  qx::faults::Add({{"call", "CreateDirectoryW"}, {"delay_ms", 1}});
  PreparePe(m.Context());
  EXPECT_EQ(m.task->GetState(), 1) << (m.shown.empty() ? "" : qx::utf8::Encode(m.shown[0]));
  EXPECT_FALSE(m.flag->load());
  EXPECT_TRUE(m.shown.empty());
  EXPECT_EQ(m.filesDone, -1);
  EXPECT_FALSE(qx::test::WimMountRecorded());
  // It had been mounted, and the unmount came after it.
  std::vector<std::string> dism;
  for (const auto& line : hostfs::JsonLines("out/tools.jsonl"))
    if (line.value("tool", "") == "dism") {
      const std::string args = line.value("args", "");
      dism.push_back(args.substr(0, args.find(' ')));
    }
  EXPECT_EQ(dism, (std::vector<std::string>{"/mount-image", "/unmount-image"}));
}

TEST(PreparePe, EntriesOfAnEarlierRunGoBeforeThePeFilesChange) {
  PeMachine m(true);
  const std::string before = hostfs::Get("bcd/BCD");
  std::vector<std::string> lines;
  std::wstring error;
  ASSERT_TRUE(AddRamdiskBootEntry(m.Context().resources, {}, &lines, &error));
  ASSERT_NE(hostfs::Get("bcd/BCD"), before);
  PreparePe(m.Context());
  EXPECT_TRUE(m.flag->load());
  EXPECT_EQ(hostfs::Get("bcd/BCD"), before);
}

}  // namespace
