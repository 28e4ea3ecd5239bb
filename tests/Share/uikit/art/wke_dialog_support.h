// The web-page dialog over the real engine and the maker's server: the product installed on the
// test's machine against one server per suite (its CA trusted), the account module started,
// node.dll loaded as at start-up; a main window that records what the bridge posts to it.
#pragma once
#include <string>
#include <vector>

#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "QXLog.h"
#include "ServiceSettings.h"
#include "dlgbase_support.h"
#include "host_files.h"
#include "maker_server.h"
#include "uikit/SDlgWke.h"
#include "uikit/WkeApi.h"
#include "wke_page.h"

namespace uikittest {

using qx::test::ClickPageElement;
using qx::test::OnPageClick;
using qx::test::PageJs;
using qx::test::PumpDriverUntil;

// Stands in for the main window: keeps the messages the bridge posts (0x48E, 0x490).
class MainWnd : public SHostWnd {
 public:
  std::vector<std::pair<UINT, WPARAM>> got;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_WKE_USER_LOGIN || uMsg == WM_WKE_QQ_LOGIN) {
      got.push_back({uMsg, wParam});
      lResult = 0;
      return TRUE;
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
};

class WkeServerTest : public DlgBaseTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new qx::test::MakerServer();
    server_->put_data("config.json",
                      R"({"code":200,"data":{"LatestVersion":"350","ReportSwitch":"1","PageFailReport":"1"}})");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    DlgBaseTest::SetUp();
    // The suite's cases share the server: each counts only its own requests.
    logStart_ = server_->log().size();
    if (MissingModule())
      machine_.Set("modules", qx::machine::Json::array({{{"name", MissingModule()}, {"missing", true}}}));
    qx::test::InstallProduct(machine_.Root(), server_);
    ServiceSettings::Reset();
    QXLogInit::CLogMgr::Instance()->SetLogFolder(L"C:\\logs", QXLogInit::kLogId);
    QXLogInit::CLogMgr::Instance()->InitLogger(2, L"QXLog.log", QXLogInit::kLogId);
    CBLLUserMgr* mgr = CBLLUserMgr::Instance();
    bool started = InitUserMgrFromSettings() && mgr->Start(nullptr, mgr->Texts(), false, false);
    WkeApi::Initialize();
    if (!MissingModule()) {
      ASSERT_TRUE(started);
      ASSERT_NE(WkeApi::wkeCreateWebView, nullptr);
    }
    ShowXml(main_, "<SOUI width='300' height='200'><root/></SOUI>", 0, 0);
    CDlgOwnerStack::Instance().SetMainWindow(main_.m_hWnd);
  }
  void TearDown() override {
    CDlgOwnerStack::Instance().SetMainWindow(nullptr);
    if (::IsWindow(main_.m_hWnd)) main_.DestroyWindow();
    DlgBaseTest::TearDown();
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
    // The next case logs into its own machine's folder.
    QXLogInit::CLogMgr::Instance()->ReleaseLogger(QXLogInit::kLogId);
  }

  // A module the machine lacks ("missing" in machine.json), or none.
  virtual const char* MissingModule() const { return nullptr; }

 public:
  // Runs a dialog of the kind over the main window; inside runs in its loop once the first load
  // has ended (page or error view) and must end it.
  static INT_PTR RunKind(SDlgWke& dlg, int kind, const std::function<void(SDlgWke&)>& inside) {
    dlg.SetPageKind(kind);
    return RunModal(dlg, CDlgOwnerStack::Instance().GetMainWindow(), [&] {
      EXPECT_TRUE(WaitLoaded(dlg));
      inside(dlg);
    });
  }
  // Until the page or the error view shows.
  static bool WaitLoaded(SDlgWke& dlg) {
    return PumpDriverUntil([&] { return dlg.GetLoadState() == 0 || Visible(dlg, L"wnd_error"); });
  }
  static bool Visible(SDlgWke& dlg, const wchar_t* name) {
    SWindow* w = dlg.FindChildByName(name);
    return w && w->IsVisible(FALSE);
  }
  static SWkeWebkit* Web(SDlgWke& dlg) { return dlg.FindChildByName2<SWkeWebkit>(L"wke_test"); }
  static SIZE HostSize(HWND hwnd) {
    RECT rc = WndRect(hwnd);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
  }
  // The targets the server was asked for in this case whose path is `path`.
  static std::vector<std::string> Requests(const std::string& path) {
    std::vector<std::string> targets;
    std::vector<nlohmann::json> log = server_->log();
    for (size_t i = logStart_; i < log.size(); ++i) {
      std::string t = log[i].value("target", "");
      if (t.substr(0, t.find('?')) == path) targets.push_back(t);
    }
    return targets;
  }
  static std::string Log() {
    QXLogInit::CLogMgr::FlushLogger(QXLogInit::kLogId);
    return hostfs::Get("drives/C/logs/QXLog.log");
  }
  static size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

 protected:
  static inline qx::test::MakerServer* server_ = nullptr;
  static inline size_t logStart_ = 0;
  MainWnd main_;
};

}  // namespace uikittest
