// The download page in the main window against the maker's server: the pipeline from the work
// tab's switch to the restart page or the error page, checked by md5sum and the server's request
// log; the PE preparation and the boot entry are the tests' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "BLLUserMgr.h"
#include "OnlineRenew/OnlineRenewDownloadHandler.h"
#include "OnlineRenew/OnlineRenewEnvTestHandler.h"
#include "OnlineRenew/OnlineRenewErrorHandler.h"
#include "OnlineRenew/OnlineRenewNetworkDrivers.h"
#include "OnlineRenew/OnlineRenewSelectWorkHandler.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "host_files.h"
#include "main_support.h"
#include "maker_server.h"
#include "md5sum.h"
#include "online_machine.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "test_paths.h"

// The environment test's result as a passed test leaves it.
struct EnvTestProbe {
  static void Pass(OnlineRenewEnvTestHandler& h, const ResourceMap& resources) {
    h.resources_ = resources;
    wcscpy_s(h.workDir_, L"D:\\$$QXReNewSystem$$");
    wcscpy_s(h.peDir_, L"C:\\$$QXReNewSystemPE$$");
    h.workFound_ = true;
  }
};

namespace maintest {
namespace {

using qx::machine::Json;
using P = OnlineRenewDownloadHandler;

constexpr uint64_t kGiB = uint64_t{1} << 30;
const char kWork[] = "drives/D/$$QXReNewSystem$$";

struct Served {
  std::string key;
  std::string name;
  std::string bytes;
  uint64_t size = 0;  // the size the resource list gives, when not that of the bytes
};

class DownloadPage : public qx::test::OnMakerServer<InstalledMainWndTest> {
 protected:
  static void SetUpTestSuite() { server_ = new qx::test::MakerServer("127.0.0.1:0", "", "127.0.0.1:0"); }
  void SetUp() override {
    MainWndTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(qx::test::PrepareOnlineMachine(machine_));
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N"}})");
    server_->put_data("faults.json", "[]");
    std::remove((server_->data_dir() + "/downloadlogs.jsonl").c_str());
    qx::test::InstallProduct(machine_.Root(), server_);
    SetProbe(std::wstring(server_->http_url().begin(), server_->http_url().end()));
    Forget();
    for (const char* sub : {"pe", "image", "main", "config", "driver", "guid", "upgrades", "wifi_backup"})
      std::filesystem::create_directories(machine_.Path(std::string(kWork) + "/" + sub));
    std::filesystem::create_directories(machine_.Path("drives/C/$$QXReNewSystemPE$$/guid"));
    std::filesystem::create_directories(machine_.Path("drives/C/logs"));
    QXLogInit::CLogMgr::Instance()->SetLogFolder(L"C:\\logs", QXLogInit::kLogId);
    QXLogInit::CLogMgr::Instance()->InitLogger(2, L"download.log", QXLogInit::kLogId);
    files_ = {{"boot", "boot.sdi", qx::test::RandomBytes(40000, 1)},
              {"QXWinPE_v2.3_online", "QXWinPE_v2.3.wim", qx::test::RandomBytes(60000, 2)},
              {"DaemonX64_v1.1", "daemon64.zip", qx::test::RandomBytes(30000, 3)}};
    image_ = qx::test::RandomBytes(200000, 9);
  }
  void TearDown() override {
    InstalledMainWndTest::TearDown();
    QXLogInit::CLogMgr::Instance()->ReleaseLogger(QXLogInit::kLogId);
  }

  ResourceMap Resources() const {
    ResourceMap map;
    for (const Served& f : files_) {
      server_->put_file(f.name, f.bytes);
      map[f.key] = {f.key, server_->url() + "/files/" + f.name, f.name, f.size ? f.size : f.bytes.size(),
                    qx::test::Md5sumOf(f.bytes)};
    }
    return map;
  }
  SelectedSystemInfo Image() const {
    server_->put_file("win10.esd", image_);
    SelectedSystemInfo s;
    s.system_val = "win10";
    s.system_name = "Windows 10";
    s.mirror.mirror_name = "专业版";
    s.mirror.arch = "amdx64";
    s.mirror.mirror_md5 = qx::test::Md5sumOf(image_);
    s.mirror.mirror_suffix = "esd";
    s.mirror.mirror_size = static_cast<int64_t>(imageSize_ ? imageSize_ : image_.size());
    s.mirror.mirror_url = server_->url() + "{sp}/files/win10.esd";
    return s;
  }
  std::string ImagePath() const {
    return machine_.Path(std::string(kWork) + "/image/" + qx::test::Md5sumOf(image_) + ".esd");
  }
  std::string ResourcePath(const Served& f) const {
    if (f.key == "DaemonX64_v1.1") return machine_.Path("drives/C/Program Files/QXReNewSystem/bin/x64/" + f.name);
    return machine_.Path(std::string(kWork) + "/pe/" + f.name);
  }

  // The window on the online page with a passed test behind it, then work page 2.
  OnlineRenewDownloadHandler* Start() {
    drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_close")); }});
    CMainDlg* dlg = CMainDlg::CreateMainWindow();
    EXPECT_TRUE(Until([dlg] { return dlg->IsReady(); }));
    drv::ClearSteps();
    OnlineRenewHandler& online = dlg->GetOnlineRenewHandler();
    online.GetSelectWorkHandler()->GetSelectedSystem() = Image();
    EnvTestProbe::Pass(*online.GetEnvTestHandler(), Resources());
    OnlineRenewDownloadHandler* page = online.GetDownloadHandler();
    if (custom_.preparePe) {
      page->SetStages(custom_);
    } else {
      page->SetStages({[this](const P::PeLaunch& l) {
                         ++prepared_;
                         if (l.resources.size() == files_.size()) *l.resultFlag = preparedOk_;
                         return 0;
                       },
                       [](const ResourceMap&, std::vector<std::string>* lines, std::wstring*) {
                         *lines = {"bcdedit /bootsequence {g1}"};
                         return true;
                       }});
    }
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(2);
    return page;
  }
  static int Page() { return Tab(L"tabctrl_page_online_renew_work")->GetCurSel(); }
  static bool Ended() { return Page() == 3 || Page() == 4; }
  static int ErrorKind() {
    OnlineRenewErrorHandler* error = CMainDlg::Instance()->GetOnlineRenewHandler().GetErrorHandler();
    return error->GetCurrentKind();
  }
  // A text of the panel the error page shows.
  static std::wstring ErrorText(const wchar_t* name) {
    SWindow* panel = CMainDlg::Instance()->GetOnlineRenewHandler().GetErrorHandler()->GetCurrentPanel();
    return Text(panel ? panel->FindChildByName(name) : nullptr);
  }
  // The range header ("" for none) of each request for the served file, from the log's entry
  // `from` on.
  static std::vector<std::string> Ranges(const std::string& name, size_t from) {
    std::vector<std::string> out;
    const std::vector<nlohmann::json> log = server_->log();
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i]["target"].get<std::string>().find("/files/" + name) == std::string::npos) continue;
      const nlohmann::json& range = log[i]["range"];
      out.push_back(range.is_string() ? range.get<std::string>() : "");
    }
    return out;
  }
  static size_t DownloadLogs() { return qx::test::JsonLines(server_->data_dir() + "/downloadlogs.jsonl").size(); }
  static void Faults(const Json& rules) { server_->put_data("faults.json", rules.dump()); }
  std::string LogText() {
    QXLogInit::CLogMgr::FlushLogger(QXLogInit::kLogId);
    return hostfs::Get("drives/C/logs/download.log");
  }

  std::vector<Served> files_;
  std::string image_;
  uint64_t imageSize_ = 0;  // the catalogue's size, when not that of the bytes
  std::atomic<int> prepared_{0};
  bool preparedOk_ = true;
  P::Stages custom_;  // in place of the stages above when it has a preparation
};

TEST_F(DownloadPage, AFullRunFetchesEveryFileAndTheImageOnceThenTheRestartPage) {
  const size_t first = server_->log().size();
  OnlineRenewDownloadHandler* page = Start();
  EXPECT_EQ(Tab(L"tabctrl_page_online_renew_status")->GetCurSel(), 2);
  EXPECT_EQ(Text(W(L"text_dst_system")), L"Windows 10 专业版");
  EXPECT_EQ(Text(W(L"text_download_file_count")), L"0");
  std::set<std::pair<int, int>> seen;  // (file count, file percent) between files
  ASSERT_TRUE(Until([&] {
    seen.insert({page->Progress(P::kFileCount).load(), page->Progress(P::kFilePercent).load()});
    return Ended();
  }));
  ASSERT_EQ(Page(), 3) << qx::utf8::Encode(ErrorText(L"text_common_error"));
  for (const Served& f : files_) {
    SCOPED_TRACE(f.key);
    EXPECT_EQ(qx::test::Md5sum(ResourcePath(f)), qx::test::Md5sumOf(f.bytes));
    EXPECT_EQ(Ranges(f.name, first), std::vector<std::string>{""});
  }
  EXPECT_EQ(qx::test::Md5sum(ImagePath()), qx::test::Md5sumOf(image_));
  // Without the SDK the image came over HTTP, from the address without "{sp}".
  EXPECT_EQ(Ranges("win10.esd", first), std::vector<std::string>{""});
  EXPECT_EQ(DownloadLogs(), files_.size() + 1);
  EXPECT_TRUE(seen.count({1, 33}) && seen.count({2, 66}) && seen.count({3, 100}));
  EXPECT_EQ(prepared_.load(), 1);
  EXPECT_EQ(page->GetBcdCommands(), std::vector<std::string>{"bcdedit /bootsequence {g1}"});
  for (auto [index, value] : {std::pair{P::kSystemPercent, 100}, std::pair{P::kFilePercent, 100},
                              std::pair{P::kSystemCount, 1}, std::pair{P::kFileCount, 3}})
    EXPECT_EQ(page->Progress(index).load(), value);
  drv::Advance(100);
  drv::PumpUntilIdle();
  EXPECT_TRUE(W(L"icon_success_download_file")->IsVisible(FALSE));
  EXPECT_TRUE(W(L"icon_success_download_system")->IsVisible(FALSE));
  EXPECT_EQ(Text(W(L"text_download_file_count")), L"3");
  EXPECT_EQ(Text(W(L"text_download_system_percent")), L"100");
  const std::string log = LogText();
  EXPECT_NE(log.find("===BEGIN===  在线重装 资源下载 开始 ===BEGIN==="), std::string::npos);
  EXPECT_NE(log.find("===END===  在线重装 资源下载 结束 ===END==="), std::string::npos);

  // A second run finds everything complete: no request, no download log, the stages run again.
  const size_t requests = server_->log().size(), logs = DownloadLogs();
  Tab(L"tabctrl_page_online_renew_work")->SetCurSel(0);
  Tab(L"tabctrl_page_online_renew_work")->SetCurSel(2);
  ASSERT_TRUE(Until([&] { return Page() == 3 && prepared_.load() == 2; }));
  size_t fileRequests = 0;
  for (size_t i = requests; i < server_->log().size(); ++i)
    fileRequests += server_->log()[i]["target"].get<std::string>().find("/files/") != std::string::npos;
  EXPECT_EQ(fileRequests, 0u);
  EXPECT_EQ(DownloadLogs(), logs);
  EXPECT_NE(LogText().find("已经存在，跳过下载"), std::string::npos);
}

TEST_F(DownloadPage, CutAndCorruptTransfersAreMendedAndTheDaemonIsNeverContinued) {
  struct Row {
    const char* what;
    Json rule;
    const char* file;
    std::vector<std::string> ranges;
  } rows[] = {
      {"a cut resource continues from its size",
       {{"path", "/files/boot.sdi"}, {"cut", 1000}, {"times", 1}},
       "boot.sdi",
       {"", "bytes=1000-"}},
      {"a corrupt resource is fetched whole again",
       {{"path", "/files/boot.sdi"}, {"corrupt", 10}, {"times", 1}},
       "boot.sdi",
       {"", ""}},
      {"a cut daemon starts again from nothing",
       {{"path", "/files/daemon64.zip"}, {"cut", 1000}, {"times", 1}},
       "daemon64.zip",
       {"", ""}},
      {"a cut image continues over HTTP",
       {{"path", "/files/win10.esd"}, {"cut", 5000}, {"times", 1}},
       "win10.esd",
       {"", "bytes=5000-"}},
      {"a corrupt image is fetched again",
       {{"path", "/files/win10.esd"}, {"corrupt", 7}, {"times", 1}},
       "win10.esd",
       {"", ""}},
      {"a 206 to a plain request writes nothing",
       {{"path", "/files/boot.sdi"}, {"status", 206}, {"times", 1}},
       "boot.sdi",
       {"", ""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const Served& f : files_) std::filesystem::remove(ResourcePath(f));
    std::filesystem::remove(ImagePath());
    Faults(Json::array({r.rule}));
    const size_t before = server_->log().size();
    Start();
    ASSERT_TRUE(Until(Ended));
    ASSERT_EQ(Page(), 3) << qx::utf8::Encode(ErrorText(L"text_common_error"));
    EXPECT_EQ(Ranges(r.file, before), r.ranges);
    for (const Served& f : files_) EXPECT_EQ(qx::test::Md5sum(ResourcePath(f)), qx::test::Md5sumOf(f.bytes));
    EXPECT_EQ(qx::test::Md5sum(ImagePath()), qx::test::Md5sumOf(image_));
    delete CMainDlg::Instance();
    drv::PumpUntilIdle();
  }
}

TEST_F(DownloadPage, FailuresEndOnTheirErrorPanel) {
  struct Row {
    const char* what;
    Json faults;
    bool probeUp;
    int kind;
    const wchar_t* text;  // kind 12
    const char* file;     // whose requests are counted
    size_t requests;
    bool fileKept;  // anything of it on disk afterwards
  } rows[] = {
      {"two corrupt transfers", Json::array({{{"path", "/files/boot.sdi"}, {"corrupt", 10}, {"times", 2}}}), true, 12,
       L"必要文件下载失败，请重试", "boot.sdi", 2, true},
      {"a 404 writes nothing", Json::array({{{"path", "/files/boot.sdi"}, {"status", 404}}}), true, 12,
       L"必要文件下载失败，请重试", "boot.sdi", 2, false},
      {"a cut with the network gone", Json::array({{{"path", "/files/boot.sdi"}, {"cut", 1000}}}), false, 11, nullptr,
       "boot.sdi", 1, true},
      {"an image that stays short", Json::array({{{"path", "/files/win10.esd"}, {"cut", 5000}}}), true, 12,
       L"系统镜像下载失败，请重试", "win10.esd", 2, true},
      {"no SDK and the network gone", Json::array(), false, 11, nullptr, "win10.esd", 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const Served& f : files_) std::filesystem::remove(ResourcePath(f));
    std::filesystem::remove(ImagePath());
    Faults(r.faults);
    // The probe goes down with the cut: the resource list is already in hand.
    SetProbe(r.probeUp ? std::wstring(server_->http_url().begin(), server_->http_url().end()) : L"http://127.0.0.1:1/");
    const size_t before = server_->log().size();
    Start();
    ASSERT_TRUE(Until(Ended));
    EXPECT_EQ(Page(), 4);
    EXPECT_EQ(ErrorKind(), r.kind);
    if (r.text) {
      EXPECT_EQ(ErrorText(L"text_common_error"), r.text);
    }
    EXPECT_EQ(Ranges(r.file, before).size(), r.requests);
    const std::string path = std::string(r.file) == "win10.esd" ? ImagePath() : ResourcePath(files_[0]);
    EXPECT_EQ(std::filesystem::exists(path) && std::filesystem::file_size(path) > 0, r.fileKept);
    // The preparation never ran: the failures came before it, or it was joined.
    delete CMainDlg::Instance();
    drv::PumpUntilIdle();
  }
}

TEST_F(DownloadPage, AKeyWithoutAFolderEndsTheRunBeforeAnyRequest) {
  files_.push_back({"QXWinPE_Plus_online", "plus.wim", "plus"});
  const size_t before = server_->log().size();
  Start();
  ASSERT_TRUE(Until(Ended));
  EXPECT_EQ(Page(), 4);
  EXPECT_EQ(ErrorText(L"text_common_error"), L"必要文件下载失败，请重试");
  // "DaemonX64_v1.1" sorts first and was fetched; the extended PE's key has no folder here.
  EXPECT_EQ(Ranges("plus.wim", before).size(), 0u);
  EXPECT_GT(server_->log().size(), before);
  EXPECT_NE(LogText().find("原因=无法定位存放目录"), std::string::npos);
}

TEST_F(DownloadPage, AStalledServerFailsLikeACutAndTheNextAttemptCompletes) {
  WritePrivateProfileStringW(L"Download", L"stall_seconds", L"2", GetServiceIniPath().c_str());
  ServiceSettings::Reset();
  Faults(Json::array({{{"path", "/files/boot.sdi"}, {"delay_ms", 6000}, {"times", 1}}}));
  const size_t before = server_->log().size();
  Start();
  ASSERT_TRUE(Until(Ended));
  EXPECT_EQ(Page(), 3);
  // The stalled request is logged once the server's delay is over.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Ranges("boot.sdi", before).size() < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Ranges("boot.sdi", before).size(), 2u);
  EXPECT_NE(LogText().find("[在线资源] 下载失败：文件=D:\\$$QXReNewSystem$$\\pe\\boot.sdi"), std::string::npos);
  EXPECT_EQ(qx::test::Md5sum(ResourcePath(files_[0])), qx::test::Md5sumOf(files_[0].bytes));
}

TEST_F(DownloadPage, AWriteThatFailsForSpaceEndsOnTheLowSpacePanel) {
  machine_.Set(
      "faults",
      Json::array({{{"path", "D:\\$$QXReNewSystem$$\\pe\\boot.sdi"}, {"write_fails_after", 1000}, {"error", 112}}}));
  Start();
  ASSERT_TRUE(Until(Ended));
  EXPECT_EQ(Page(), 4);
  EXPECT_EQ(ErrorKind(), 12);
  EXPECT_NE(LogText().find("原因=磁盘空间不足(写入失败)"), std::string::npos);
}

TEST_F(DownloadPage, TooLittleRoomAfterACutShowsTheDriveAndTheSpaceNeeded) {
  machine_.Set("drives", {{"C", {{"size", 64 * kGiB}}}, {"D", {{"size", 512 << 20}, {"fs", "NTFS"}}}});
  Faults(Json::array({{{"path", "/files/boot.sdi"}, {"cut", 1000}}}));
  Start();
  ASSERT_TRUE(Until(Ended));
  EXPECT_EQ(Page(), 4);
  EXPECT_EQ(ErrorKind(), 10);
  EXPECT_EQ(ErrorText(L"text_drive"), L"D");
}

// Sizes no drive can hold, of a resource or of the image: the low-space panel with the drive and
// the space needed, the missing bytes and 1 GiB more held at the largest count (a sum that wrapped
// round would be small enough to try again).
TEST_F(DownloadPage, ASizeNoDriveHoldsEndsOnTheLowSpacePanelWithItsFigures) {
  const struct {
    const char* what;
    uint64_t resource, image;  // the sizes the list and the catalogue give; 0: the bytes' own
    const wchar_t* need;
  } rows[] = {
      {"a resource of 2^63 bytes", uint64_t{1} << 63, 0, L"8388608.00TB"},
      {"a resource of 2^64-1 bytes", UINT64_MAX, 0, L"16777216.00TB"},
      {"an image of 2^63 bytes", 0, uint64_t{1} << 63, L"8388608.00TB"},
      {"an image of 2^64-1 bytes", 0, UINT64_MAX, L"16777216.00TB"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // What an earlier row fetched whole is taken as it is (its digest checked), not fetched again.
    std::filesystem::remove(ResourcePath(files_[0]));
    files_[0].size = r.resource;
    imageSize_ = r.image;
    Start();
    ASSERT_TRUE(Until(Ended));
    EXPECT_EQ(Page(), 4);
    EXPECT_EQ(ErrorKind(), 10);
    EXPECT_EQ(ErrorText(L"text_drive"), L"D");
    EXPECT_EQ(ErrorText(L"text_need_space"), r.need);
    delete CMainDlg::Instance();
    drv::PumpUntilIdle();
  }
}

// A write that fails for another reason than a full disk, of a resource no drive can hold: the
// write's own look at the room finds too little (the missing bytes and 1 GiB held at the largest
// count, where a wrapped sum would be small), so the failure is logged once, as lack of space, with
// no error code, and ends on the low-space panel.
TEST_F(DownloadPage, AFailedWriteOfASizeNoDriveHoldsIsLoggedOnceAsLackOfSpace) {
  files_[0].size = UINT64_MAX;
  machine_.Set("faults", Json::array({{{"path", "D:\\$$QXReNewSystem$$\\pe\\boot.sdi"},
                                       {"write_fails_after", 1000},
                                       {"error", ERROR_WRITE_FAULT}}}));
  Start();
  ASSERT_TRUE(Until(Ended));
  EXPECT_EQ(Page(), 4);
  EXPECT_EQ(ErrorKind(), 10);
  EXPECT_EQ(ErrorText(L"text_need_space"), L"16777216.00TB");
  std::vector<std::string> failures;
  std::istringstream lines(LogText());
  for (std::string line; std::getline(lines, line);)
    if (line.find("[在线资源] 下载失败") != std::string::npos) failures.push_back(line);
  ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
  EXPECT_NE(failures[0].find("需求空间=18446744073709551615 bytes 原因=磁盘空间不足"), std::string::npos)
      << failures[0];
}

TEST_F(DownloadPage, APreparationThatFailsLeavesTheCommonTextAndTheBootEntryUnmade) {
  preparedOk_ = false;
  OnlineRenewDownloadHandler* page = Start();
  ASSERT_TRUE(Until(Ended));
  EXPECT_EQ(Page(), 4);
  EXPECT_EQ(ErrorText(L"text_common_error"), L"资源下载失败，请重试！");
  EXPECT_TRUE(page->GetBcdCommands().empty());
}

TEST_F(DownloadPage, TheProgramsOwnStagesPrepareThePeAndAddTheBootEntryBeforeTheRestartPage) {
  // A real PE image to customise, and the PE-side program in the program folder.
  hostfs::Put("tmp/tree/Windows/System32/winpeshl.ini", "[LaunchApps]\r\n");
  const std::string wim = machine_.Path("tmp/pe.wim");
  auto capture = qx::test::RunProgram("/usr/bin/wimlib-imagex", {"capture", machine_.Path("tmp/tree"), wim, "PE"});
  ASSERT_EQ(capture.exitCode, 0) << capture.err;
  files_[1].bytes = hostfs::Get("tmp/pe.wim");
  for (const char* arch : {"x64", "x86"})
    hostfs::Put(std::string("drives/C/Program Files/QXReNewSystem/bin/") + arch + "/QXSysRenewPE.exe", "pe side");
  custom_ = P::DefaultStages();
  OnlineRenewDownloadHandler* page = Start();
  ASSERT_TRUE(Until(Ended));
  ASSERT_EQ(Page(), 3) << qx::utf8::Encode(ErrorText(L"text_common_error"));
  const std::vector<std::string> lines = page->GetBcdCommands();
  ASSERT_EQ(lines.size(), 12u);
  // The machine starts on UEFI: every line addresses the boot manager's store on the ESP.
  const std::regex last(R"(bcdedit /store \\\\\?\\Volume\{[0-9a-f-]+\}\\EFI\\Microsoft\\Boot\\BCD )"
                        R"(/bootsequence \{[0-9A-F-]+\})");
  EXPECT_TRUE(std::regex_match(lines.back(), last)) << lines.back();
  const std::string listing =
      qx::test::RunProgram("/usr/bin/wimlib-imagex",
                           {"dir", machine_.Path("drives/C/$$QXReNewSystemPE$$/QXWinPE_v2.3.wim"), "1"})
          .out;
  EXPECT_NE(listing.find("/Program Files/QXPE/identifier\n"), std::string::npos) << listing;
}

TEST_F(DownloadPage, AFailedImageStopsThePreparationAndWaitsForItsEnd) {
  Faults(Json::array({{{"path", "/files/win10.esd"}, {"status", 404}}}));
  std::atomic<bool> sawStop{false}, ended{false};
  custom_.preparePe = [&](const P::PeLaunch& l) {
    // A preparation that runs until it is told to stop.
    while (l.taskContext->GetState() != 1) Sleep(100);
    sawStop = true;
    Sleep(500);
    ended = true;
    return 0;
  };
  Start();
  ASSERT_TRUE(Until([&] { return Page() == 4 && ended.load(); }));
  EXPECT_TRUE(sawStop.load());
  EXPECT_EQ(ErrorText(L"text_common_error"), L"系统镜像下载失败，请重试");
  // The end line follows the join, which the preparation's return only starts.
  EXPECT_TRUE(
      Until([&] { return LogText().rfind("===END===  在线重装 资源下载 结束 ===END===") != std::string::npos; }));
}

TEST_F(DownloadPage, TenFilesShowThirtyAfterTheThirdAndThirtyFiveHalfWayThroughTheFourth) {
  files_.clear();
  const char* const keys[] = {"QXWinPE_v2.3_online",         "Windows6.1-KB2990941-v3-x64",
                              "Windows6.1-KB2990941-v3-x86", "Windows6.1-KB3087873-v2-x64",
                              "Windows6.1-KB3087873-v2-x86", "boot",
                              "win7-fix-KB4474419-v3-x64",   "win7-fix-KB4474419-v3-x86",
                              "win7-fix-KB4490628-x64",      "win7-fix-KB4490628-x86"};
  unsigned seed = 20;
  for (const char* key : keys) files_.push_back({key, std::string(key) + ".bin", qx::test::RandomBytes(4000, seed++)});
  // The fourth file in key order comes slowly enough to be seen half-way.
  Faults(Json::array({{{"path", "/files/Windows6.1-KB3087873-v2-x64.bin"}, {"slow", 1000}}}));
  OnlineRenewDownloadHandler* page = Start();
  std::set<std::pair<int, int>> seen;
  ASSERT_TRUE(Until([&] {
    seen.insert({page->Progress(P::kFileCount).load(), page->Progress(P::kFilePercent).load()});
    return Ended();
  }));
  EXPECT_EQ(Page(), 3);
  EXPECT_TRUE(seen.count({3, 30}));
  EXPECT_TRUE(seen.count({3, 35}));
}

// With the P2SP module present.
class SdkDownloadPage : public DownloadPage {
 protected:
  void SetUp() override {
    DownloadPage::SetUp();
    machine_.Set("modules", Json::array({{{"name", "WvHotPlug.dll"}, {"missing", true}},
                                         {{"name", "catchhelper.dll"}, {"missing", true}},
                                         {{"name", "node.dll"}, {"missing", true}}}));
  }
};

TEST_F(SdkDownloadPage, TheSdkBringsTheImageOverTheCdnRouteAndHttpIsNotAsked) {
  const size_t before = server_->log().size();
  Start();
  ASSERT_TRUE(Until(Ended));
  ASSERT_EQ(Page(), 3) << qx::utf8::Encode(ErrorText(L"text_common_error"));
  std::vector<std::string> targets;
  const std::vector<nlohmann::json> log = server_->log();
  for (size_t i = before; i < log.size(); ++i)
    if (log[i]["target"].get<std::string>().find("win10.esd") != std::string::npos)
      targets.push_back(log[i]["target"].get<std::string>());
  ASSERT_FALSE(targets.empty());
  for (const std::string& t : targets) EXPECT_EQ(t.rfind("/downs-win-", 0), 0u) << t;
  EXPECT_EQ(qx::test::Md5sum(ImagePath()), qx::test::Md5sumOf(image_));
}

TEST_F(SdkDownloadPage, ARefusedSdkLoginHandsTheImageToHttp) {
  server_->put_data("p2sp-login.json", R"({"code":401,"msg":"refused"})");
  const size_t before = server_->log().size();
  Start();
  ASSERT_TRUE(Until(Ended));
  std::remove((server_->data_dir() + "/p2sp-login.json").c_str());
  ASSERT_EQ(Page(), 3) << qx::utf8::Encode(ErrorText(L"text_common_error"));
  EXPECT_EQ(Ranges("win10.esd", before), std::vector<std::string>{""});
  EXPECT_EQ(qx::test::Md5sum(ImagePath()), qx::test::Md5sumOf(image_));
}

TEST_F(SdkDownloadPage, AnUnreadableTaskStateStopsTheSdkTaskAndHttpBringsTheVerifiedImage) {
  // The SDK's transfer is slow enough to be running still when its passes give up.
  Faults(Json::array({{{"path", "/downs-win-ph9dhk/files/win10.esd"}, {"slow", 5000}}}));
  machine_.Set("faults", Json::array({{{"call", "xl_dl_get_task_state"}, {"error", 1}}}));
  const size_t before = server_->log().size();
  Start();
  ASSERT_TRUE(Until(Ended));
  ASSERT_EQ(Page(), 3) << qx::utf8::Encode(ErrorText(L"text_common_error"));
  std::vector<std::string> plain;  // the range of each request on the route without "{sp}"
  const std::vector<nlohmann::json> log = server_->log();
  for (size_t i = before; i < log.size(); ++i)
    if (log[i]["target"] == "/files/win10.esd")
      plain.push_back(log[i]["range"].is_string() ? log[i]["range"].get<std::string>() : "");
  EXPECT_EQ(plain, std::vector<std::string>{""});
  EXPECT_EQ(qx::test::Md5sum(ImagePath()), qx::test::Md5sumOf(image_));
  // Nothing of the SDK's is kept beside the image, and its task was told to stop.
  std::set<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(machine_.Path(std::string(kWork) + "/image")))
    kept.insert(e.path().filename().string());
  EXPECT_EQ(kept, std::set<std::string>{qx::test::Md5sumOf(image_) + ".esd"});
  std::vector<std::string> calls;
  for (const auto& line : hostfs::JsonLines("out/vendor.jsonl")) calls.push_back(line.at("call"));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "xl_dl_stop_task"), calls.end());
}

TEST_F(DownloadPage, NetworkDriversTakeTheFirstVerifiedPackageOfEachAdapter) {
  const std::string good1 = qx::test::RandomBytes(3000, 41), good2 = qx::test::RandomBytes(3000, 42);
  const std::string later = qx::test::RandomBytes(3000, 43), usb = qx::test::RandomBytes(3000, 44);
  const std::string md5Good1 = qx::test::Md5sumOf(good1), md5Usb = qx::test::Md5sumOf(usb);
  for (auto [name, bytes] :
       {std::pair{"nomd5.zip", good2}, std::pair{"wrong.zip", later}, std::pair{"good1.zip", good1},
        std::pair{"later.zip", later}, std::pair{"short.zip", good2}, std::pair{"usb.zip", usb}})
    server_->put_file("drivers/" + std::string(name), bytes);
  auto row = [](const std::string& file, const std::string& md5) {
    return Json{{"device_id", "x"},     {"url", "{base}/files/drivers/" + file},
                {"md5", md5},           {"size", 3000},
                {"name", file},         {"version", "1"},
                {"date", "2024-01-01"}, {"manufacturer", "QX"},
                {"class", "Net"}};
  };
  const std::string wrongMd5 = qx::test::Md5sumOf("something else");
  Json drivers = {
      {"PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043",
       Json::array({row("nomd5.zip", ""), row("wrong.zip", wrongMd5), row("good1.zip", md5Good1),
                    row("later.zip", qx::test::Md5sumOf(later))})},
      {"PCI\\VEN_8086&DEV_15B8", Json::array({row("short.zip", qx::test::Md5sumOf(good2))})},
      {"USB\\VID_0BDA&PID_8153", Json::array({row("usb.zip", md5Usb)})},
  };
  server_->put_data("drivers.json", drivers.dump());
  machine_.Set("devices", Json::array({{{"instance_id", "PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00\\3&1&0&00C8"},
                                        {"class", "Net"},
                                        {"friendly_name", "Intel I219-V"},
                                        {"hardware_ids", {"PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00"}}},
                                       {{"instance_id", "USB\\VID_0BDA&PID_8153\\0001"},
                                        {"class", "Net"},
                                        {"hardware_ids", {"USB\\VID_0BDA&PID_8153"}}}}));
  drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_close")); }});
  CMainDlg* dlg = CMainDlg::CreateMainWindow();
  ASSERT_TRUE(Until([dlg] { return dlg->IsReady(); }));
  drv::ClearSteps();
  hostfs::Put(std::string(kWork) + "/driver/Network/stale.zip", "old");
  const size_t before = server_->log().size();
  EXPECT_TRUE(DownloadNetworkDrivers(L"D:\\$$QXReNewSystem$$\\driver", Image(), nullptr));
  std::set<std::string> saved;
  for (const auto& e : std::filesystem::directory_iterator(machine_.Path(std::string(kWork) + "/driver/Network")))
    saved.insert(e.path().filename().string());
  EXPECT_EQ(saved, (std::set<std::string>{md5Good1 + ".zip", md5Usb + ".zip"}));
  EXPECT_EQ(qx::test::Md5sum(machine_.Path(std::string(kWork) + "/driver/Network/" + md5Good1 + ".zip")), md5Good1);
  std::vector<std::string> fetched;
  const std::vector<nlohmann::json> log = server_->log();
  for (size_t i = before; i < log.size(); ++i) {
    const std::string t = log[i]["target"].get<std::string>();
    if (t.rfind("/files/drivers/", 0) == 0) fetched.push_back(t.substr(15));
  }
  // The md5-less row is skipped, the mismatch fetched and dropped, the rest never asked for.
  EXPECT_EQ(fetched, (std::vector<std::string>{"wrong.zip", "good1.zip", "usb.zip"}));
  EXPECT_NE(LogText().find("Skipped: no usable md5"), std::string::npos);
}

}  // namespace
}  // namespace maintest
