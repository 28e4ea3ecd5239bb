// qxdev maker adv: the advert pages of the maker's server in a host that stands in for the main
// window: the result dialog's panel (videoAd under a CBLLWkeWebAd) or the bottom bar's strip
// (newClientAd under a CBLLAdvertiseUI, its status scripts arriving as WM_COPYDATA records).
#include <windows.h>
#include <gdiplus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AdvertiseCopyData.h"
#include "AdvertiseUI.h"
#include "AdvertiseWebAd.h"
#include "BLLUserMgr.h"
#include "MainThreadTask.h"
#include "SDriver.h"
#include "UserModule.h"
#include "qx/machine.h"
#include "qxdev.h"
#include "soui_base.h"
#include "souistd.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/WkeApi.h"
#include "advert_pages.h"
#include "wke_page.h"

namespace qxdev {

namespace {

using namespace SOUI;

// Past the engine's own limits (15 s to connect, 30 s stalled).
const int kLoadWaitMs = 60000;
// The actions' clock time: the module's statuses with their steps.
const UINT kTasksWaitMs = 600000;

// The main window's stand-in, a window base at its monitor's scale: the UI-thread dispatcher's
// window, and the bottom bar's receiver of status scripts, which it runs in its advert view.
class AdvertHost : public SDlgBaseWnd, public IBLLAdvertiseUI {
 public:
  SWkeWebkit* view = nullptr;
  CBLLAdvertiseUI* bridge = nullptr;

  void SupplyUserId(CBLLAdvertiseUI* advertise) override {
    IUserInfo* user = CBLLUserMgr::Instance()->GetUserInfo();
    const wchar_t* id = user ? user->GetUserId() : nullptr;
    Out(L"user " + std::wstring(id ? id : L""));
    if (advertise->GetAdvertiseMgr()) advertise->GetAdvertiseMgr()->SetUserId(id ? id : L"");
  }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_COPYDATA) {
      const CopyDataMsg* msg = CopyDataMsg::FromCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      if (msg && msg->code == kCopyDataAdvertScript && view && view->GetWebView() && WkeApi::wkeRunJSW)
        WkeApi::wkeRunJSW(view->GetWebView(), msg->text_ptr);
      return lResult = 0, TRUE;
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
};

// The panel with its actions in sight: none queued, none running, nothing left to deliver.
class ToolPanel : public CBLLWkeWebAd {
 public:
  using CBLLWkeWebAd::CBLLWkeWebAd;
  bool Idle() { return pool_.GetTaskCount() == 0 && dispatcher_.PendingCount() == 0; }
};

// The notifications worth a line: the page loaded (1) or failed (2).
bool IsLoadResult(int code) {
  return code == EventWkeNotify::NotifyLoadSucceeded || code == EventWkeNotify::NotifyLoadFailed;
}

// The status texts the page has been given so far.
size_t g_statusesShown = 0;

void PrintConsole(wkeWebView, void*, wkeConsoleLevel, const wkeString text, const wkeString, unsigned,
                  const wkeString) {
  const std::string line = WkeApi::wkeGetString(text);
  if (line.rfind("adStatus ", 0) == 0) ++g_statusesShown;
  Out(L"console " + Wide(line));
}

struct AdvertRun {
  bool panel = true;
  std::vector<std::string> steps;  // "click N", "btn LINK" or "shot PNG", in the order given
};

// The command line; 0, or the exit code of its refusal.
int ParseRun(const std::vector<std::string>& args, AdvertRun* run) {
  if (args.empty() || (args[0] != "panel" && args[0] != "bar")) return Usage("maker");
  run->panel = args[0] == "panel";
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--click" && i + 1 < args.size()) {
      if (!Number("the --click", args[++i], 0x7FFFFFFF, 1)) return kRefused;
      run->steps.push_back("click " + args[i]);
    } else if (args[i] == "--btn" && i + 1 < args.size() && run->panel) {
      run->steps.push_back("btn " + args[++i]);
    } else if (args[i] == "--shot" && i + 1 < args.size()) {
      run->steps.push_back("shot " + args[++i]);
    } else {
      return Usage("maker");
    }
  }
  return 0;
}

// Until the panel's actions have ended and told the page; 0, else 1.
int AwaitActions(ToolPanel* panel) {
  if (panel && !testing::WaitFor([panel] { return panel->Idle(); }, kTasksWaitMs))
    return Err(L"maker adv: the advert actions did not end"), 1;
  return 0;
}

// The bar's click returns at once: until the module's texts for it (machine.json "adv") have
// reached the page; 0, else 1.
int AwaitBarStatuses(size_t shownBefore) {
  const size_t want = shownBefore + qx::machine::Current()->adv.statuses.size();
  if (!testing::WaitFor([want] { return g_statusesShown >= want; }, kTasksWaitMs))
    return Err(L"maker adv: the advert module's texts did not reach the page"), 1;
  return 0;
}

// The host with the page as the actions left it.
int ShootHost(HWND host, ToolPanel* panel, const std::string& png) {
  if (AwaitActions(panel)) return 1;
  testing::PumpUntilIdle();
  SIZE size{};
  if (!testing::Shot(host, png, &size)) return Err(L"maker adv: cannot write " + Wide(png)), 1;
  Out(L"shot " + Wide(png) + L" " + std::to_wstring(size.cx) + L"x" + std::to_wstring(size.cy));
  return 0;
}

// Each step in order once the page has given its load result.
int RunAdvertSteps(const AdvertRun& run, HWND host, SWkeWebkit* view, ToolPanel* panel) {
  for (const std::string& step : run.steps) {
    const std::string arg = step.substr(step.find(' ') + 1);
    if (step.rfind("btn ", 0) == 0) {
      panel->OnAdClick(Wide(arg));
    } else if (step.rfind("shot ", 0) == 0) {
      if (ShootHost(host, panel, arg)) return 1;
    } else {
      const size_t shownBefore = g_statusesShown;
      if (!qx::test::ClickPageElement(view, "#ad_item_" + arg))
        return Err(L"maker adv: the page has no ad_item_" + Wide(arg) + L" to click"), 1;
      if (!panel && AwaitBarStatuses(shownBefore)) return 1;
    }
  }
  return AwaitActions(panel);
}

int ShowAdvertHost(const AdvertRun& run) {
  AdvertHost host;
  // The result dialog's advert area, or the bottom bar's strip.
  pugi::xml_document doc;
  doc.load_string(run.panel ? "<SOUI width='720' height='180'><root colorBkgnd='#ffffff'>"
                              "<wkeWebkit name='ui_ad' pos='0,0' size='-2,-2'/></root></SOUI>"
                            : "<SOUI width='720' height='40'><root colorBkgnd='#ffffff'>"
                              "<wkeWebkit name='ui_ad' pos='0,0' size='-2,-2'/></root></SOUI>");
  if (!host.InitFromXml(doc.child("SOUI")) || !host.Create(nullptr)) return Err(L"maker adv: no host"), 1;
  soui_base::AttachDispatcher(host.m_hWnd);
  host.view = host.FindChildByName2<SWkeWebkit>(L"ui_ad");
  if (!host.view || !host.view->GetWebView()) return Err(L"maker adv: the web view engine made no view"), 1;
  WkeApi::wkeOnConsole(host.view->GetWebView(), PrintConsole, nullptr);
  bool ended = false;
  host.view->subscribeEvent(EventWkeNotify::EventID, StdFunctionSlot([&ended, &run](EventArgs* e) {
                              const int code = static_cast<EventWkeNotify*>(e)->notify;
                              if (!IsLoadResult(code)) return false;
                              // The panel tells its own through its handler.
                              if (!run.panel) Out(L"notify " + std::to_wstring(code));
                              ended = true;
                              return false;
                            }));
  std::unique_ptr<ToolPanel> panel;
  std::unique_ptr<CBLLAdvertiseUI> bridge;
  if (run.panel) {
    panel = std::make_unique<ToolPanel>(host.view);
    panel->SetJsHandler([](int code) {
      if (IsLoadResult(code)) Out(L"notify " + std::to_wstring(code));
    });
    panel->SetStatusHandler([](int state) { Out(L"state " + std::to_wstring(state)); });
    panel->LoadUrl(qx::test::VideoAdUrl());
  } else {
    bridge = std::make_unique<CBLLAdvertiseUI>();
    bridge->SetWebView(host.view);
    bridge->SetHostWnd(host.m_hWnd);
    bridge->SetAdvertiseUI(&host);
    bridge->BindPageFunctions();
    host.view->SetAttribute(L"url", qx::test::NewClientAdUrl().c_str(), FALSE);
  }
  ShowWindow(host.m_hWnd, SW_SHOW);
  if (!qx::test::PumpDriverUntil([&ended] { return ended; }, kLoadWaitMs))
    return Err(L"maker adv: the page gave no load result"), 1;
  int rc = RunAdvertSteps(run, host.m_hWnd, host.view, panel.get());
  Out(L"end");
  panel.reset();
  bridge.reset();
  host.DestroyWindow();
  return rc;
}

}  // namespace

// maker adv panel|bar [--click N]... [--btn LINK] [--shot PNG]...
int MakerAdv(const std::vector<std::string>& args) {
  AdvertRun run;
  if (int refused = ParseRun(args, &run)) return refused;
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  soui_base::ProgramApp app;
  if (!app.Open()) return 1;
  if (!soui_base::LoadProgramUi(true)) return Err(L"maker adv: no UI definition or theme style in the program"), 1;
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  if (!mgr->Start(nullptr, mgr->Texts(), false, false))
    Err(L"maker adv: the user module did not load the server configuration");
  WkeApi::Initialize();
  if (!WkeApi::wkeCreateWebView) return Err(L"maker adv: the web view engine node.dll cannot be loaded"), 1;
  int rc = ShowAdvertHost(run);
  WkeApi::Shutdown();
  // As the program's exit: the module's sender posts the click statistics it holds.
  CBLLUserMgr::Release();
  return rc;
}

}  // namespace qxdev
