// qxdev online: the online page's dashboard in a host of its own, and the online reinstall in the
// main window.
#include <windows.h>
#include <gdiplus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainDlg.h"
#include "OnlineRenew/OnlineRenewDashboardHandler.h"
#include "SDriver.h"
#include "qxdev.h"
#include "soui_base.h"
#include "uikit/UiKit.h"
#include "uikit/WkeApi.h"

namespace {

using namespace SOUI;

const char kFamily[] = "online";
const char* const kPageFunctions[] = {"updateCpuData", "updateGpuData", "updateMemoryData", "updateDiskChartData",
                                      "updateNetworkChartData"};
// Real time for the page to load and for each push, on any clock.
const UINT kLoadWaitMs = 30000;
const UINT kPushWaitMs = 30000;

// The dashboard's host: it runs the callbacks its sampling task sends, as the main window does,
// and hands the timer message to the handler.
class DashboardHost : public SHostWnd {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD id = 0) override {
    if (uMsg == WM_MAIN_CALLBACK) {
      std::unique_ptr<std::function<void()>> callable(reinterpret_cast<std::function<void()>*>(wParam));
      (*callable)();
      lResult = 1;
      return TRUE;
    }
    if (handler && handler->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
  }
  BOOL _HandleEvent(EventArgs* e) override { return handler && handler->_HandleEvent(e); }
  OnlineRenewDashboardHandler* handler = nullptr;
};

const char kDashboardLayout[] =
    "<SOUI title='qxdev online dashboard' width='880' height='560'><root colorBkgnd='#FFFFFF'>"
    "<window name='page_online_dashboard' pos='0,0,-0,-0'><include src='LAYOUT:XML_PAGE_ONLINE_RENEW_DASHBOARD'/>"
    "</window></root></SOUI>";

// What the page keeps of a function's last call, as JSON text; empty before the first.
std::string LastCall(SWkeWebkit* view, const char* function) {
  jsExecState es = view && view->GetWebView() ? WkeApi::wkeGlobalExec(view->GetWebView()) : nullptr;
  if (!es) return "";
  const std::string source =
      std::string("window.last && window.last.") + function + " ? JSON.stringify(window.last." + function + ") : ''";
  return WkeApi::jsToTempString(es, WkeApi::jsEval(es, source.c_str()));
}

// dashboard [--ticks N] [--shot PNG]: the handler bound to its layout, the page loaded, then N
// pushes of the sampling task, each printed as the page keeps it.
int Dashboard(const std::vector<std::string>& args) {
  uint64_t ticks = 1;
  std::string shot;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ticks" && i + 1 < args.size()) {
      auto n = qxdev::Number("--ticks", args[++i], 1000, 1);
      if (!n) return qxdev::kRefused;
      ticks = *n;
    } else if (args[i] == "--shot" && i + 1 < args.size()) {
      shot = args[++i];
      if (!qxdev::Given("--shot", shot)) return qxdev::kRefused;
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  int rc = 0;
  {
    qxdev::soui_base::ProgramApp app;
    if (!app.Open()) return 1;
    if (!qxdev::soui_base::LoadProgramUi(true)) return qxdev::Err(L"online dashboard: no UI definition"), 1;
    WkeApi::Initialize();
    DashboardHost host;
    pugi::xml_document doc;
    doc.load_string(kDashboardLayout);
    if (!host.InitFromXml(doc.child("SOUI")) || !host.Create(nullptr))
      return qxdev::Err(L"online dashboard: no host"), 1;
    ShowWindow(host.m_hWnd, SW_SHOW);
    testing::PumpUntilIdle();
    {
      OnlineRenewDashboardHandler dashboard(nullptr);
      host.handler = &dashboard;
      dashboard.BindPage(&host, host.FindChildByName(L"page_online_dashboard"));
      dashboard.LoadPage();
      SWindow* loading = host.FindChildByName(L"wnd_dashboard_loading");
      SWkeWebkit* view = dashboard.GetWebView();
      if (!view || !testing::WaitFor([loading] { return !loading->IsVisible(FALSE); }, kLoadWaitMs)) {
        qxdev::Err(L"online dashboard: the page did not load");
        rc = 1;
      } else {
        dashboard.StartSampling();
        std::string previous;
        for (uint64_t t = 0; t < ticks && rc == 0; ++t) {
          auto pushed = [&] { return LastCall(view, kPageFunctions[4]) != previous; };
          if (!testing::WaitFor(pushed, kPushWaitMs)) {
            qxdev::Err(L"online dashboard: no figures reached the page");
            rc = 1;
            break;
          }
          previous = LastCall(view, kPageFunctions[4]);
          for (const char* function : kPageFunctions)
            qxdev::Out(qxdev::Wide(std::string(function) + " " + LastCall(view, function)));
        }
      }
      if (!shot.empty() && !testing::Shot(host.m_hWnd, shot)) {
        qxdev::Err(L"online dashboard: no shot");
        rc = 1;
      }
      host.handler = nullptr;
    }
    DestroyWindow(host.m_hWnd);
    testing::PumpUntilIdle();
  }
  Gdiplus::GdiplusShutdown(gdiplus);
  return rc;
}

int Online(const std::string& command, const std::vector<std::string>& args) {
  if (command == "dashboard") return Dashboard(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Online,
             "dashboard [--ticks N] [--shot PNG] (the dashboard's handler bound to its layout in a host; per push of "
             "its sampling task one \"FUNCTION JSON\" line for each of the page's five functions, as the page keeps "
             "the call in window.last)");
