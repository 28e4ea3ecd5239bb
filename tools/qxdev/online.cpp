// qxdev online: the online page's dashboard in a host of its own, and the online reinstall in the
// main window.
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MainDlg.h"
#include "MainWindowForTools.h"
#include "OnlineRenew/EnvTestHelper.h"
#include "OnlineRenew/OnlineRenewDashboardHandler.h"
#include "OnlineRenew/OnlineRenewEnvTestHandler.h"
#include "OnlineRenew/OnlineRenewErrorHandler.h"
#include "OnlineRenew/OnlineRenewHandler.h"
#include "OnlineRenew/OnlineRenewSelectWorkHandler.h"
#include "OnlineRenew/SystemEnvironmentChecker.h"
#include "SDriver.h"
#include "SSteps.h"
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

// checkers: every stand-alone check, "CLASS.CHECK=0|1".
int Checkers() {
  const struct {
    const char* name;
    bool (*check)();
  } checks[] = {
      {"EnvTestHelper.checkSysDriverIsBitLocker", EnvTestHelper::checkSysDriverIsBitLocker},
      {"EnvTestHelper.checkNetworkAvailable", EnvTestHelper::checkNetworkAvailable},
      {"EnvTestHelper.checkCompatMode", EnvTestHelper::checkCompatMode},
      {"EnvTestHelper.checkRemovableDrivesExist", EnvTestHelper::checkRemovableDrivesExist},
      {"EnvTestHelper.checkDiskPartitionAvailable", EnvTestHelper::checkDiskPartitionAvailable},
      {"EnvTestHelper.checkIsAdmin", EnvTestHelper::checkIsAdmin},
      {"EnvTestHelper.checkIsWin10OrLater", EnvTestHelper::checkIsWin10OrLater},
      {"SystemEnvironmentChecker.checkSysDriverIsBitLocker", SystemEnvironmentChecker::checkSysDriverIsBitLocker},
      {"SystemEnvironmentChecker.checkNetworkAvailable", SystemEnvironmentChecker::checkNetworkAvailable},
      {"SystemEnvironmentChecker.checkCompatMode", SystemEnvironmentChecker::checkCompatMode},
      {"SystemEnvironmentChecker.checkRemovableDrivesExist", SystemEnvironmentChecker::checkRemovableDrivesExist},
      {"SystemEnvironmentChecker.checkDiskPartitionAvailable", SystemEnvironmentChecker::checkDiskPartitionAvailable},
      {"SystemEnvironmentChecker.checkReagentcExists", SystemEnvironmentChecker::checkReagentcExists},
      {"SystemEnvironmentChecker.checkWinreIsEnabled", SystemEnvironmentChecker::checkWinreIsEnabled},
      {"SystemEnvironmentChecker.checkIsAdmin", SystemEnvironmentChecker::checkIsAdmin},
      {"SystemEnvironmentChecker.checkIsWin10OrLater", SystemEnvironmentChecker::checkIsWin10OrLater},
  };
  for (const auto& c : checks) qxdev::Out(qxdev::Wide(c.name) + (c.check() ? L"=1" : L"=0"));
  return 0;
}

const wchar_t* const kRowIcons[] = {L"icon_success_env_one", L"icon_success_env_two", L"icon_success_env_three",
                                    L"icon_success_env_four"};
// The filled texts of the error panels, in the order they read.
const wchar_t* const kPanelTexts[] = {L"text_sys_drive",        L"text_drive",
                                      L"text_need_space",       L"text_current_total_space",
                                      L"text_need_total_space", L"text_common_error"};
const UINT kDefaultUntilSeconds = 60;

// The state of the online page a run has printed so far; each new state is printed once.
struct OnlineRun {
  CMainDlg* main = nullptr;
  int rc = 0;
  int page = -1;
  bool rows[4] = {};
  bool workShown = false;
  bool agreementSeen = false;
  bool choiceShown = false;

  OnlineRenewHandler* Online() { return main ? &main->GetOnlineRenewHandler() : nullptr; }
  STabCtrl* WorkTab() { return main ? main->FindChildByName2<STabCtrl>(L"tabctrl_page_online_renew_work") : nullptr; }
  void Fail(const std::wstring& why) {
    qxdev::Err(why);
    rc = 1;
    testing::ClearSteps();
    PostQuitMessage(1);
  }
  void PrintError() {
    OnlineRenewErrorHandler* error = Online() ? Online()->GetErrorHandler() : nullptr;
    SWindow* panel = error ? error->GetCurrentPanel() : nullptr;
    if (!panel) return qxdev::Out(L"error " + std::to_wstring(error ? error->GetCurrentKind() : 0));
    std::wstring line = L"error " + std::to_wstring(error->GetCurrentKind()) + L" " + std::wstring(panel->GetName());
    for (const wchar_t* name : kPanelTexts)
      if (SWindow* text = panel->FindChildByName(name)) line += L" " + std::wstring(text->GetWindowText());
    qxdev::Out(line);
  }
  // Prints what changed since the last look: the work page, the check rows, the work folders.
  void Watch() {
    STabCtrl* tab = WorkTab();
    if (!tab) return;
    const int now = tab->GetCurSel();
    if (now != page) {
      page = now;
      SWindow* shown = tab->GetPage(now);
      qxdev::Out(L"page " + std::to_wstring(now) + L" " + (shown ? std::wstring(shown->GetName()) : L""));
      if (now == 1) {
        std::fill(std::begin(rows), std::end(rows), false);
        workShown = false;
      }
      if (now == 4) PrintError();
    }
    OnlineRenewEnvTestHandler* env = Online() ? Online()->GetEnvTestHandler() : nullptr;
    // Both folders are known once the PE folder's letter has replaced its "#".
    if (env && !workShown && env->GetWorkDir() && env->GetPeWorkDir()[0] != L'#') {
      workShown = true;
      std::wstring keys = L"resources";
      for (const auto& entry : env->GetResourceMap()) keys += L" " + qxdev::Wide(entry.first);
      qxdev::Out(keys);
      qxdev::Out(L"work " + std::wstring(env->GetWorkDir()) + L" pe " + env->GetPeWorkDir());
    }
    for (int i = 0; i < 4; ++i) {
      SWindow* icon = main->FindChildByName(kRowIcons[i]);
      if (!rows[i] && icon && icon->IsVisible(TRUE)) {
        rows[i] = true;
        qxdev::Out(L"row " + std::to_wstring(i + 1) + L" done");
      }
    }
  }
  void PrintChoice() {
    auto text = [this](const wchar_t* name) {
      SWindow* w = main->FindChildByName(name);
      return w ? std::wstring(w->GetWindowText()) : std::wstring();
    };
    qxdev::Out(L"system " + text(L"text_system") + L" | " + text(L"text_system_letter") + L" | " +
               text(L"text_parition_type"));
    qxdev::Out(L"choice " + text(L"text_select_system"));
  }
};

// What --until waits for: the work page, the error page, a choice, or the agreement.
std::function<bool()> UntilCondition(OnlineRun& run, const std::string& what, int page) {
  if (what == "page") return [&run, page] { return run.page == page; };
  if (what == "error") return [&run] { return run.page == 4; };
  if (what == "agreement") return [&run] { return run.agreementSeen; };
  return [&run] {
    OnlineRenewSelectWorkHandler* select = run.Online() ? run.Online()->GetSelectWorkHandler() : nullptr;
    return select && !select->GetSelectedSystem().system_name.empty();
  };
}

// The agreement's steps inside its loop: "agreement", then ticked and confirmed once the
// countdown is over (--agree), or cancelled (--decline).
void ExpectAgreement(OnlineRun& run, bool agree) {
  testing::OnModal(L"LAYOUT:XML_DLG_PROTOCOL", {[&run, agree] {
                     run.Watch();
                     run.agreementSeen = true;
                     qxdev::Out(L"agreement");
                     if (!agree) {
                       testing::Click(L"btn_cancel");
                       return;
                     }
                     testing::Click(L"chk_protocol");
                     SWindow* confirm = testing::Find(L"btn_confirm");
                     if (!confirm || !testing::WaitFor([confirm] { return !confirm->IsDisabled(TRUE); }, 30000))
                       return run.Fail(L"online run: the agreement's countdown did not end");
                     testing::Click(L"btn_confirm");
                   }});
}

// Reads one step at words[*i]; false when refused (printed) or unknown (*known false).
bool ParseRunStep(const std::vector<std::string>& words, size_t* i, OnlineRun& run, testing::StepBuilder& steps,
                  bool* known) {
  const std::string& a = words[*i];
  *known = true;
  auto click = [&run](const wchar_t* name) {
    return [&run, name] {
      if (!testing::Click(name)) return run.Fail(L"online run: no visible " + std::wstring(name));
      testing::PumpUntilIdle();
      run.Watch();
    };
  };
  if (a == "--start") return steps.Add(click(L"btn_renew")), true;
  if (a == "--retry") return steps.Add(click(L"btn_error_retry")), true;
  if (a == "--home") return steps.Add(click(L"btn_error_back_home")), true;
  if (a == "--agree" || a == "--decline") return ExpectAgreement(run, a == "--agree"), true;
  if (a == "--quit") return steps.Add([] { PostQuitMessage(0); }), true;
  if (a != "--until") return *known = false, true;
  if (*i + 1 >= words.size()) return qxdev::Refuse(L"--until needs page N, error, choice or agreement"), false;
  const std::string what = words[++*i];
  int page = -1;
  if (what == "page") {
    auto n = *i + 1 < words.size() ? qxdev::Number("the page", words[++*i], 4) : std::nullopt;
    if (!n) return false;
    page = static_cast<int>(*n);
  } else if (what != "error" && what != "choice" && what != "agreement") {
    return qxdev::Refuse(L"--until: not a state: " + qxdev::Shown(what)), false;
  }
  UINT seconds = kDefaultUntilSeconds;
  if (*i + 1 < words.size() && !words[*i + 1].empty() && words[*i + 1][0] != '-') {
    auto n = qxdev::Number("the seconds", words[++*i], 3600, 1);
    if (!n) return false;
    seconds = static_cast<UINT>(*n);
  }
  std::function<bool()> done = UntilCondition(run, what, page);
  steps.Add([&run, done, what, seconds] {
    const bool reached = testing::WaitFor(
        [&run, &done] {
          run.Watch();
          return done();
        },
        seconds * 1000);
    if (!reached) {
      qxdev::Out(L"timeout");
      run.rc = 1;
      testing::ClearSteps();
      PostQuitMessage(1);
      return;
    }
    if (what == "choice" && !run.choiceShown) {
      run.choiceShown = true;
      run.PrintChoice();
    }
  });
  return true;
}

// run [--flag TEXT] STEP...: the main window on the online page, the steps, then the window's end.
int Run(const std::vector<std::string>& args) {
  OnlineRun run;
  testing::StepBuilder steps{testing::StepReport{[](const std::wstring& line) { qxdev::Out(line); },
                                                 [&run](const std::wstring& why) { run.Fail(why); }, nullptr}};
  MainWindowToolOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--flag" && i + 1 < args.size()) {
      options.flag = qxdev::Wide(args[++i]);
      continue;
    }
    bool known = false;
    if (!ParseRunStep(args, &i, run, steps, &known)) return qxdev::kRefused;
    if (known) continue;
    std::string why;
    auto parsed = steps.Parse(args, &i, &why);
    if (parsed == testing::StepBuilder::Parsed::kRefused) return qxdev::Refuse(qxdev::Wide(why));
    if (parsed == testing::StepBuilder::Parsed::kNotAStep) return qxdev::Usage(kFamily);
  }
  steps.Add([] { PostQuitMessage(0); });
  options.tab = CMainDlg::kPageOnline;
  options.onReady = [&run, &steps](CMainDlg& main) {
    run.main = &main;
    steps.SetShotHost(&main);
    run.Watch();
  };
  options.steps = steps.Take();
  testing::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[] { testing::Click(L"btn_no"); }});
  RunMainWindowForTools(options);
  testing::DropModalWait(L"LAYOUTGLOBAL:XML_TIP");
  return run.rc;
}

int Online(const std::string& command, const std::vector<std::string>& args) {
  if (command == "dashboard") return Dashboard(args);
  if (command == "checkers" && args.empty()) return Checkers();
  if (command == "run") return Run(args);
  if (command == "efi") return qxdev::OnlineEfi(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Online,
             "dashboard [--ticks N] [--shot PNG] (\"FUNCTION JSON\" per page function and push) | checkers "
             "(\"CLASS.CHECK=0|1\") | run [--flag TEXT] [STEP]... (the main window's online page; soui run's steps "
             "and --start, --retry, --home, --agree, --decline, --quit, --until page N|error|choice|agreement "
             "[SECONDS]) | efi (\"uefi= bootcurrent= partition= store=\")");
