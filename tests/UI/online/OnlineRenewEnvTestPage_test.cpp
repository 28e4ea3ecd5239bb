// The environment test page in the main window against the maker's server: a run from the work
// tab's switch to the agreement, the check-list animation, failing checks and resource requests,
// and the window closed while the task runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "OnlineRenew/OnlineRenewEnvTestHandler.h"
#include "OnlineRenew/OnlineRenewErrorHandler.h"
#include "OnlineRenew/OnlineRenewSelectWorkHandler.h"
#include "ServiceSettings.h"
#include "main_support.h"
#include "maker_server.h"
#include "online_machine.h"
#include "qx/clock.h"
#include "qx/utf8.h"
#include "test_paths.h"

namespace maintest {
namespace {

using qx::machine::Json;

const char* const kWin10Keys[] = {"boot",           "QXWinPE_v2.3_online", "Devices_Win10x64_db", "Devices_Win10x64_7z",
                                  "DaemonX64_v1.1", "DaemonX86_v1.1"};

SelectedSystemInfo Win(const std::string& family, const std::string& arch, int64_t build) {
  SelectedSystemInfo s;
  s.system_val = family;
  s.system_name = "Windows 10";
  s.mirror.mirror_val = family + "_pro_x64";
  s.mirror.mirror_name = "专业版 22H2 64位";
  s.mirror.arch = arch;
  s.mirror.mirror_version = build;
  s.mirror.mirror_md5 = "0123456789abcdef0123456789abcdef";
  s.mirror.mirror_suffix = "esd";
  return s;
}

class EnvTestPage : public qx::test::OnMakerServer<InstalledMainWndTest> {
 protected:
  // With the plain-HTTP listener the network check asks.
  static void SetUpTestSuite() { server_ = new qx::test::MakerServer("127.0.0.1:0", "", "127.0.0.1:0"); }
  void SetUp() override {
    MainWndTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(qx::test::PrepareOnlineMachine(machine_));
    server_->put_data("config.json", R"({"code":200,"msg":"ok","data":{"downloadToken":"T0K3N","ReportSwitch":"1"}})");
    server_->put_data("faults.json", "[]");
    Json resources = Json::object();
    for (const char* key : kWin10Keys)
      resources[key] = {{"file_name", std::string(key) + ".bin"},
                        {"file_size", 1024},
                        {"file_md5", "00112233445566778899aabbccddeeff"},
                        {"url", server_->url() + "/files/" + key}};
    server_->put_data("resources.json", resources.dump());
    std::remove((server_->data_dir() + "/stats.jsonl").c_str());
    qx::test::InstallProduct(machine_.Root(), server_);
    SetProbe(true);
    Forget();
  }
  static void SetProbe(bool up) {
    std::wstring url =
        up ? std::wstring(server_->http_url().begin(), server_->http_url().end()) : L"http://127.0.0.1:1/";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QXReNewSystem", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"NetworkProbeUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                   static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // The window past its start-up, on the online page.
  CMainDlg* Open() {
    drv::OnModal(L"LAYOUT:XML_DLG_WELCOME", {[] { EXPECT_TRUE(drv::Click(L"btn_close")); }});
    CMainDlg* dlg = CMainDlg::CreateMainWindow();
    EXPECT_TRUE(Until([dlg] { return dlg->IsReady(); }));
    drv::ClearSteps();
    return dlg;
  }
  // Chooses the image as the selection page would and switches the work tab to the test.
  static OnlineRenewEnvTestHandler* Start(CMainDlg* dlg, const SelectedSystemInfo& image) {
    OnlineRenewHandler& online = dlg->GetOnlineRenewHandler();
    online.GetSelectWorkHandler()->GetSelectedSystem() = image;
    EXPECT_TRUE(Tab(L"tabctrl_page_online_renew_work")->SetCurSel(1));
    return online.GetEnvTestHandler();
  }
  static int Page() { return Tab(L"tabctrl_page_online_renew_work")->GetCurSel(); }
  static std::vector<std::string> Requested() {
    std::vector<std::string> keys;
    for (const nlohmann::json& e : server_->log()) {
      std::string target = e["target"].get<std::string>();
      if (target.rfind("/Index/Winre/getOtherSourceV2?", 0) != 0) continue;
      size_t at = target.find("val=");
      keys.push_back(target.substr(at + 4, target.find('&', at) - at - 4));
    }
    return keys;
  }
  static std::vector<nlohmann::json> Stats() {
    Forget();  // the sender posts what it holds
    std::vector<nlohmann::json> out;
    for (const auto& e : qx::test::JsonLines(server_->data_dir() + "/stats.jsonl"))
      if (e["content"].value("type", "") == "process") out.push_back(e["content"]["ext_data"]);
    return out;
  }
  // The "process" events the server has been sent, once `count` arrived or 10 s went by: the
  // sender posts what it holds when the account goes, and the server writes after answering.
  static std::vector<nlohmann::json> ServerStats(size_t count) {
    std::vector<nlohmann::json> out;
    for (int i = 0; i < 500 && out.size() < count; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      out = Stats();
    }
    return out;
  }
  // The rows as they stand: each status text and progress value, and which success icons show.
  static std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    for (const wchar_t* row : {L"one", L"two", L"three", L"four"}) {
      const std::wstring name(row);
      rows.push_back(Text(W((L"text_env_" + name + L"_status").c_str())) + L" " +
                     std::to_wstring(Value((L"pg_env_" + name).c_str())) +
                     (W((L"icon_success_env_" + name).c_str())->IsVisible(FALSE) ? L" done" : L""));
    }
    return rows;
  }
  static OnlineRenewErrorHandler* Errors() { return CMainDlg::Instance()->GetOnlineRenewHandler().GetErrorHandler(); }
  static bool Shown(const wchar_t* name) { return W(name)->IsVisible(TRUE) != FALSE; }
  static int Value(const wchar_t* name) { return sobj_cast<SProgress>(W(name))->GetValue(); }
  static int Max(const wchar_t* name) {
    int low = 0, high = 0;
    sobj_cast<SProgress>(W(name))->GetRange(&low, &high);
    return high;
  }
};

TEST_F(EnvTestPage, APassingRunAnimatesEveryRowThenTheAgreementOpensTheDownloadPage) {
  CMainDlg* dlg = Open();
  std::vector<std::wstring> row4;
  bool agreed = false;
  drv::OnModal(L"LAYOUT:XML_DLG_PROTOCOL", {[&] {
                 EXPECT_TRUE(Shown(L"icon_success_env_four"));
                 EXPECT_TRUE(Shown(L"text_tip2"));
                 EXPECT_FALSE(Shown(L"text_tip1"));
                 EXPECT_TRUE(drv::Click(L"chk_protocol"));
                 for (int i = 0; i < 5; ++i) drv::Advance(1000);
                 EXPECT_TRUE(drv::Click(L"btn_confirm"));
                 agreed = true;
               }});
  OnlineRenewEnvTestHandler* page = Start(dlg, Win("win10", "amdx64", 19045));
  EXPECT_EQ(Text(W(L"text_env_one_status")), L"等待检测");
  EXPECT_TRUE(Shown(L"text_tip1"));
  EXPECT_EQ(Tab(L"tabctrl_page_online_renew_status")->GetCurSel(), 1);
  ASSERT_TRUE(Until([&] {
    if (W(L"textanimate_env_four")->IsVisible(TRUE)) {
      std::wstring t = Text(W(L"text_env_four_status"));
      if (row4.empty() || row4.back() != t) row4.push_back(t);
    }
    return agreed && Page() == 2;
  })) << "page "
      << Page() << " agreed " << agreed << " row1 " << qx::utf8::Encode(Text(W(L"text_env_one_status"))) << " row4 "
      << qx::utf8::Encode(Text(W(L"text_env_four_status"))) << " requested " << Requested().size();
  EXPECT_EQ(row4.front(), L"正在下载云端文件列表");
  for (auto [bar, count] : {std::pair{L"pg_env_one", 22}, std::pair{L"pg_env_two", 3}, std::pair{L"pg_env_three", 3},
                            std::pair{L"pg_env_four", 2}}) {
    EXPECT_EQ(Max(bar), count);
    EXPECT_EQ(Value(bar), count);
  }
  EXPECT_EQ(Text(W(L"text_env_four_status")), L"检测成功");
  EXPECT_EQ(Requested(), std::vector<std::string>(std::begin(kWin10Keys), std::end(kWin10Keys)));
  std::vector<std::string> keys;
  for (const auto& [key, file] : page->GetResourceMap()) {
    keys.push_back(key);
    EXPECT_EQ(file.name, key);
    EXPECT_EQ(file.file_size, 1024u);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"DaemonX64_v1.1", "DaemonX86_v1.1", "Devices_Win10x64_7z",
                                            "Devices_Win10x64_db", "QXWinPE_v2.3_online", "boot"}));
  EXPECT_STREQ(page->GetWorkDir(), L"D:\\$$QXReNewSystem$$");
  EXPECT_STREQ(page->GetPeWorkDir(), L"C:\\$$QXReNewSystemPE$$");
  delete CMainDlg::Instance();
  EXPECT_EQ(
      ServerStats(1),
      (std::vector<nlohmann::json>{{{"event_type", "parameter"}, {"condition_result", "1"}, {"condition_cause", ""}}}));
}

// The busy hint of a click on the USB page while the test runs asks the user to wait for the test:
// it goes, as if answered, when the test ends, so the agreement is the only dialog on show; a test
// that fails takes it away with its error page. Nothing answers the hint here.
TEST_F(EnvTestPage, ABusyHintOpenedDuringTheTestGoesWhenTheTestEnds) {
  struct Case {
    const char* what;
    bool network;
    int pageAfter;
    bool agreement;
  } cases[] = {
      {"passing: the agreement", true, 2, true},
      {"failing: the error page", false, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetProbe(c.network);
    CMainDlg* dlg = Open();
    BusyHint hint;
    bool agreed = false;
    bool hintShownUnder = true, maskShownUnder = true;
    HWND topUnderAgreement = nullptr, agreement = nullptr;
    hint.Expect([&] { return Page() == c.pageAfter && (agreed || !c.agreement); });
    drv::OnModal(L"LAYOUT:XML_DLG_PROTOCOL", {[&] {
                   agreement = drv::RunningModal(L"LAYOUT:XML_DLG_PROTOCOL");
                   hintShownUnder = IsWindowVisible(hint.window) != FALSE;
                   maskShownUnder = IsWindowVisible(GetParent(hint.window)) != FALSE;
                   topUnderAgreement = CDlgOwnerStack::Instance().GetTopVisibleWindow();
                   EXPECT_TRUE(drv::Click(L"chk_protocol"));
                   for (int i = 0; i < 5; ++i) drv::Advance(1000);
                   EXPECT_TRUE(drv::Click(L"btn_confirm"));
                   agreed = true;
                 }});
    Start(dlg, Win("win10", "amdx64", 19045));
    ASSERT_TRUE(drv::Click(L"btn_navigation_udisk_renew"));
    ASSERT_TRUE(Until([&] { return hint.ended && Page() == c.pageAfter; })) << "page " << Page();
    drv::ClearSteps();
    EXPECT_EQ(hint.text, L"正在检测系统重装环节，请等待任务结\n束后再重试\n");
    EXPECT_FALSE(hint.outlived);
    EXPECT_FALSE(IsWindow(hint.window));
    EXPECT_EQ(Tab(L"tabctrl_main")->GetCurSel(), 0) << "the page stays";
    EXPECT_EQ(agreed, c.agreement);
    if (c.agreement) {
      EXPECT_FALSE(hintShownUnder);
      EXPECT_FALSE(maskShownUnder);
      EXPECT_EQ(topUnderAgreement, agreement) << "the agreement, alone on the owner stack";
    }
    EXPECT_TRUE(IsWindowEnabled(dlg->m_hWnd));
    delete CMainDlg::Instance();
    drv::PumpUntilIdle();
    Forget();
  }
  SetProbe(true);
}

// The first failing check ends the run on its panel: the list stands where it was, no agreement,
// and one event with the check's cause.
TEST_F(EnvTestPage, AFailingCheckStopsTheListOnItsPanelAndSendsItsCause) {
  const std::wstring m10 = L"当前内存容量为: 3.40 GB，无法进行系统重装，最小内存需求为 4GB";
  machine_.Set("memory", {{"total", 3650722201ull}});
  CMainDlg* dlg = Open();
  bool agreement = false;
  drv::OnModal(L"LAYOUT:XML_DLG_PROTOCOL", {[&] {
                 agreement = true;
                 drv::Click(L"btn_close");
               }});
  Start(dlg, Win("win11", "amdx64", 22631));
  ASSERT_TRUE(Until([] { return Page() == 4; })) << "rows " << qx::utf8::Encode(Rows()[0]);
  EXPECT_EQ(Errors()->GetCurrentKind(), 9);
  ASSERT_NE(Errors()->GetCurrentPanel(), nullptr);
  EXPECT_EQ(std::wstring(Errors()->GetCurrentPanel()->GetName()), L"wnd_env_error_common");
  EXPECT_EQ(Text(Errors()->GetCurrentPanel()->FindChildByName(L"text_common_error")), m10);
  // The strip stays on the step that failed.
  EXPECT_EQ(Tab(L"tabctrl_page_online_renew_status")->GetCurSel(), 1);
  const std::vector<std::wstring> stood = Rows();
  for (int i = 0; i < 40; ++i) drv::Advance(500);
  EXPECT_EQ(Rows(), stood);
  EXPECT_FALSE(W(L"icon_success_env_four")->IsVisible(FALSE));
  EXPECT_FALSE(agreement);
  drv::DropModalWait(L"LAYOUT:XML_DLG_PROTOCOL");
  delete CMainDlg::Instance();
  auto stats = ServerStats(1);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0]["condition_result"], "0");
  EXPECT_EQ(stats[0]["condition_cause"], qx::utf8::Encode(m10));
}

// Declined or closed, the agreement leads to the cancelled panel (kind 7) and sends nothing.
TEST_F(EnvTestPage, AnAgreementDeclinedOrClosedShowsTheCancelledPanel) {
  for (const wchar_t* button : {L"btn_cancel", L"btn_close"}) {
    SCOPED_TRACE(qx::utf8::Encode(button));
    CMainDlg* dlg = Open();
    drv::OnModal(L"LAYOUT:XML_DLG_PROTOCOL", {[button] { EXPECT_TRUE(drv::Click(button)); }});
    Start(dlg, Win("win10", "amdx64", 19045));
    ASSERT_TRUE(Until([] { return Page() == 4; }));
    EXPECT_EQ(Errors()->GetCurrentKind(), 7);
    ASSERT_NE(Errors()->GetCurrentPanel(), nullptr);
    EXPECT_EQ(std::wstring(Errors()->GetCurrentPanel()->GetName()), L"wnd_env_error_cancel");
    EXPECT_TRUE(W(L"icon_success_env_four")->IsVisible(FALSE)) << "the list had ended";
    delete CMainDlg::Instance();
    EXPECT_TRUE(ServerStats(0).empty());
    drv::PumpUntilIdle();
    Forget();
  }
}

// A retry after a failure starts over: the rows wait again, the map is empty until the new
// requests fill it.
TEST_F(EnvTestPage, ARetryResetsTheRowsAndTheResources) {
  SetProbe(false);
  const size_t before = Requested().size();
  CMainDlg* dlg = Open();
  OnlineRenewEnvTestHandler* page = Start(dlg, Win("win10", "amdx64", 19045));
  ASSERT_TRUE(Until([] { return Page() == 4; }));
  EXPECT_EQ(Errors()->GetCurrentKind(), 5);
  EXPECT_EQ(page->GetResourceMap().size(), 6u);
  EXPECT_NE(Rows()[0], L"等待检测 0") << "the first row had moved";
  SetProbe(true);
  bool agreement = false;
  drv::OnModal(L"LAYOUT:XML_DLG_PROTOCOL", {[&] {
                 agreement = true;
                 drv::Click(L"btn_close");
               }});
  // The new run's first request is held, so the map is looked at before the task can fill it.
  server_->put_data("faults.json", R"([{"path":"/Index/Winre/getOtherSourceV2","delay_ms":5000,"times":1}])");
  ASSERT_TRUE(drv::Click(Errors()->GetCurrentPanel()->FindChildByName(L"btn_error_retry")));
  drv::PumpUntilIdle();
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(Rows(), std::vector<std::wstring>(4, L"等待检测 0"));
  EXPECT_TRUE(Shown(L"text_tip1"));
  EXPECT_FALSE(Shown(L"text_tip2"));
  EXPECT_TRUE(page->GetResourceMap().empty());
  ASSERT_TRUE(Until([&] { return agreement; }));
  EXPECT_EQ(Requested().size(), before + 12);
  EXPECT_EQ(page->GetResourceMap().size(), 6u);
}

// The window closes while the task pauses on a clock that stands still: the close returns, and
// the task ends as its failure would without reporting it.
TEST_F(EnvTestPage, TheWindowClosedDuringTheTaskEndsItQuietly) {
  machine_.Set("memory", {{"total", 3650722201ull}});
  const size_t before = Requested().size();
  CMainDlg* dlg = Open();
  Start(dlg, Win("win11", "amdx64", 22631));
  // The task's pause after the list is a second; the close comes well inside it.
  ASSERT_TRUE(Until([before] { return Requested().size() == before + 6; }));
  EXPECT_EQ(Page(), 1);
  delete CMainDlg::Instance();
  auto stats = ServerStats(1);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0]["condition_result"], "0");
}

TEST_F(EnvTestPage, AResourceFailureEndsTheRunAtItsKeyWithoutAStatisticsEvent) {
  struct Row {
    const char* what;
    const char* faults;
    Json reply;  // for "boot"
    bool probeUp;
    size_t requests;
  } rows[] = {
      {"status 500, the probe up", R"([{"path":"/Index/Winre/getOtherSourceV2","status":500}])", nullptr, true, 1},
      {"status 500, the probe down", R"([{"path":"/Index/Winre/getOtherSourceV2","status":500}])", nullptr, false, 1},
      {"a name that climbs out", "[]", Json{{"file_name", "../x"}, {"file_size", 1}}, true, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    server_->put_data("faults.json", r.faults);
    if (!r.reply.is_null()) {
      Json resources = Json::parse(qx::test::RunProgram("/bin/cat", {server_->data_dir() + "/resources.json"}).out);
      resources["boot"] = r.reply;
      server_->put_data("resources.json", resources.dump());
    }
    SetProbe(r.probeUp);
    size_t before = Requested().size();
    CMainDlg* dlg = Open();
    OnlineRenewEnvTestHandler* page = Start(dlg, Win("win10", "amdx64", 19045));
    ASSERT_TRUE(Until([&] { return Requested().size() >= before + r.requests; }));
    for (int i = 0; i < 10; ++i) drv::Advance(500);
    // The report stopped the animation where it stood.
    const std::wstring stood = Text(W(L"text_env_one_status"));
    const int value = Value(L"pg_env_one");
    for (int i = 0; i < 40; ++i) drv::Advance(500);
    EXPECT_EQ(Text(W(L"text_env_one_status")), stood);
    EXPECT_EQ(Value(L"pg_env_one"), value);
    EXPECT_EQ(Requested().size(), before + r.requests);
    EXPECT_TRUE(page->GetResourceMap().empty());
    EXPECT_TRUE(Stats().empty());
    delete CMainDlg::Instance();
    drv::PumpUntilIdle();
    Forget();
  }
}

}  // namespace
}  // namespace maintest
