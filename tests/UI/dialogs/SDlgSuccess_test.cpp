// The result dialog and the network notice on the headless toolkit: the system's description by
// build and processor, the content area by the page's load results, the notice before the dialog
// on a machine without an adapter, the product tiles' pages, and against the maker's server the
// "process" statistic, none when the user module does not start, and the UI-thread dispatcher's
// window given back when the dialog goes.
#include "SDlgSuccess.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "BLLUserMgr.h"
#include "MainThreadTask.h"
#include "ProductConfig.h"
#include "SDlgErrorNetwork.h"
#include "ServiceSettings.h"
#include "art_support.h"
#include "uikit/WkeApi.h"
#include "maker_server.h"
#include "qx/utf8.h"

namespace uikittest {
namespace {

using qx::machine::Json;

const char kAdapter[] = R"({"instance_id": "PCI\\VEN_8086&DEV_15B8\\3&1&0&FE", "class": "Net",
  "description": "Intel(R) Ethernet Connection", "hardware_ids": ["PCI\\VEN_8086&DEV_15B8"]})";

// The dialog with its load results in reach.
class Success : public SDlgSuccess {
 public:
  using SDlgSuccess::OnAdLoadNotify;
};

class SDlgSuccessTest : public UiKitTest {
 protected:
  void SetUp() override {
    UiKitTest::SetUp();
    machine_.Set("devices", Json::array({Json::parse(kAdapter)}));
    WkeApi::Initialize();
  }
  void TearDown() override {
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
    UiKitTest::TearDown();
  }
  static SWindow* W(const wchar_t* name) { return drv::Find(name); }
  static bool Shown(const wchar_t* name) { return W(name)->IsVisible(TRUE) != FALSE; }
  // Runs the dialog over no owner; `inside` in its loop, then btn_ok.
  static INT_PTR Run(SDlgSuccess& dlg, const std::function<void()>& inside) {
    INT_PTR code = -1;
    drv::RunSteps({[&] { code = dlg.DoModal(nullptr); },
                   [&] {
                     drv::PumpUntilIdle();
                     inside();
                     if (drv::Click(L"btn_ok")) return;
                     ADD_FAILURE() << "no visible btn_ok";
                     dlg.EndDialog(-2);
                   }});
    drv::PumpUntilIdle();
    EXPECT_FALSE(drv::StepsPending());
    return code;
  }
  static void SetCurrentVersion(const wchar_t* name, const wchar_t* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    if (text)
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    else
      RegDeleteValueW(key, name);
    RegCloseKey(key);
  }
};

// Builds 10240 to 21995 are Windows 10 with their display version: 18363 among them.
TEST_F(SDlgSuccessTest, TheSystemIsDescribedByItsBuildAndItsProcessor) {
  struct Case {
    const wchar_t* build;  // null: no value
    const wchar_t* display;
    const char* arch;
    const wchar_t* want;
  } cases[] = {
      {L"22621", L"22H2", "amd64", L"win11 22H2 x64"}, {L"21996", L"21H2", "amd64", L"win11 21H2 x64"},
      {L"21995", L"21H2", "amd64", L"win10 21H2 x64"}, {L"19045", L"22H2", "amd64", L"win10 22H2 x64"},
      {L"18363", L"1909", "amd64", L"win10 1909 x64"}, {L"10240", nullptr, "x86", L"win10  x86"},
      {L"9600", L"ignored", "amd64", L"win7 SP1 x64"}, {L"7601", L"ignored", "x86", L"win7 SP1 x86"},
      {L"7600", L"ignored", "ia64", L"win7 SP1 x64"},  {L"7599", L"22H2", "amd64", L"  x64"},
      {nullptr, L"22H2", "amd64", L"  x64"},           {L"22631", L"23H2", "arm64", L"win11 23H2 Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::utf8::Encode(c.want));
    machine_.Set("windows.arch", c.arch);
    SetCurrentVersion(L"CurrentBuildNumber", c.build);
    SetCurrentVersion(L"DisplayVersion", c.display);
    EXPECT_EQ(SDlgSuccess::DescribeSystem(), c.want);
  }
}

// Without a server the page fails to load: the tiles show. Later results decide as they come.
TEST_F(SDlgSuccessTest, TheContentAreaFollowsTheLastLoadResult) {
  struct Case {
    const char* what;
    std::vector<EventWkeNotify::NotifyNum> results;
    bool adShown;
  } cases[] = {
      {"the page's own failure", {}, false},
      {"loaded", {EventWkeNotify::NotifyLoadSucceeded}, true},
      {"loaded, then failed", {EventWkeNotify::NotifyLoadSucceeded, EventWkeNotify::NotifyLoadFailed}, false},
      {"failed, then loaded", {EventWkeNotify::NotifyLoadFailed, EventWkeNotify::NotifyLoadSucceeded}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Success dlg;
    EXPECT_EQ(Run(dlg,
                  [&] {
                    ASSERT_TRUE(drv::WaitFor([] { return Shown(L"btn_ad1"); }, 20000));
                    EXPECT_FALSE(dlg.IsAdShown());
                    for (auto code : c.results) dlg.OnAdLoadNotify(code);
                    drv::PumpUntilIdle();
                    EXPECT_EQ(Shown(L"ui_ad"), c.adShown);
                    EXPECT_EQ(Shown(L"btn_ad1"), !c.adShown);
                    EXPECT_EQ(Shown(L"btn_ad2"), !c.adShown);
                    EXPECT_EQ(W(L"text_title")->GetWindowText(), L"栖云重装助手");
                  }),
              8);
    EXPECT_EQ(dlg.IsAdShown(), c.adShown);
  }
}

TEST_F(SDlgSuccessTest, TheTilesOpenTheMakersProductPagesOnlyFromItsSite) {
  const std::wstring ini = GetServiceIniPath();
  CreateDirectoryW(GetDataFolder().c_str(), nullptr);
  for (const wchar_t* site : {L"https://site.example/", L"", L"file:///C:/Windows/"}) {
    SCOPED_TRACE(qx::utf8::Encode(site));
    std::remove(machine_.Path("out/shellexecute.jsonl").c_str());
    ASSERT_TRUE(WritePrivateProfileStringW(L"Service", L"site_base", site, ini.c_str()));
    ServiceSettings::Reset();
    Success dlg;
    Run(dlg, [&] {
      dlg.OnAdLoadNotify(EventWkeNotify::NotifyLoadFailed);
      drv::PumpUntilIdle();
      EXPECT_TRUE(drv::Click(L"btn_ad1"));
      EXPECT_TRUE(drv::Click(L"btn_ad2"));
    });
    auto opens = qx::test::JsonLines(machine_.Path("out/shellexecute.jsonl"));
    if (std::wstring(site) != L"https://site.example/") {
      EXPECT_TRUE(opens.empty());
      continue;
    }
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0]["file"], "https://site.example/driver");
    EXPECT_EQ(opens[0]["verb"], "open");
    EXPECT_EQ(opens[1]["file"], "https://site.example/recovery");
  }
}

TEST_F(SDlgSuccessTest, WithoutANetworkAdapterTheNoticeComesFirst) {
  struct Case {
    const char* what;
    Json devices;
    bool notice;
  } cases[] = {
      {"an adapter", Json::array({Json::parse(kAdapter)}), false},
      {"none present",
       Json::array({{{"instance_id", "PCI\\VEN_10EC&DEV_8168\\01"}, {"class", "Net"}, {"present", false}}}), true},
      {"only a virtual one", Json::array({{{"instance_id", "ROOT\\NET\\0000"}, {"class", "Net"}}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The device tree is made with the machine.
    qx::test::TempMachine machine(Json{{"clock", {{"mode", "manual"}}}, {"devices", c.devices}});
    std::vector<std::string> order;
    if (c.notice) {
      drv::OnModal(L"LAYOUT:XML_DLG_ERROR_NETWORK", {[&] {
                     order.push_back("notice");
                     EXPECT_EQ(W(L"text_heading")->GetWindowText(), L"网卡驱动安装失败");
                     EXPECT_EQ(W(L"text_hint")->GetWindowText(), L"请扫码查看解决方法");
                     EXPECT_TRUE(drv::Click(L"btn_close"));
                   }});
    }
    Success dlg;
    Run(dlg, [&] {
      order.push_back("result");
      EXPECT_EQ(W(L"text_heading"), nullptr) << "no notice open";
    });
    EXPECT_EQ(order, c.notice ? (std::vector<std::string>{"notice", "result"}) : std::vector<std::string>{"result"});
    drv::ClearSteps();  // nothing of this case reaches the next
  }
}

TEST_F(SDlgSuccessTest, TheNetworkNoticeEndsWithEightThroughItsCloseButton) {
  SDlgErrorNetwork notice;
  INT_PTR code = -1;
  drv::RunSteps({[&] { code = notice.DoModal(nullptr); },
                 [&] {
                   EXPECT_TRUE(drv::Click(L"text_heading"));  // the texts end nothing
                   EXPECT_TRUE(::IsWindow(notice.m_hWnd));
                   EXPECT_TRUE(drv::Click(L"btn_close"));
                 }});
  drv::PumpUntilIdle();
  EXPECT_EQ(code, 8);
}

// Against the maker's server: the product installed, statistics on.
class SDlgSuccessServerTest : public qx::test::OnMakerServer<SDlgSuccessTest> {
 protected:
  void SetUp() override {
    SDlgSuccessTest::SetUp();
    std::remove((server_->data_dir() + "/stats.jsonl").c_str());
    qx::test::InstallProduct(machine_.Root(), server_);
    ServiceSettings::Reset();
    CBLLUserMgr::Release();
  }
  std::vector<nlohmann::json> Processes() {
    CBLLUserMgr::Release();  // the sender posts what it holds
    std::vector<nlohmann::json> out;
    for (const nlohmann::json& line : qx::test::JsonLines(server_->data_dir() + "/stats.jsonl"))
      if (line["content"]["type"] == "process") out.push_back(line["content"]);
    return out;
  }
};

TEST_F(SDlgSuccessServerTest, TheResultIsReportedOnceTheModuleStartsAndTheDispatcherComesBack) {
  server_->put_data("config.json", R"({"code":200,"data":{"ReportSwitch":"1"}})");
  SHostWnd owner;
  ShowXml(owner, "<SOUI width='200' height='100'><root/></SOUI>");
  CMainThreadDispatcher& dispatcher = CMainThreadDispatcher::Instance();
  dispatcher.SetWindow(owner.m_hWnd);
  Success dlg;
  HWND during = nullptr, self = nullptr;
  Run(dlg, [&] { during = dispatcher.GetWindow(), self = dlg.m_hWnd; });
  EXPECT_EQ(during, self);
  EXPECT_EQ(dispatcher.GetWindow(), owner.m_hWnd) << "the window before the dialog has the role again";
  auto processes = Processes();
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_EQ(processes[0]["window"], "MainWnd");
  EXPECT_EQ(processes[0]["button"], "");
  EXPECT_EQ(processes[0]["ext_data"]["renew_result"], "1");
  EXPECT_EQ(processes[0]["ext_data"]["renew_cause"], "");
  EXPECT_EQ(processes[0]["ext_data"]["event_type"], "parameter");
  EXPECT_EQ(processes[0]["ext_data"]["system"], qx::utf8::Encode(SDlgSuccess::DescribeSystem()));
  owner.DestroyWindow();
}

TEST_F(SDlgSuccessServerTest, NoStatisticWhenTheModuleDoesNotStart) {
  server_->put_data("config.json", R"({"code":500})");  // statistics would be on, but Start fails
  Success dlg;
  EXPECT_EQ(Run(dlg, [] {}), 8);
  EXPECT_TRUE(Processes().empty());
}

}  // namespace
}  // namespace uikittest
