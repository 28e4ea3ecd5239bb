// The advert tests' host: the maker's server with its advert pages, a machine with the product
// installed against it, the engine as start-up loads it, and a host window that stands in for the
// main window (the UI-thread dispatcher's window, the receiver of the bar's status scripts).
#pragma once
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdvertiseCopyData.h"
#include "AdvertiseUI.h"
#include "AdvertiseWebAd.h"
#include "BLLUserMgr.h"
#include "MainThreadTask.h"
#include "ServiceSettings.h"
#include "host_support.h"
#include "maker_server.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "uikit/SWkeWebkit.h"
#include "advert_pages.h"
#include "wke_page.h"

namespace adverttest {

using namespace toolkittest;
using qx::machine::Json;

// Views "bar" and "panel" (720 x 180 each, one above the other) and what their pages log.
class AdvertHost : public SHostWnd, public IBLLAdvertiseUI {
 public:
  std::vector<std::string> userIds;  // what SupplyUserId was called with, in order

  void SupplyUserId(CBLLAdvertiseUI* advertise) override {
    userIds.push_back("user");
    if (advertise->GetAdvertiseMgr()) advertise->GetAdvertiseMgr()->SetUserId(L"u-1");
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_MAIN_THREAD_TASK) {
      CMainThreadDispatcher::Instance().OnWindowMessage(hWnd, uMsg, wParam, lParam);
      return lResult = 0, TRUE;
    }
    if (uMsg == WM_COPYDATA) {
      // As the bottom bar: a record of code 20002 runs in the bar's view.
      const CopyDataMsg* msg = CopyDataMsg::FromCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      auto* bar = static_cast<SWkeWebkit*>(FindChildByName(L"bar"));
      if (msg && msg->code == kCopyDataAdvertScript && bar && bar->GetWebView())
        WkeApi::wkeRunJSW(bar->GetWebView(), msg->text_ptr);
      return lResult = 0, TRUE;
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
};

// What each view's page wrote to its console.
struct Consoles {
  std::map<wkeWebView, std::vector<std::string>> lines;
  static void OnConsole(wkeWebView view, void* self, wkeConsoleLevel, const wkeString text, const wkeString, unsigned,
                        const wkeString) {
    static_cast<Consoles*>(self)->lines[view].push_back(WkeApi::wkeGetString(text));
  }
};

class AdvertTest : public HostTest {
 protected:
  static void SetUpTestSuite() {
    server_ = new qx::test::MakerServer();
    // Statistics on: the panel's click statistics reach the server.
    server_->put_data("config.json", R"({"code":200,"data":{"ReportSwitch":"1"}})");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    HostTest::SetUp();
    app_->RegisterWindowClass<SWkeWebkit>();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    Close();
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
    machine_.reset();
    HostTest::TearDown();
    Gdiplus::GdiplusShutdown(gdiplus_);
  }

  // A machine with the product installed against the server, its user module started, the engine
  // loaded; then the host. The advert module's texts come at once unless the patch says otherwise.
  void Machine(const Json& patch = Json::object()) {
    Json description = {{"adv", {{"step_ms", 0}}}};
    description.merge_patch(patch);
    machine_.reset();  // back to the machine before it, then the new one
    machine_ = std::make_unique<qx::test::TempMachine>(description);
    std::string error;
    ASSERT_EQ(qx::trust::Add(machine_->Root(), server_->ca_file(), &error), qx::trust::AddResult::kAdded) << error;
    qx::test::InstallProduct(machine_->Root(), server_);
    ServiceSettings::Reset();
    CBLLUserMgr::Release();
    ASSERT_TRUE(InitUserMgrFromSettings());
    CBLLUserMgr* mgr = CBLLUserMgr::Instance();
    ASSERT_TRUE(mgr->Start(nullptr, mgr->Texts(), false, false));
    WkeApi::Initialize();
    host_ = std::make_unique<AdvertHost>();
    ShowXml(*host_,
            "<SOUI width='720' height='540'><root colorBkgnd='#ffffff'>"
            "<wkeWebkit name='bar' pos='0,0' size='720,180'/><wkeWebkit name='panel' pos='0,180' size='720,180'/>"
            "<wkeWebkit name='other' pos='0,360' size='720,180'/></root></SOUI>",
            0, 0);
    CMainThreadDispatcher::Instance().SetWindow(host_->m_hWnd);
    for (const wchar_t* name : {L"bar", L"panel", L"other"}) {
      SWkeWebkit* view = View(name);
      ASSERT_TRUE(view && view->GetWebView());
      WkeApi::wkeOnConsole(view->GetWebView(), Consoles::OnConsole, &consoles_);
      view->subscribeEvent(
          EventWkeNotify::EventID, StdFunctionSlot([this, name](EventArgs* e) {
            const int code = static_cast<EventWkeNotify*>(e)->notify;
            if (code == EventWkeNotify::NotifyLoadSucceeded || code == EventWkeNotify::NotifyLoadFailed)
              results_[name] = code;
            return false;
          }));
    }
  }
  SWkeWebkit* View(const wchar_t* name) { return static_cast<SWkeWebkit*>(host_->FindChildByName(name)); }
  std::vector<std::string>& Console(const wchar_t* name) { return consoles_.lines[View(name)->GetWebView()]; }
  // Loads an address into the view and waits for its load result; true when it loaded.
  bool Load(const wchar_t* name, const std::wstring& url) {
    results_.erase(name);
    View(name)->SetAttribute(L"url", url.c_str(), FALSE);
    EXPECT_TRUE(qx::test::PumpDriverUntil([&] { return results_.count(name) > 0; }, 60000)) << name;
    return results_.count(name) && results_[name] == EventWkeNotify::NotifyLoadSucceeded;
  }
  std::vector<nlohmann::json> AdvCalls() { return qx::test::JsonLines(machine_->Path("out/adv.jsonl")); }
  std::vector<nlohmann::json> ShellOpens() { return qx::test::JsonLines(machine_->Path("out/shellexecute.jsonl")); }
  void Close() {
    if (host_ && ::IsWindow(host_->m_hWnd)) host_->DestroyWindow();
    drv::PumpUntilIdle();
    host_.reset();
    consoles_.lines.clear();
    results_.clear();
  }

  static inline qx::test::MakerServer* server_ = nullptr;
  std::unique_ptr<qx::test::TempMachine> machine_;
  std::unique_ptr<AdvertHost> host_;
  Consoles consoles_;
  std::map<std::wstring, int> results_;  // the last load result of each view
  ULONG_PTR gdiplus_ = 0;
};

}  // namespace adverttest
