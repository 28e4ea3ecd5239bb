// The USB build page in the main window on the manual clock, with a build body of the test's own:
// what a build is given, the progress timer's sum, the four views as the build's hooks show them,
// the end views' buttons, the drive check, and a close while the build still sends to the page.
#include "UDiskRenew/UDiskRenewStartRenewHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "UDiskRenew/UDiskRenewHandler.h"
#include "host_files.h"
#include "main_support.h"
#include "maker_server.h"
#include "qx/disks.h"
#include "qx/utf8.h"
#include "uikit/STextLoadAnimateControl.h"
#include "test_paths.h"
#include "vendor_modules.h"

namespace maintest {
namespace {

using qx::machine::Json;

const char* const kViews[] = {"wnd_udisk_install", "wnd_udisk_missing_error", "wnd_udisk_error", "wnd_udisk_finish"};

SelectedSystemInfo Win10() {
  SelectedSystemInfo s;
  s.system_val = "win10";
  s.system_name = "Windows 10";
  s.mirror.mirror_val = "win10_pro_x64";
  s.mirror.mirror_name = "专业版";
  s.mirror.arch = "amdx64";
  s.mirror.version = "22H2";
  return s;
}

class UDiskBuildPageTest : public qx::test::OnMakerServer<InstalledMainWndTest> {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    machine_.Set("modules", qx::test::MissingVendorModules());
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N","ReportSwitch":"1"}})");
    server_->put_data("faults.json", "[]");
    std::remove((server_->data_dir() + "/stats.jsonl").c_str());
    qx::test::InstallProduct(machine_.Root(), server_);
    Forget();
  }
  // The build page's widgets come first (other pages have widgets of the same names).
  static SWindow* W(const wchar_t* name) {
    SWindow* page = drv::Find(L"page_udisk_renew_start_renew");
    SWindow* w = page ? page->FindChildByName(name) : nullptr;
    return w ? w : drv::Find(name);
  }
  static SWindow* InView(const char* view, const wchar_t* name) {
    SWindow* v = W(qx::utf8::Decode(view).c_str());
    return v ? v->FindChildByName(name) : nullptr;
  }
  // The window on the USB page with a system chosen; every build runs `body`.
  CMainDlg* Open(std::function<int32_t(UDiskBuildRun&)> body) {
    drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_close")); }});
    CMainDlg* dlg = CMainDlg::CreateMainWindow();
    EXPECT_TRUE(Until([dlg] { return dlg->IsReady(); }));
    drv::ClearSteps();
    EXPECT_TRUE(drv::Click(L"btn_navigation_udisk_renew"));
    drv::PumpUntilIdle();
    dlg->GetUDiskRenewHandler().GetSelectWorkHandler()->ApplyDefaultSystem(Win10());
    Page(dlg)->buildBody = std::move(body);
    return dlg;
  }
  // The window whose builds each run the act that Build hands them.
  CMainDlg* OpenScripted() {
    return Open([this](UDiskBuildRun& run) {
      act_(run);
      ++done_;
      return 0;
    });
  }
  // The work tab arrives at the page and its build runs `act`; true once the build has returned.
  bool Build(std::function<void(UDiskBuildRun&)> act) {
    act_ = std::move(act);
    const int before = done_.load();
    Enter();
    return Until([&] { return done_.load() == before + 1; });
  }
  static UDiskRenewStartRenewHandler* Page(CMainDlg* dlg) { return dlg->GetUDiskRenewHandler().GetStartRenewHandler(); }
  static STabCtrl* WorkTab() { return Tab(L"tabctrl_page_udisk_renew_work"); }
  // The work tab arrives at the build page (again).
  static void Enter() {
    WorkTab()->SetCurSel(0);
    EXPECT_TRUE(WorkTab()->SetCurSel(2));
  }
  static std::string ShownViews() {
    std::string shown;
    for (const char* view : kViews)
      if (W(qx::utf8::Decode(view).c_str())->IsVisible(TRUE)) shown += std::string(shown.empty() ? "" : " ") + view;
    return shown;
  }
  static std::vector<nlohmann::json> ProcessStats() {
    Forget();  // the sender posts what it holds
    std::vector<nlohmann::json> out;
    for (const auto& e : qx::test::JsonLines(server_->data_dir() + "/stats.jsonl"))
      if (e["content"].value("type", "") == "process") out.push_back(e["content"]["ext_data"]);
    return out;
  }

  std::function<void(UDiskBuildRun&)> act_;
  std::atomic<int> done_{0};
};

TEST_F(UDiskBuildPageTest, EachArrivalStartsABuildWithItsOwnCopiesAndTheInstallView) {
  std::atomic<int> builds{0};
  UDiskBuildRun seen;
  CMainDlg* dlg = Open([&](UDiskBuildRun& run) {
    seen.system = run.system;
    seen.stickFolder = run.stickFolder;
    seen.peRoot = run.peRoot;
    seen.downloadFolder = run.downloadFolder;
    seen.appDir = run.appDir;
    seen.scheduler = run.scheduler;
    seen.buildProgress = run.buildProgress;
    seen.copyProgress = run.copyProgress;
    seen.context = run.context;
    ++builds;
    return 0;
  });
  UDiskRenewStartRenewHandler* page = Page(dlg);
  EXPECT_EQ(page->GetViewState(), UDiskRenewStartRenewHandler::kMissingDevice) << "no build yet: an ended view";
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    page->buildProgress = 70;
    page->copyProgress = 30;
    Enter();
    EXPECT_EQ(page->GetViewState(), UDiskRenewStartRenewHandler::kInstall);
    EXPECT_EQ(ShownViews(), "wnd_udisk_install");
    EXPECT_EQ(Tab(L"tabctrl_page_udisk_renew_status")->GetCurSel(), 2);
    ASSERT_TRUE(Until([&] { return builds.load() == n; }));
    EXPECT_EQ(page->buildProgress.load(), 0);
    EXPECT_EQ(page->copyProgress.load(), 0);
  }
  UDiskRenewDownloadHandler* download = dlg->GetUDiskRenewHandler().GetDownloadHandler();
  EXPECT_EQ(seen.system.system_val, "win10");
  EXPECT_EQ(seen.stickFolder, download->GetStickWorkFolder());
  EXPECT_EQ(seen.peRoot, download->GetPeRoot());
  EXPECT_EQ(seen.downloadFolder, download->GetDownloadFolder());
  EXPECT_FALSE(seen.appDir.empty());
  EXPECT_NE(seen.scheduler, nullptr);
  EXPECT_EQ(seen.buildProgress, &page->buildProgress);
  EXPECT_EQ(seen.copyProgress, &page->copyProgress);
  ASSERT_NE(seen.context, nullptr);
  EXPECT_EQ(seen.context->GetState(), 0);
}

TEST_F(UDiskBuildPageTest, TheTimerShowsHalfOfEachCounterAndStopsAtExactlyAHundred) {
  CMainDlg* dlg = Open([](UDiskBuildRun&) { return 0; });
  UDiskRenewStartRenewHandler* page = Page(dlg);
  struct Case {
    int32_t build, copy;
    const wchar_t* shown;
    bool stops;
  } cases[] = {{100, 99, L"99", false}, {99, 100, L"99", false}, {51, 51, L"50", false},
               {24, 0, L"12", false},   {1, 1, L"0", false},     {100, 100, L"100", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::utf8::Encode(c.shown));
    Enter();
    page->buildProgress = c.build;
    page->copyProgress = c.copy;
    drv::Advance(100);
    EXPECT_EQ(Text(W(L"text_install_progress")), c.shown);
    // A stopped timer leaves the text where it stood.
    page->buildProgress = 0;
    page->copyProgress = 0;
    drv::Advance(100);
    EXPECT_EQ(Text(W(L"text_install_progress")), c.stops ? c.shown : L"0");
  }
  // Another timer leaves the page as it is and goes on to the later handlers.
  W(L"text_install_progress")->SetWindowText(L"7");
  page->buildProgress = 40;
  LRESULT r = 77;
  EXPECT_FALSE(page->ProcessWindowMessage(dlg->m_hWnd, WM_TIMER, 59, 0, r));
  EXPECT_EQ(Text(W(L"text_install_progress")), L"7");
  EXPECT_FALSE(page->ProcessWindowMessage(dlg->m_hWnd, WM_TIMER, 61, 0, r)) << "61 goes on too";
  EXPECT_EQ(Text(W(L"text_install_progress")), L"20");
}

TEST_F(UDiskBuildPageTest, TheBuildsHooksShowItsStatusAndEachEndView) {
  CMainDlg* dlg = OpenScripted();
  UDiskRenewStartRenewHandler* page = Page(dlg);
  struct Case {
    const char* what;
    std::function<void(UDiskBuildRun&)> act;
    int state;
    const char* view;
    const wchar_t* reason;
  } cases[] = {
      {"status", [](UDiskBuildRun& r) { r.showStatus(L"拷贝主程序中"); }, 0, "wnd_udisk_install", nullptr},
      {"error", [](UDiskBuildRun& r) { r.showError(L"拷贝镜像到U盘失败"); }, 3, "wnd_udisk_error",
       L"拷贝镜像到U盘失败"},
      {"missing", [](UDiskBuildRun& r) { r.showMissing(); }, 1, "wnd_udisk_missing_error", L"检测不到U盘设备"},
      {"finish", [](UDiskBuildRun& r) { r.showFinish(); }, 4, "wnd_udisk_finish", nullptr},
      {"error, then a status the error view has no place for",
       [](UDiskBuildRun& r) {
         r.showError(L"U盘主数据分区空间不足");
         r.showStatus(L"生成GUID中");
       },
       3, "wnd_udisk_error", L"U盘主数据分区空间不足"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Build(c.act));
    EXPECT_EQ(page->GetViewState(), c.state);
    EXPECT_EQ(ShownViews(), c.view);
    auto* spinner = sobj_cast<STextLoadAnimateControl>(W(L"textanimate_udisk_install"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->IsRunning() != FALSE, c.state == 0) << "it turns only in the install view";
    if (c.reason) {
      EXPECT_EQ(Text(InView(c.view, L"text_error_reason")), c.reason);
    }
  }
  EXPECT_EQ(Text(InView("wnd_udisk_install", L"text_install_status")), L"拷贝主程序中");
  EXPECT_EQ(InView("wnd_udisk_missing_error", L"btn_help"), nullptr);
  // The error page of the USB page, with the exception's text; the build page stays as it was.
  ASSERT_TRUE(Build([](UDiskBuildRun& r) { r.showErrorPage(L"挂载PE镜像失败"); }));
  EXPECT_EQ(dlg->GetUDiskRenewHandler().GetCurrentPage(), 3);
  EXPECT_EQ(Text(drv::Find(L"page_udisk_renew_error")->FindChildByName(L"text_common_error")), L"挂载PE镜像失败");
  EXPECT_EQ(page->GetViewState(), UDiskRenewStartRenewHandler::kInstall);
  // The finish view sent one record naming the system.
  delete CMainDlg::Instance();
  drv::PumpUntilIdle();
  std::vector<nlohmann::json> stats;
  for (int i = 0; i < 500 && stats.empty(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    stats = ProcessStats();
  EXPECT_EQ(stats, (std::vector<nlohmann::json>{{{"event_type", "parameter"},
                                                 {"condition_result", "1"},
                                                 {"condition_cause", ""},
                                                 {"system", "win10 22H2 x64"}}}));
}

// The finish view's record names the image's architecture: x64, x86, or UnKnown for any other.
TEST_F(UDiskBuildPageTest, TheFinishRecordNamesTheImagesArchitecture) {
  CMainDlg* dlg = OpenScripted();
  struct Row {
    const char* arch;
    const char* system;
  } rows[] = {{"amdx64", "win10 22H2 x64"}, {"x86", "win10 22H2 x86"}, {"arm64", "win10 22H2 UnKnown"}};
  std::vector<nlohmann::json> expected;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.arch);
    SelectedSystemInfo system = Win10();
    system.mirror.arch = r.arch;
    dlg->GetUDiskRenewHandler().GetSelectWorkHandler()->ApplyDefaultSystem(system);
    ASSERT_TRUE(Build([](UDiskBuildRun& run) { run.showFinish(); }));
    expected.push_back(
        {{"event_type", "parameter"}, {"condition_result", "1"}, {"condition_cause", ""}, {"system", r.system}});
  }
  delete CMainDlg::Instance();
  drv::PumpUntilIdle();
  std::vector<nlohmann::json> stats;
  for (int i = 0; i < 500 && stats.size() < expected.size();
       ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    stats = ProcessStats();
  EXPECT_EQ(stats, expected);
}

// The busy hint of a click on the online page while the build runs asks the user to wait for the
// build: it goes, as if answered, when the build ends on any of its end views, and the page stays.
// Nothing answers the hint here unless it outlives the build.
TEST_F(UDiskBuildPageTest, ABusyHintOpenedDuringTheBuildGoesWhenTheBuildEnds) {
  CMainDlg* dlg = OpenScripted();
  const std::pair<const char*, std::function<void(UDiskBuildRun&)>> ends[] = {
      {"finish", [](UDiskBuildRun& r) { r.showFinish(); }},
      {"error", [](UDiskBuildRun& r) { r.showError(L"拷贝镜像到U盘失败"); }},
      {"missing", [](UDiskBuildRun& r) { r.showMissing(); }},
  };
  for (const auto& [what, end] : ends) {
    SCOPED_TRACE(what);
    BusyHint hint;
    hint.Expect([&] { return Page(dlg)->GetViewState() != UDiskRenewStartRenewHandler::kInstall; });
    const int before = done_.load();
    act_ = [&hint, &end](UDiskBuildRun& run) {
      // The build ends only once the hint is on show.
      const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateWaitMs);
      while (!hint.shown.load() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      end(run);
    };
    Enter();
    ASSERT_TRUE(drv::Click(L"btn_navigation_online_renew"));
    ASSERT_TRUE(Until([&] { return hint.ended && done_.load() == before + 1; }));
    drv::ClearSteps();
    EXPECT_EQ(hint.text, L"正在制作U盘启动盘，请等待任务结束后\n再重试\n");
    EXPECT_FALSE(hint.outlived) << "the hint stayed after the build had ended";
    EXPECT_FALSE(IsWindow(hint.window));
    EXPECT_EQ(Tab(L"tabctrl_main")->GetCurSel(), 1) << "the page stays";
    EXPECT_TRUE(IsWindowEnabled(dlg->m_hWnd));
  }
}

TEST_F(UDiskBuildPageTest, TheEndViewsButtonsGoHomeOpenTheTutorialOrTheBootKeys) {
  CMainDlg* dlg = OpenScripted();
  auto end = [&](std::function<void(UDiskBuildRun&)> how) { EXPECT_TRUE(Build(std::move(how))); };
  // Help in the error view: the help centre's tutorial in the browser.
  end([](UDiskBuildRun& r) { r.showError(L"创建U盘根目录失败！"); });
  ASSERT_TRUE(drv::Click(InView("wnd_udisk_error", L"btn_help")));
  drv::PumpUntilIdle();
  std::vector<Json> opened = hostfs::JsonLines("out/shellexecute.jsonl");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].dump().find(ServiceSettings::Load().site_base + "support/course/sysrenew"), std::string::npos)
      << opened[0].dump();
  // Help in the finish view: the boot-keys dialog, modal over the main window; the article link.
  end([](UDiskBuildRun& r) { r.showFinish(); });
  bool keys = false;
  drv::OnModal(L"LAYOUT:XML_DLG_RUN_LIST_KEY", {[&] {
                 keys = true;
                 EXPECT_TRUE(drv::Click(L"btn_close"));
               }});
  ASSERT_TRUE(drv::Click(InView("wnd_udisk_finish", L"btn_help")));
  drv::PumpUntilIdle();
  drv::ClearSteps();
  EXPECT_TRUE(keys);
  ASSERT_TRUE(drv::Click(InView("wnd_udisk_finish", L"link_udisk_boot_key_tutorial")));
  drv::PumpUntilIdle();
  opened = hostfs::JsonLines("out/shellexecute.jsonl");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[1].dump().find(ServiceSettings::Load().site_base + "support/5159.html"), std::string::npos)
      << opened[1].dump();
  // Help in any other state does nothing.
  Page(dlg)->ShowMissingDeviceView();
  Page(dlg)->OnBtnHelp();
  Page(dlg)->ShowInstallView();
  Page(dlg)->OnBtnHelp();
  drv::PumpUntilIdle();
  EXPECT_EQ(hostfs::JsonLines("out/shellexecute.jsonl").size(), 2u);
  // Home from each end view: the device choice.
  for (auto how : std::vector<std::function<void(UDiskBuildRun&)>>{[](UDiskBuildRun& r) { r.showMissing(); },
                                                                   [](UDiskBuildRun& r) { r.showError(L"x"); },
                                                                   [](UDiskBuildRun& r) { r.showFinish(); }}) {
    end(how);
    SWindow* view = nullptr;
    for (const char* v : kViews)
      if (W(qx::utf8::Decode(v).c_str())->IsVisible(TRUE)) view = W(qx::utf8::Decode(v).c_str());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(drv::Click(view->FindChildByName(L"btn_back_home")));
    drv::PumpUntilIdle();
    EXPECT_EQ(dlg->GetUDiskRenewHandler().GetCurrentPage(), 0);
  }
  // A click of that name from outside the page is not this page's.
  end([](UDiskBuildRun& r) { r.showError(L"x"); });
  SWindow outside;
  outside.SetName(L"btn_back_home");
  EventCmd click(&outside);
  click.nameFrom = L"btn_back_home";
  EXPECT_FALSE(Page(dlg)->HandleEvent(&click));
  EXPECT_EQ(dlg->GetUDiskRenewHandler().GetCurrentPage(), 2);
}

TEST_F(UDiskBuildPageTest, EachViewShowsAtBothScales) {
  HANDLE spinner = AddSetupFont();  // start-up adds the spinner's font
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    machine_.Set("monitors", Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", dpi}}}));
    SLayoutSize::setDefUnit(SLayoutSize::dp);
    CMainDlg* dlg = Open([](UDiskBuildRun&) { return 0; });
    UDiskRenewStartRenewHandler* page = Page(dlg);
    Enter();
    const std::pair<const char*, std::function<void()>> views[] = {
        {"install",
         [page] {
           page->ShowInstallView();
           page->ShowStatusText(L"复制系统镜像中");
           page->buildProgress = 100;
           page->copyProgress = 46;
         }},
        {"missing", [page] { page->ShowMissingDeviceView(); }},
        {"error", [page] { page->ShowErrorView(L"U盘主数据分区空间不足"); }},
        {"error_copy", [page] { page->ShowErrorView(L"拷贝配置文件到U盘失败"); }},
        {"finish", [page] { page->ShowFinishView(); }},
    };
    for (const auto& [name, show] : views) {
      show();
      drv::Advance(100);
      EXPECT_TRUE(
          drv::Shot(dlg->m_hWnd, ::testing::TempDir() + "udisk_build_" + name + "_" + std::to_string(dpi) + ".png"));
    }
    EXPECT_EQ(Text(W(L"text_install_progress")), L"73");
    delete CMainDlg::Instance();
    drv::PumpUntilIdle();
    Forget();
  }
  SLayoutSize::setDefUnit(SLayoutSize::px);
  EXPECT_TRUE(RemoveFontMemResourceEx(spinner));
}

TEST_F(UDiskBuildPageTest, TheDriveCheckWantsTheSameStickUnderTheSameDriveIndex) {
  CMainDlg* dlg = Open([](UDiskBuildRun&) { return 0; });
  UDiskRenewStartRenewHandler* page = Page(dlg);
  EXPECT_FALSE(page->PrepareDevice()) << "no stick at all";
  qx::disks::NewDisk spec;
  spec.size = 16008609792ull;
  spec.removable = true;
  spec.bus = "usb";
  uint32_t number = 0;
  std::string error;
  ASSERT_TRUE(qx::disks::AddDisk(machine_.Root(), spec, &number, &error)) << error;
  UsbDeviceList sticks;
  ASSERT_TRUE(EnumUsbDevices(&sticks));
  ASSERT_EQ(sticks.size(), 1u);
  UsbDeviceInfo moved = sticks[0], other = sticks[0], none;
  moved.DriveIndex += 1;
  other.InstanceId += "X";
  struct Case {
    const char* what;
    const UsbDeviceInfo* chosen;
    bool attached;
  } cases[] = {{"the stick", &sticks[0], true},
               {"another drive index", &moved, false},
               {"another instance", &other, false},
               {"none chosen", &none, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UDiskRenewStartRenewHandler::IsAttached(*c.chosen), c.attached);
  }
  // The build asks about the stick chosen when it started.
  std::atomic<int> answers{0};
  std::atomic<bool> attached{true};
  page->buildBody = [&](UDiskBuildRun& run) {
    attached = run.driveAttached();
    ++answers;
    return 0;
  };
  Enter();
  ASSERT_TRUE(Until([&] { return answers.load() == 1; }));
  EXPECT_FALSE(attached.load()) << "the device choice had no stick prepared";
}

TEST_F(UDiskBuildPageTest, AClosedPageStopsTheBuildWhileItSendsAndShowsNothingMore) {
  std::atomic<bool> stopped{false}, sending{false};
  CMainDlg* dlg = Open([&](UDiskBuildRun& run) {
    while (!run.StopRequested()) {
      run.showStatus(L"拷贝网卡驱动中");
      sending = true;
    }
    // Past the stop every hook returns at once.
    run.showError(L"x");
    run.showMissing();
    run.showFinish();
    stopped = true;
    return 0;
  });
  Enter();
  ASSERT_TRUE(Until([&] { return sending.load(); }));
  (void)dlg;
  delete CMainDlg::Instance();
  drv::PumpUntilIdle();
  EXPECT_TRUE(stopped.load());
}

}  // namespace
}  // namespace maintest
