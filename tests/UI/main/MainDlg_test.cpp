// The main window without the maker's modules: how it is made, its routing, the ways workers reach
// its thread, page navigation and the close guard over the page states, and its commands.
#include "MainDlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "BLLRegedit.h"
#include "BLLUserMgr.h"
#include "CommonDialog.h"
#include "OnlineRenew/OnlineRenewMainHandler.h"
#include "QXLog.h"
#include "main_support.h"
#include "host_files.h"
#include "uikit/ISCtrlPartHandler.h"
#include "uikit/SCtrlPart.h"
#include "vendor_modules.h"

namespace maintest {
namespace {

using qx::machine::Json;

// Notes the commands a part is handed.
class CommandLog : public ISCtrlPartHandler {
 public:
  CommandLog(SHostWnd* host, SCtrlPart* part) : ISCtrlPartHandler(host, part) {}
  void OnInitPart() override {}
  void OnPartCommand(UINT code, int id, LPARAM) override { ids.push_back(static_cast<int>(code) * 100000 + id); }
  LRESULT OnPartMessage(UINT, WPARAM, LPARAM) override { return 0; }
  void OnPartCopyData(WPARAM, LPARAM) override {}
  std::vector<int> ids;
};

class MainDlgTest : public MainWndTest {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    // No maker's module but the advert manager (the program ends without it), so the caption bar's start-up ends at
    // once and nothing goes to a server.
    machine_.Set("modules", qx::test::MissingVendorModules(true));
  }
  // The toolbox page's list request made the user facade without its module: the next test makes
  // its own.
  void TearDown() override {
    MainWndTest::TearDown();
    CBLLUserMgr::Release();
  }
  // The main window, made and past its start-up: the caption bar's report shows it, the timer
  // sets it ready and opens the welcome dialog, which the user confirms.
  CMainDlg* Make() {
    drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_confirm")); }});
    CMainDlg* dlg = CMainDlg::CreateMainWindow();
    EXPECT_NE(dlg->m_hWnd, nullptr);
    EXPECT_TRUE(drv::WaitFor([&] { return dlg->IsReady() && !drv::StepsPending(); }, kStateWaitMs));
    drv::PumpUntilIdle();
    return dlg;
  }
  CMainDlg* Shown() { return Make(); }
  // Runs `act`, answering every text box it opens with `answer` after noting its lines (as it
  // opens: a busy hint goes by itself when the page's task ends meanwhile, as a test page set here
  // may do at once); `underBox` runs while a box is on show, before the answer.
  std::vector<std::wstring> Boxes(const std::function<void()>& act, const wchar_t* answer,
                                  const std::function<void()>& underBox = nullptr) {
    std::vector<std::wstring> seen;
    std::function<void()> arm = [&] {
      drv::OnModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT", {[&] {
                     HWND box = drv::RunningModal(L"LAYOUT:XML_DLG_CUSTOM_TEXT");
                     arm();
                     if (IsWindowVisible(box)) {
                       if (underBox) underBox();
                       EXPECT_TRUE(drv::Click(answer));
                     }
                   }},
                   nullptr, [&] { seen.push_back(Text(W(L"text_content"))); });
    };
    arm();
    act();
    drv::PumpUntilIdle();
    drv::ClearSteps();
    return seen;
  }
  static void SetOnline(int page) { Tab(L"tabctrl_page_online_renew_work")->SetCurSel(page); }
  static void SetUDisk(int page) { Tab(L"tabctrl_page_udisk_renew_work")->SetCurSel(page); }
  static int MainPage() { return Tab(L"tabctrl_main")->GetCurSel(); }
  static std::string Checked() {
    std::string out;
    for (const wchar_t* name :
         {L"btn_navigation_online_renew", L"btn_navigation_udisk_renew", L"btn_navigation_toolbox"})
      out += W(name)->IsChecked() ? "1" : "0";
    return out;
  }
};

const wchar_t kOnlineBusy[] = L"正在检测系统重装环节，请等待任务结\n束后再重试\n";
const wchar_t kUDiskBusy[] = L"正在制作U盘启动盘，请等待任务结束后\n再重试\n";
const wchar_t kAskClose[] = L"是否关闭软件，停止重装？\n停止重装不会对当前系统产生影响\n";

TEST_F(MainDlgTest, CreateMainWindowMakesOneHiddenWindowOnTheOnlinePage) {
  CMainDlg* dlg = Make();
  const size_t hosts = SHostWnd::Hosts().size();
  EXPECT_EQ(CMainDlg::CreateMainWindow(), dlg);
  EXPECT_EQ(SHostWnd::Hosts().size(), hosts) << "the second call makes nothing";
  EXPECT_EQ(CMainDlg::Instance(), dlg);
  EXPECT_TRUE(IsWindowVisible(dlg->m_hWnd)) << "shown on the caption bar's report";
  EXPECT_TRUE(dlg->IsReady());
  wchar_t cls[64] = {};
  GetClassNameW(dlg->m_hWnd, cls, 64);
  EXPECT_STREQ(cls, L"MainClsQXSysReNew");
  RECT rc{};
  GetWindowRect(dlg->m_hWnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 1020);
  EXPECT_EQ(rc.bottom - rc.top, 670);
  EXPECT_EQ(MainPage(), 0);
  EXPECT_EQ(Checked(), "100");
  EXPECT_EQ(W(L"btn_navigation_udisk_renew")->GetID(), 1);
  EXPECT_EQ(W(L"btn_navigation_toolbox")->GetID(), 2);
  EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1) << "the flow, not the dashboard";
  EXPECT_EQ(dlg->GetOnlineRenewHandler().GetMainHandler()->GetCurPage(), 0);
  EXPECT_EQ(dlg->GetUDiskRenewHandler().GetCurrentPage(), 0);
  EXPECT_NE(dlg->GetToolboxHandler().GetPageRoot(), nullptr);
  EXPECT_TRUE(CBLLRegedit::GetEnablePePlus()) << "EnablePePlus exists from the first run on";
  EXPECT_FALSE(CBLLRegedit::IsEnablePePlus());
}

TEST_F(MainDlgTest, WmSizeMovesTheWindowButtonsOnlyAfterInit) {
  // Before init: a window of the same layout that never got WM_INITDIALOG.
  CMainDlg early;
  ASSERT_NE(early.Create(nullptr, 0, 0, 0, 0), nullptr);
  SWindow* max = early.FindChildByName(L"btn_max");
  SWindow* restore = early.FindChildByName(L"btn_restore");
  const bool maxShown = max && max->IsVisible(), restoreShown = restore && restore->IsVisible();
  SendMessageW(early.m_hWnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1020, 670));
  if (max) {
    EXPECT_EQ(max->IsVisible() != FALSE, maxShown);
  }
  if (restore) {
    EXPECT_EQ(restore->IsVisible() != FALSE, restoreShown);
  }
  early.DestroyWindow();

  CMainDlg* dlg = Make();
  max = dlg->FindChildByName(L"btn_max");
  restore = dlg->FindChildByName(L"btn_restore");
  if (!max || !restore) GTEST_SKIP() << "the caption layout has no window buttons";
  SendMessageW(dlg->m_hWnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1020, 670));
  EXPECT_TRUE(restore->IsVisible());
  EXPECT_FALSE(max->IsVisible());
  SendMessageW(dlg->m_hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_TRUE(restore->IsVisible()) << "other size types change nothing";
  SendMessageW(dlg->m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1020, 670));
  EXPECT_FALSE(restore->IsVisible());
  EXPECT_TRUE(max->IsVisible());
}

TEST_F(MainDlgTest, PostCallbackToUiRunsOnTheUiThreadAndReturnsAfterIt) {
  CMainDlg* dlg = Make();
  const DWORD ui = GetCurrentThreadId();
  DWORD ranOn = 0;
  PostCallbackToUi(dlg->m_hWnd, [&] { ranOn = GetCurrentThreadId(); });
  EXPECT_EQ(ranOn, ui) << "on the UI thread itself it runs inside the call";

  std::atomic<bool> returned{false};
  std::atomic<DWORD> workerSaw{0};
  std::thread worker([&] {
    PostCallbackToUi(dlg->m_hWnd, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      workerSaw = GetCurrentThreadId();
    });
    EXPECT_EQ(workerSaw.load(), ui) << "the call returns only after the callable ran";
    returned = true;
  });
  EXPECT_TRUE(drv::WaitFor([&] { return returned.load(); }, kStateWaitMs));
  worker.join();

  // WM_APP+5: a narrow text to its callable, then the record goes.
  auto* record = new TextCallbackRecord;
  record->text = new char[4]{'a', 'b', 'c', 0};
  std::string got;
  record->callback = [&](std::string text) { got = text; };
  SendMessageW(dlg->m_hWnd, WM_MAIN_TEXT_CALLBACK, reinterpret_cast<WPARAM>(record), 0);
  EXPECT_EQ(got, "abc");

  // A window that is gone runs nothing and keeps no payload.
  bool ran = false;
  HWND gone = dlg->m_hWnd;
  dlg->DestroyWindow();
  PostCallbackToUi(gone, [&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST_F(MainDlgTest, EveryCommandGoesOnToTheParts) {
  CMainDlg* dlg = Make();
  auto* part = new SCtrlPart;
  dlg->GetRoot()->InsertChild(part);
  CommandLog log(dlg, part);
  part->SetPartHandler(&log);
  dlg->AddPartWindow(part);
  for (int id : {2, 5, 41, 999}) SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(41, 1), 0);
  EXPECT_EQ(log.ids, (std::vector<int>{2, 5, 41, 999, 100041}));
  EXPECT_FALSE(IsWindowVisible(dlg->m_hWnd));
  dlg->RemovePartWindow(part);
}

TEST_F(MainDlgTest, WmCloseNeverDestroysTheWindow) {
  CMainDlg* dlg = Shown();
  SetOnline(2);
  EXPECT_EQ(Boxes([&] { SendMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0); }, L"btn_cancel"),
            std::vector<std::wstring>{kAskClose});
  EXPECT_TRUE(IsWindow(dlg->m_hWnd));
  EXPECT_FALSE(DropQuit());
}

// When the session ends (the display went away), closing asks nothing, whatever runs: the program
// goes as if the confirmation had been answered; a session that goes on changes nothing.
TEST_F(MainDlgTest, AfterTheSessionEndsTheCloseAsksNothing) {
  CMainDlg* dlg = Shown();
  SetOnline(2);
  SendMessageW(dlg->m_hWnd, WM_ENDSESSION, FALSE, static_cast<LPARAM>(ENDSESSION_LOGOFF));
  EXPECT_EQ(Boxes([&] { SendMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0); }, L"btn_cancel"),
            std::vector<std::wstring>{kAskClose});
  EXPECT_FALSE(DropQuit());
  SendMessageW(dlg->m_hWnd, WM_ENDSESSION, TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF));
  EXPECT_EQ(Boxes([&] { SendMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0); }, L"btn_cancel"), std::vector<std::wstring>{});
  EXPECT_TRUE(DropQuit());
  EXPECT_TRUE(IsWindow(dlg->m_hWnd));
}

// A user drags a window by its title: the title's text and the logo let the press through to the
// caption bar, whose window moves with the mouse.
TEST_F(MainDlgTest, ADragStartedOnTheTitleTextMovesTheWindow) {
  CMainDlg* dlg = Shown();
  for (const wchar_t* name : {L"text_title", L"icon_logo"}) {
    SCOPED_TRACE(name);
    RECT before{};
    GetWindowRect(dlg->m_hWnd, &before);
    RECT rc = dlg->FindChildByName(L"part_caption")->FindChildByName(name)->GetWindowRect();
    POINT at{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(dlg->m_hWnd, &at);
    qx::soui::MoveTo(at);
    qx::soui::Press();
    drv::PumpUntilIdle();
    qx::soui::MoveTo(POINT{at.x + 60, at.y + 40});
    qx::soui::Release();
    drv::PumpUntilIdle();
    RECT after{};
    GetWindowRect(dlg->m_hWnd, &after);
    EXPECT_EQ(after.left - before.left, 60);
    EXPECT_EQ(after.top - before.top, 40);
  }
}

// Navigation and closing over the pages the busy rules read: what the click or the close did.
TEST_F(MainDlgTest, NavigationAndCloseFollowTheBusyRules) {
  enum Act { kOnline = 0, kUDisk = 1, kToolbox = 2, kClose = 3 };
  struct Case {
    const char* what;
    int tab, online, udisk, view;  // view: the build page's state, -1 untouched
    Act act;
    const wchar_t* answer;  // for the close box
    std::vector<std::wstring> boxes;
    int pageAfter;
    bool quit;
  } cases[] = {
      {"the page on show does nothing, even busy", 0, 2, 0, -1, kOnline, nullptr, {}, 0, false},
      {"idle online to USB", 0, 0, 0, -1, kUDisk, nullptr, {}, 1, false},
      {"idle online to the toolbox", 0, 0, 0, -1, kToolbox, nullptr, {}, 2, false},
      {"online test to USB", 0, 1, 0, -1, kUDisk, nullptr, {kOnlineBusy}, 0, false},
      {"online download to the toolbox", 0, 2, 0, -1, kToolbox, nullptr, {kOnlineBusy}, 0, false},
      {"online start page to USB", 0, 3, 0, -1, kUDisk, nullptr, {kOnlineBusy}, 0, false},
      {"online error to the toolbox", 0, 4, 0, -1, kToolbox, nullptr, {kOnlineBusy}, 0, false},
      {"USB download to online", 1, 0, 1, -1, kOnline, nullptr, {kUDiskBusy}, 1, false},
      {"USB error to the toolbox", 1, 0, 3, -1, kToolbox, nullptr, {kUDiskBusy}, 1, false},
      {"USB build running to online", 1, 0, 2, 0, kOnline, nullptr, {kUDiskBusy}, 1, false},
      {"USB build failed to online", 1, 0, 2, 3, kOnline, nullptr, {}, 0, false},
      {"USB drive lost to the toolbox", 1, 0, 2, 1, kToolbox, nullptr, {}, 2, false},
      {"toolbox to USB with online busy", 2, 1, 0, -1, kUDisk, nullptr, {kOnlineBusy}, 2, false},
      {"toolbox to online with USB busy", 2, 0, 1, -1, kOnline, nullptr, {kUDiskBusy}, 2, false},
      {"USB page to the toolbox, online idle, USB busy", 1, 0, 1, -1, kToolbox, nullptr, {kUDiskBusy}, 1, false},
      {"close, online idle", 0, 0, 0, -1, kClose, nullptr, {}, 0, true},
      {"close, online start page: no question", 0, 3, 0, -1, kClose, nullptr, {}, 0, true},
      {"close, online download, confirmed", 0, 2, 0, -1, kClose, L"btn_confirm", {kAskClose}, 0, true},
      {"close, online download, cancelled (2)", 0, 2, 0, -1, kClose, L"btn_cancel", {kAskClose}, 0, false},
      {"close, online error, box closed (8)", 0, 4, 0, -1, kClose, L"btn_close", {kAskClose}, 0, false},
      {"close, USB download, confirmed", 1, 0, 1, -1, kClose, L"btn_confirm", {kAskClose}, 1, true},
      {"close, USB build ended", 1, 0, 2, 1, kClose, nullptr, {}, 1, true},
      {"close on the toolbox never asks", 2, 2, 3, -1, kClose, nullptr, {}, 2, true},
  };
  CMainDlg* dlg = Shown();
  const wchar_t* buttons[] = {L"btn_navigation_online_renew", L"btn_navigation_udisk_renew", L"btn_navigation_toolbox"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetOnline(c.online);
    SetUDisk(c.udisk);
    UDiskRenewStartRenewHandler* build = dlg->GetUDiskRenewHandler().GetStartRenewHandler();
    if (c.view == 0) build->ShowInstallView();
    if (c.view == 1) build->ShowMissingDeviceView();
    if (c.view == 3) build->ShowErrorView(L"格式化设备失败");
    Tab(L"tabctrl_main")->SetCurSel(c.tab);
    for (int i = 0; i < 3; ++i) W(buttons[i])->SetCheck(i == c.tab);
    std::atomic<bool> pausedSeen{false}, stop{false};
    std::thread poller([&] {
      while (!stop && !pausedSeen) {
        if (GlobalParamsMgr::GetInstance().IsPaused()) pausedSeen = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::vector<std::wstring> boxes;
    if (c.act == kClose) {
      boxes = Boxes([&] { dlg->OnClose(); }, c.answer ? c.answer : L"btn_confirm",
                    [&] {
                      if (GlobalParamsMgr::GetInstance().IsPaused()) pausedSeen = true;
                    });
    } else {
      boxes = Boxes([&] { ASSERT_TRUE(drv::Click(buttons[c.act])); }, L"btn_confirm");
    }
    stop = true;
    poller.join();
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(MainPage(), c.pageAfter);
    std::string checked = "000";
    checked[static_cast<size_t>(c.pageAfter)] = '1';
    EXPECT_EQ(Checked(), checked);
    EXPECT_EQ(DropQuit(), c.quit);
    EXPECT_EQ(pausedSeen.load(), c.act == kClose && !c.boxes.empty()) << "the pause flag only under the box";
    EXPECT_FALSE(GlobalParamsMgr::GetInstance().IsPaused());
  }
}

TEST_F(MainDlgTest, TheToolboxGetsTheFocusOnItsListAndTheOnlinePageShowsItsFlow) {
  CMainDlg* dlg = Shown();
  ASSERT_TRUE(drv::Click(L"btn_navigation_toolbox"));
  drv::PumpUntilIdle();
  EXPECT_EQ(MainPage(), 2);
  EXPECT_EQ(dlg->GetFocus(), W(L"scrollview")->GetSwnd());
  Tab(L"tabctrl_page_online_renew_root")->SetCurSel(0);
  ASSERT_TRUE(drv::Click(L"btn_navigation_online_renew"));
  drv::PumpUntilIdle();
  EXPECT_EQ(MainPage(), 0);
  EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
}

const wchar_t kAsk[] = L"      清理缓存将删除历史下载的所有文\n件，确定继续执行该操作吗?\n";
const wchar_t kNothing[] = L"暂无可清理的缓存！\n";

TEST_F(MainDlgTest, CacheCleaningIsAskedThenRefusedWhileAFlowRuns) {
  const wchar_t kRefused[] = L"清理失败，请任务结束后重试！\n";
  struct Case {
    const char* what;
    int tab, online, udisk;
    const wchar_t* answer;
    std::vector<std::wstring> boxes;
  } cases[] = {
      {"online idle: allowed, nothing to clean", 0, 0, 0, L"btn_confirm", {kAsk, kNothing}},
      {"USB idle: allowed", 1, 2, 0, L"btn_confirm", {kAsk, kNothing}},
      {"the toolbox: refused even idle", 2, 0, 0, L"btn_confirm", {kAsk, kRefused}},
      {"online environment test", 0, 1, 0, L"btn_confirm", {kAsk, kRefused}},
      {"online start page", 0, 3, 0, L"btn_confirm", {kAsk, kRefused}},
      {"USB build", 1, 0, 2, L"btn_confirm", {kAsk, kRefused}},
      {"USB error", 1, 0, 3, L"btn_confirm", {kAsk, kRefused}},
      {"cancel (2) runs nothing", 2, 0, 0, L"btn_cancel", {kAsk}},
      {"the box's close (8) runs nothing", 2, 0, 0, L"btn_close", {kAsk}},
  };
  CMainDlg* dlg = Shown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetOnline(c.online);
    SetUDisk(c.udisk);
    Tab(L"tabctrl_main")->SetCurSel(c.tab);
    EXPECT_EQ(Boxes([&] { SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(666, 0), 0); }, c.answer), c.boxes);
    EXPECT_EQ(Boxes([&] { SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(666, 1), 0); }, c.answer),
              std::vector<std::wstring>{})
        << "a notification code other than 0 is ignored";
  }
}

TEST_F(MainDlgTest, AnAllowedCleaningRunsTheCleanerAndReportsTheFreedSize) {
  const std::string cache = "drives/C/$$QXReNewSystem$$";
  struct Case {
    uint64_t bytes;
    const wchar_t* box;
  } cases[] = {
      {1536, L"清理完成，已经释放1.50KB空间！\n"},
      {1024, L"清理完成，已经释放1024.00B空间！\n"},
      {3221225472, L"清理完成，已经释放3.00GB空间！\n"},
      {0, kNothing},
  };
  CMainDlg* dlg = Shown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    if (c.bytes) {
      hostfs::Put(cache + "/image/a.wim", "");
      std::filesystem::resize_file(hostfs::Path(cache + "/image/a.wim"), c.bytes);  // sparse
    }
    EXPECT_EQ(Boxes([&] { SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(666, 0), 0); }, L"btn_confirm"),
              (std::vector<std::wstring>{kAsk, c.box}));
    EXPECT_FALSE(hostfs::Exists(cache));
  }
}

TEST_F(MainDlgTest, Command777SwitchesPePlusAndLogsTheStateReadBack) {
  QXLogInit::CLogMgr::Instance()->SetLogFolder(L"C:\\logs", QXLogInit::kLogId);
  QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
  CMainDlg* dlg = Shown();
  const wchar_t kDone[] = L"修复完成，请重新运行重装流程\n";
  for (bool want : {true, false}) {
    EXPECT_EQ(Boxes([&] { SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(777, 0), 0); }, L"btn_confirm"),
              std::vector<std::wstring>{kDone});
    EXPECT_EQ(CBLLRegedit::IsEnablePePlus(), want);
  }
  QXLogInit::CLogMgr::FlushLogger(QXLogInit::kLogId);
  const std::string log = hostfs::Get("drives/C/logs/QXLog.log");
  QXLogInit::CLogMgr::Instance()->ReleaseLogger(QXLogInit::kLogId);
  const size_t on = log.find("注册表开启PE Plus状态: true"), off = log.find("注册表开启PE Plus状态: false");
  EXPECT_NE(on, std::string::npos) << log;
  EXPECT_NE(off, std::string::npos) << log;
  EXPECT_LT(on, off);
}

TEST_F(MainDlgTest, WindowCommandsHideToggleAndClose) {
  CMainDlg* dlg = Shown();
  auto cmd = [&](int id) {
    SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    drv::PumpUntilIdle();
  };
  cmd(41);
  EXPECT_FALSE(IsWindowVisible(dlg->m_hWnd));
  cmd(42);
  EXPECT_TRUE(IsWindowVisible(dlg->m_hWnd)) << "42 brings a hidden window back";
  EXPECT_EQ(GetForegroundWindow(), dlg->m_hWnd);
  cmd(42);
  EXPECT_FALSE(IsWindowVisible(dlg->m_hWnd)) << "42 hides a visible window";
  ShowWindow(dlg->m_hWnd, SW_MINIMIZE);
  ShowWindow(dlg->m_hWnd, SW_HIDE);
  cmd(42);
  EXPECT_TRUE(IsWindowVisible(dlg->m_hWnd));
  EXPECT_FALSE(IsIconic(dlg->m_hWnd)) << "a minimised, hidden window comes back restored";
  SetOnline(1);
  EXPECT_EQ(Boxes([&] { cmd(43); }, L"btn_cancel"), std::vector<std::wstring>{kAskClose}) << "43 is the close request";
  EXPECT_FALSE(DropQuit());
  SetOnline(0);
  cmd(43);
  EXPECT_TRUE(DropQuit());
}

TEST_F(MainDlgTest, TheWindowStaysHiddenAndNotReadyUntilTheCaptionReportsAndOtherTimersPass) {
  CMainDlg* dlg = new CMainDlg;
  ASSERT_NE(dlg->Create(nullptr, 0, 0, 0, 0), nullptr);
  for (UINT_PTR id : {56u, 59u, 61u, 1001u}) SendMessageW(dlg->m_hWnd, WM_TIMER, id, 0);
  EXPECT_FALSE(dlg->IsReady());
  EXPECT_FALSE(IsWindowVisible(dlg->m_hWnd));
  delete dlg;
}

// The window at 100 % and 150 %: scaled about its centre by the base, the layout's size times the
// scale; the shots are left in the test folder to look at.
TEST_F(MainDlgTest, TheWindowScalesWithItsMonitor) {
  struct Case {
    int dpi, width, height;
  } cases[] = {{96, 1020, 670}, {144, 1530, 1005}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    machine_.Set("monitors", Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", c.dpi}}}));
    SLayoutSize::setDefUnit(SLayoutSize::dp);  // as start-up sets it
    CMainDlg* dlg = Make();
    RECT rc{};
    GetWindowRect(dlg->m_hWnd, &rc);
    EXPECT_EQ(rc.right - rc.left, c.width);
    EXPECT_EQ(rc.bottom - rc.top, c.height);
    SIZE size{};
    EXPECT_TRUE(drv::Shot(dlg->m_hWnd, ::testing::TempDir() + "main_" + std::to_string(c.dpi) + ".png", &size));
    EXPECT_EQ(size.cx, c.width);
    delete dlg;
    drv::PumpUntilIdle();
  }
}

}  // namespace
}  // namespace maintest
