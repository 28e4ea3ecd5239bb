// The online page's error panels and dashboard in a host of their own over the program's
// resources: each panel's texts and retry target, the advert asked for once with its size, the
// figures a snapshot gives the page in order and what the program's page shows of them, and the
// button's timer on hover and leave.
#include <gtest/gtest.h>

#include <fstream>

#include "OnlineRenew/OnlineRenewDashboardHandler.h"
#include "OnlineRenew/OnlineRenewErrorHandler.h"
#include "OnlineRenew/OnlineRenewHandler.h"
#include "ServiceSettings.h"
#include "host_files.h"
#include "main_support.h"
#include "maker_server.h"
#include "qx/utf8.h"
#include "uikit/WkeApi.h"
#include "wke_page.h"

namespace maintest {
namespace {

// The root and work tabs as the online page lays them out, the error page and the dashboard in
// them; events go to the error page, then the dashboard, and the timer message to the dashboard.
class PagesHost : public SHostWnd {
 public:
  BOOL _HandleEvent(EventArgs* e) override {
    return (error && error->_HandleEvent(e)) || (dashboard && dashboard->_HandleEvent(e));
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD id = 0) override {
    if (uMsg == WM_TIMER && wParam == 63) ++buttonTicks;
    if (dashboard && dashboard->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
  }
  OnlineRenewErrorHandler* error = nullptr;
  OnlineRenewDashboardHandler* dashboard = nullptr;
  int buttonTicks = 0;
};

const char kLayout[] = R"(<SOUI width="900" height="640"><root>
  <window name="page_online_renew" pos="0,0,-0,-0">
    <tabctrl name="tabctrl_page_online_renew_root" pos="0,0,-0,-0" tabSize="0,0" curSel="0">
      <page name="page_online_dashboard"><include src="LAYOUT:XML_PAGE_ONLINE_RENEW_DASHBOARD"/></page>
      <page name="page_online_main">
        <tabctrl name="tabctrl_page_online_renew_work" pos="0,0,-0,-0" tabSize="0,0" curSel="0">
          <page name="page_online_renew_select_work"/>
          <page name="page_online_renew_env_test"/>
          <page name="page_online_renew_download"/>
          <page name="page_online_renew_start_renew"/>
          <page name="page_online_renew_error"><include src="LAYOUT:XML_PAGE_ONLINE_RENEW_ERROR"/></page>
        </tabctrl>
      </page>
    </tabctrl>
  </window>
  <button name="btn_error_retry" pos="0,0" size="10,10"/>
</root></SOUI>)";

class OnlineRenewPagesTest : public qx::test::OnMakerServer<MainWndTest> {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    qx::machine::Json modules = qx::machine::Json::array();
    for (const char* name : {"WvHotPlug.dll", "dk.dll", "catchhelper.dll"})
      modules.push_back({{"name", name}, {"missing", true}});
    machine_.Set("modules", modules);
    qx::test::InstallProduct(machine_.Root(), server_);
    ServiceSettings::Reset();
    WkeApi::Initialize();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(kLayout));
    ASSERT_TRUE(host_.InitFromXml(doc.child("SOUI")));
    ASSERT_NE(host_.Create(nullptr, 0, 0, 0, 0), nullptr);
    ShowWindow(host_.m_hWnd, SW_SHOW);
    drv::PumpUntilIdle();
    workTab_ = Tab(L"tabctrl_page_online_renew_work");
    page_ = W(L"page_online_renew_error");
  }
  void TearDown() override {
    server_->put_data("faults.json", "[]");
    host_.error = nullptr;
    host_.dashboard = nullptr;
    if (host_.m_hWnd) DestroyWindow(host_.m_hWnd);
    drv::PumpUntilIdle();
    MainWndTest::TearDown();
    ServiceSettings::Reset();
  }
  // The visible panels' names.
  std::vector<std::wstring> ShownPanels() const {
    std::vector<std::wstring> shown;
    for (SWindow* w = page_->GetWindow(GSW_FIRSTCHILD); w; w = w->GetWindow(GSW_NEXTSIBLING))
      if (w->IsVisible(FALSE)) shown.push_back(std::wstring(w->GetName()));
    return shown;
  }
  std::wstring PanelText(const wchar_t* name) const {
    SWindow* panel = host_.error->GetCurrentPanel();
    return Text(panel ? panel->FindChildByName(name) : nullptr);
  }
  // A click on the current panel's button of that name.
  void ClickInPanel(const wchar_t* name) {
    SWindow* button = host_.error->GetCurrentPanel()->FindChildByName(name);
    ASSERT_NE(button, nullptr) << qx::utf8::Encode(name);
    EventCmd cmd(button);
    button->FireEvent(cmd);
  }
  // The dashboard bound to its page in the host, the program's page loaded: its view, or null.
  SWkeWebkit* LoadDashboard(OnlineRenewDashboardHandler& dashboard) {
    host_.dashboard = &dashboard;
    dashboard.BindPage(&host_, W(L"page_online_dashboard"));
    dashboard.LoadPage();
    SWkeWebkit* view = dashboard.GetWebView();
    return view && Until([] { return !W(L"wnd_dashboard_loading")->IsVisible(FALSE); }) ? view : nullptr;
  }
  static int AdvertRequests() {
    int n = 0;
    for (const auto& entry : server_->log()) n += entry.value("target", "").rfind("/Index/Ad/videoAd?", 0) == 0;
    return n;
  }

  PagesHost host_;
  STabCtrl* workTab_ = nullptr;
  SWindow* page_ = nullptr;
};

TEST_F(OnlineRenewPagesTest, EachKindShowsItsPanelAloneWithItsTextsAndRetryTarget) {
  OnlineRenewErrorHandler error(nullptr);
  host_.error = &error;
  // Nothing before the page is bound.
  EXPECT_FALSE(drv::Click(L"btn_error_retry"));
  error.OnInitPage(&host_);
  const std::wstring drive = L"C";  // the Windows folder's drive
  struct Case {
    int kind;
    std::function<void()> show;
    const wchar_t* panel;
    std::vector<std::pair<const wchar_t*, std::wstring>> texts;
    int retryPage;  // -1: the panel has no retry
  } cases[] = {
      {1, [&] { error.ShowError(1); }, L"wnd_env_error_workspace", {{L"text_sys_drive", drive}}, 1},
      {2,
       [&] { error.ShowError(2); },
       L"wnd_env_error_sys_drive_space",
       {{L"text_sys_drive", drive}, {L"text_need_space", L"1GB"}},
       1},
      {3, [&] { error.ShowError(3); }, L"wnd_env_error_removable_device", {}, 1},
      {4, [&] { error.ShowError(4); }, L"wnd_env_error_necessary_tools", {}, -1},
      {5, [&] { error.ShowError(5); }, L"wnd_env_error_no_network", {}, 1},
      {7, [&] { error.ShowError(7); }, L"wnd_env_error_cancel", {}, -1},
      {8,
       [&] { error.ShowErrorSysDriveTotalSpace(L"47.00GB", L"49GB"); },
       L"wnd_env_error_sys_drive_total_space",
       {{L"text_current_total_space", L"47.00GB"}, {L"text_need_total_space", L"49GB"}},
       -1},
      {9,
       [&] { error.ShowEnvErrorCommon(L"解析网络数据失败"); },
       L"wnd_env_error_common",
       {{L"text_common_error", L"解析网络数据失败"}},
       -1},
      {10,
       [&] { error.ShowDownloadErrorNeedSpace(L"D", L"12.5GB"); },
       L"wnd_download_error_need_space",
       {{L"text_drive", L"D"}, {L"text_need_space", L"12.5GB"}},
       2},
      {11, [&] { error.ShowError(11); }, L"wnd_download_error_network", {}, 2},
      {12,
       [&] { error.ShowDownloadErrorCommon(L"必要文件下载失败，请重试"); },
       L"wnd_download_error_common",
       {{L"text_common_error", L"必要文件下载失败，请重试"}},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    workTab_->SetCurSel(c.retryPage == 2 ? 2 : 1);
    c.show();
    drv::PumpUntilIdle();
    EXPECT_EQ(workTab_->GetCurSel(), 4);
    EXPECT_EQ(error.GetCurrentKind(), c.kind);
    EXPECT_EQ(ShownPanels(), std::vector<std::wstring>{c.panel});
    for (const auto& [name, text] : c.texts) EXPECT_EQ(PanelText(name), text) << qx::utf8::Encode(name);
    SWindow* retry = error.GetCurrentPanel()->FindChildByName(L"btn_error_retry");
    EXPECT_EQ(retry != nullptr, c.retryPage >= 0);
    if (retry) {
      ClickInPanel(L"btn_error_retry");
      EXPECT_EQ(workTab_->GetCurSel(), c.retryPage);
    }
    workTab_->SetCurSel(4);
    ClickInPanel(L"btn_error_back_home");
    EXPECT_EQ(workTab_->GetCurSel(), 0);
    // The panel stays the current one until the next error.
    EXPECT_EQ(std::wstring(error.GetCurrentPanel()->GetName()), c.panel);
  }
  // Kinds without a panel of their own through ShowError change nothing.
  for (int kind : {0, 6, 8, 9, 12}) {
    error.ShowError(kind);
    EXPECT_EQ(error.GetCurrentKind(), 12) << kind;
    EXPECT_EQ(workTab_->GetCurSel(), 0) << kind;
  }
  // A button of the same name outside the page is not the page's.
  error.ShowError(5);
  workTab_->SetCurSel(3);
  EventCmd outside(host_.GetWindow(GSW_LASTCHILD));
  EXPECT_FALSE(error._HandleEvent(&outside));
  EXPECT_EQ(workTab_->GetCurSel(), 3);
  // The tutorial links open the maker's support articles.
  const std::string site = ServiceSettings::Load().site_base;
  ASSERT_FALSE(site.empty());
  EXPECT_EQ(qx::utf8::Encode(sobj_cast<SLink>(W(L"link_partition_tutorial"))->GetHref()), site + "support/3611.html");
  EXPECT_EQ(qx::utf8::Encode(sobj_cast<SLink>(W(L"link_bitlocker_tutorial"))->GetHref()), site + "support/4068.html");
}

TEST_F(OnlineRenewPagesTest, TheLowSpacePanelAsksForTheAdvertOnceAndFallsBackToItsPicture) {
  OnlineRenewErrorHandler error(nullptr);
  host_.error = &error;
  EXPECT_EQ(error.MakeAdSizeJson(), LR"({"width": 790, "height": 180, "index": 2 })");
  error.OnInitPage(&host_);
  // The advert page fails to load, so the picture's click opens its link. The page's own
  // notification ends the load (or, on a loaded machine whose clock Until moves on, the watchdog's,
  // after which the page tells nothing); the ones below are played by hand only after it, or it
  // would come among them.
  server_->put_data("faults.json", R"([{"path": "/Index/Ad/videoAd", "status": 500}])");
  bool pageLoadEnded = false;
  auto onNotify = [&](EventArgs* e) {
    auto n = static_cast<EventWkeNotify*>(e)->notify;
    pageLoadEnded |= n == EventWkeNotify::NotifyLoadSucceeded || n == EventWkeNotify::NotifyLoadFailed ||
                     n == EventWkeNotify::NotifyLoadTimeout;
    return false;
  };
  page_->FindChildByName(L"ui_ad")->subscribeEvent(EventWkeNotify::EventID, StdFunctionSlot(onNotify));
  const int before = AdvertRequests();
  error.ShowError(2);
  ASSERT_TRUE(Until([&] { return AdvertRequests() == before + 1 && pageLoadEnded; }));
  EXPECT_EQ(error.MakeAdSizeJson(), LR"({"width": 790, "height": 180, "index": 2 })");
  // Only the first advert and picture of the page, which are the low-space panel's, change.
  SWindow* panel = error.GetCurrentPanel();
  SWindow* view = panel->FindChildByName(L"ui_ad");
  SWindow* picture = panel->FindChildByName(L"btn_ad");
  error.OnAdNotify(2);
  EXPECT_FALSE(view->IsVisible(FALSE));
  EXPECT_TRUE(picture->IsVisible(FALSE));
  error.OnAdNotify(5);
  EXPECT_TRUE(picture->IsVisible(FALSE));
  error.OnAdNotify(1);
  EXPECT_TRUE(view->IsVisible(FALSE));
  EXPECT_FALSE(picture->IsVisible(FALSE));
  // The picture opens the disk cleaner's page.
  error.OnAdNotify(2);
  ClickInPanel(L"btn_ad");
  drv::PumpUntilIdle();
  EXPECT_NE(hostfs::Get("out/shellexecute.jsonl").find("cleaner.html"), std::string::npos);
  // Another kind hides the panel; kind 2 again shows it as it was, without a new request.
  error.ShowError(3);
  EXPECT_EQ(ShownPanels(), std::vector<std::wstring>{L"wnd_env_error_removable_device"});
  error.ShowError(2);
  drv::PumpUntilIdle();
  EXPECT_EQ(ShownPanels(), std::vector<std::wstring>{L"wnd_env_error_sys_drive_space"});
  EXPECT_TRUE(picture->IsVisible(FALSE));
  qx::clock::Advance(1000);
  drv::PumpUntilIdle();
  EXPECT_EQ(AdvertRequests(), before + 1);
}

const char kRecorder[] = R"(<html><body><script>
window.calls = [];
function record(name) { return function (data) { window.calls.push(name + " " + JSON.stringify(data)); }; }
var updateCpuData = record("updateCpuData"), updateGpuData = record("updateGpuData");
var updateMemoryData = record("updateMemoryData"), updateDiskChartData = record("updateDiskChartData");
var updateNetworkChartData = record("updateNetworkChartData");
</script></body></html>)";

std::string Calls(SWkeWebkit* view) {
  jsExecState es = WkeApi::wkeGlobalExec(view->GetWebView());
  jsValue v = WkeApi::jsEval(es, "window.calls ? window.calls.join('\\n') : ''");
  return WkeApi::jsToTempString(es, v);
}

TEST_F(OnlineRenewPagesTest, ASnapshotReachesTheFivePageFunctionsInOrder) {
  OnlineRenewDashboardHandler dashboard(nullptr);
  SWkeWebkit* view = LoadDashboard(dashboard);
  ASSERT_NE(view, nullptr);
  view->SetAttribute(L"html", qx::utf8::Decode(kRecorder), FALSE);
  ASSERT_TRUE(Until([&] { return Calls(view) == ""; }));
  struct Case {
    const char* what;
    PerfSnapshot snapshot;
    long long now;
    std::string calls;
  } cases[] = {
      {"rounded figures",
       {12.345, 3.66, 8589934592ULL, 8482560409ULL, 98.75, 1536, 1535, 0, 0, 40.04, 65.06},
       1765939200123LL,
       "updateCpuData {\"usage\":12.3,\"frequency\":3.7}\n"
       "updateGpuData {\"usage\":40,\"temperature\":65.1}\n"
       "updateMemoryData {\"usage\":98.8,\"usedMemory\":\"7.9GB\",\"totalMemory\":\"8.0GB\"}\n"
       "updateDiskChartData {\"timestamp\":1765939200123,\"readSpeed\":2,\"writeSpeed\":1}\n"
       "updateNetworkChartData {\"timestamp\":1765939200123,\"status\":\"disconnected\",\"uploadSpeed\":0,"
       "\"downloadSpeed\":0}"},
      {"any traffic",
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
       5,
       "updateCpuData {\"usage\":0,\"frequency\":0}\n"
       "updateGpuData {\"usage\":0,\"temperature\":0}\n"
       "updateMemoryData {\"usage\":0,\"usedMemory\":\"0.0GB\",\"totalMemory\":\"0.0GB\"}\n"
       "updateDiskChartData {\"timestamp\":5,\"readSpeed\":0,\"writeSpeed\":0}\n"
       "updateNetworkChartData {\"timestamp\":5,\"status\":\"ethernet\",\"uploadSpeed\":0,\"downloadSpeed\":0}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WkeApi::jsEval(WkeApi::wkeGlobalExec(view->GetWebView()), "window.calls = [];");
    dashboard.PushData(c.snapshot, c.now);
    EXPECT_EQ(Calls(view), c.calls);
  }
}

// The program's own page as a user reads it: each card's figure with its label and unit, the
// network's state, and each sample of the disk and network rates a pair of columns in units of
// the largest.
TEST_F(OnlineRenewPagesTest, TheDashboardPageShowsEachFigureWithItsUnitAndChartsTheRates) {
  OnlineRenewDashboardHandler dashboard(nullptr);
  SWkeWebkit* view = LoadDashboard(dashboard);
  ASSERT_NE(view, nullptr);
  auto text = [view](const char* id) {
    return qx::test::PageJs(view, std::string("document.getElementById('") + id + "').textContent");
  };
  // The columns' heights in pixels, oldest first.
  auto columns = [view](const char* chart) {
    return qx::test::PageJs(view, std::string("(function(){var b=document.querySelectorAll('#") + chart +
                                      " .bar'),h=[];for(var i=0;i<b.length;i++)h.push(b[i]."
                                      "getBoundingClientRect().height);return h.join(' ');})()");
  };
  struct Case {
    const char* what;
    PerfSnapshot snapshot;
    long long now;
    std::vector<std::pair<const char*, std::string>> cards;
    std::string diskColumns, networkColumns;
  } cases[] = {
      {"an idle machine",
       {12.345, 3.66, 8589934592ULL, 8482560409ULL, 98.75, 1536, 1535, 0, 0, 40.04, 65.06},
       1765939200123LL,
       {{"card_cpu", "处理器12.3%主频 3.7 GHz"},
        {"card_gpu", "显卡40.0%温度 65.1 °C"},
        {"card_memory", "内存98.8%已用 7.9 GB / 共 8.0 GB"},
        {"card_disk", "磁盘峰值 2 KB/s读取2 KB/s写入1 KB/s现在"},
        {"card_network", "网络未连接峰值 0 KB/s下载0 KB/s上传0 KB/s现在"}},
       "96 48",
       "0 0"},
      {"four seconds on, a download under way",
       {100, 0, 8589934592ULL, 4294967296ULL, 50, 5242880, 0, 3145728, 2048, 0, 0},
       1765939204123LL,
       {{"card_cpu", "处理器100.0%主频 --"},
        {"card_gpu", "显卡0.0%温度 --"},
        {"card_memory", "内存50.0%已用 4.0 GB / 共 8.0 GB"},
        {"card_disk", "磁盘峰值 5.0 MB/s读取5.0 MB/s写入0 KB/s4 秒前现在"},
        {"card_network", "网络已连接峰值 3.0 MB/s下载3.0 MB/s上传2 KB/s4 秒前现在"}},
       "1 1 96 0",
       "0 0 96 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dashboard.PushData(c.snapshot, c.now);
    for (const auto& [card, shown] : c.cards) EXPECT_EQ(text(card), shown) << card;
    EXPECT_EQ(columns("disk_chart"), c.diskColumns);
    EXPECT_EQ(columns("net_chart"), c.networkColumns);
  }
}

// The view outlives a dashboard that is gone first (a tool's, a test's): its load result then
// reaches nothing.
TEST_F(OnlineRenewPagesTest, AViewsNotificationAfterItsDashboardIsGoneReachesNothing) {
  auto dashboard = std::make_unique<OnlineRenewDashboardHandler>(nullptr);
  dashboard->BindPage(&host_, W(L"page_online_dashboard"));
  dashboard->LoadPage();
  SWkeWebkit* view = dashboard->GetWebView();
  ASSERT_NE(view, nullptr);
  SWindow* loading = W(L"wnd_dashboard_loading");
  ASSERT_TRUE(loading->IsVisible(FALSE));
  dashboard.reset();
  EventWkeNotify loaded(view);
  loaded.notify = EventWkeNotify::NotifyLoadSucceeded;
  view->FireEvent(loaded);
  drv::PumpUntilIdle();
  EXPECT_TRUE(loading->IsVisible(FALSE));
}

TEST_F(OnlineRenewPagesTest, TheButtonsTimerStopsOnHoverAndRestartsOnLeave) {
  OnlineRenewHandler owner;
  owner.OnInitPage(&host_);
  Tab(L"tabctrl_page_online_renew_root")->SetCurSel(0);
  OnlineRenewDashboardHandler dashboard(&owner);
  host_.dashboard = &dashboard;
  dashboard.BindPage(&host_, W(L"page_online_dashboard"));
  dashboard.StartSampling();
  auto* animation = sobj_cast<SAnimateImgWnd>(W(L"animate_btn_renew"));
  ASSERT_NE(animation, nullptr);
  drv::Advance(4000);
  EXPECT_EQ(host_.buttonTicks, 1);
  EXPECT_TRUE(animation->IsPlaying());
  SWindow* button = W(L"btn_ai_renew");
  EventSwndMouseHover hover(button);
  EXPECT_TRUE(host_._HandleEvent(&hover));
  EXPECT_FALSE(animation->IsPlaying());
  EXPECT_EQ(button->GetSkinName(), L"skin_btn_ai_renew");
  drv::Advance(8000);
  EXPECT_EQ(host_.buttonTicks, 1);
  EventSwndMouseLeave leave(button);
  EXPECT_TRUE(host_._HandleEvent(&leave));
  EXPECT_TRUE(animation->IsPlaying());
  EXPECT_EQ(button->GetSkinName(), L"skin_btn_ai_renew_transparent");
  drv::Advance(3990);
  EXPECT_EQ(host_.buttonTicks, 1);
  drv::Advance(10);
  EXPECT_EQ(host_.buttonTicks, 2);
  // The click leads to the reinstall.
  EXPECT_TRUE(drv::Click(L"btn_ai_renew"));
  drv::PumpUntilIdle();
  EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
}

}  // namespace
}  // namespace maintest
