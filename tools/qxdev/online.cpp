// qxdev online: the online page's dashboard in a host of its own, and the online reinstall in the
// main window.
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "MainDlg.h"
#include "MainWindowForTools.h"
#include "OnlineRenew/EnvTestHelper.h"
#include "OnlineRenew/OnlineRenewDashboardHandler.h"
#include "OnlineRenew/OnlineRenewEnvTestHandler.h"
#include "OnlineRenew/OnlineRenewErrorHandler.h"
#include "OnlineRenew/OnlineRenewHandler.h"
#include "OnlineRenew/OnlineRenewSelectWorkHandler.h"
#include "OnlineRenew/SystemEnvironmentChecker.h"
#include "OnlineRenew/SystemInfoTileViewAdapter.h"
#include "SDriver.h"
#include "SSteps.h"
#include "STileView.h"
#include "StringHelper.h"
#include "WmiQuery.h"
#include "qx/machine.h"
#include "qx/soui.h"
#include "online_download.h"
#include "qxdev.h"
#include "soui_base.h"
#include "uikit/SDlgBaseWnd.h"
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

// The dashboard's host, a window base at its monitor's scale as the main window is: it runs the
// callbacks its sampling task sends, as the main window does, and hands the timer message to the
// handler.
class DashboardHost : public SDlgBaseWnd {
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
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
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
    qxdev::soui_base::AttachDispatcher(host.m_hWnd);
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
// Clock seconds: on a scaled clock every tool a page starts costs many of them (a whole download
// run with its Wi-Fi backups, PE tools and bcdedit lines takes minutes).
const UINT kDefaultUntilSeconds = 600;

const wchar_t kSelectLayout[] = L"LAYOUT:XML_DLG_SELECT_SYSTEM";
const wchar_t kAgreementLayout[] = L"LAYOUT:XML_DLG_PROTOCOL";
const char* const kFamilyWords[] = {"win7", "win8", "win10", "win11"};

// The running system's caption as Windows gives it (the page shows it without "Microsoft").
std::wstring SystemCaption() {
  CWmiHardwareQuery wmi;
  OperatingSystemInfo os;
  const bool found = wmi.Init() && wmi.QueryOperatingSystem(os);
  wmi.Release();
  return found ? os.Caption : L"";
}

// The statistics events the product handed to its sender since the run began: the machine's
// out/stats.jsonl, read from the line after the last one seen.
class StatLines {
 public:
  StatLines() : path_(qx::machine::Root() + "/out/stats.jsonl") { seen_ = Read().size(); }
  // "stat K=V..." for each new event of type "process", event_type, condition_result and
  // condition_cause first.
  std::vector<std::wstring> Take() {
    std::vector<std::string> lines = Read();
    std::vector<std::wstring> out;
    for (size_t i = seen_; i < lines.size(); ++i) {
      nlohmann::json event = nlohmann::json::parse(lines[i], nullptr, false);
      if (!event.is_object() || !event["content"].is_string()) continue;
      nlohmann::json content = nlohmann::json::parse(event["content"].get<std::string>(), nullptr, false);
      if (!content.is_object() || content.value("type", "") != "process" || !content["ext_data"].is_object()) continue;
      out.push_back(L"stat" + Pairs(content["ext_data"]));
    }
    seen_ = lines.size();
    return out;
  }

 private:
  std::vector<std::string> Read() const {
    std::vector<std::string> lines;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::wstring Pairs(const nlohmann::json& data) {
    static const char* const kFirst[] = {"event_type", "condition_result", "condition_cause"};
    std::wstring text;
    auto add = [&text, &data](const std::string& key) {
      const nlohmann::json& v = data[key];
      text += L" " + qxdev::Wide(key) + L"=" + qxdev::Wide(v.is_string() ? v.get<std::string>() : v.dump());
    };
    for (const char* key : kFirst)
      if (data.contains(key)) add(key);
    for (const auto& [key, value] : data.items())
      if (std::find_if(std::begin(kFirst), std::end(kFirst), [&](const char* f) { return key == f; }) ==
          std::end(kFirst))
        add(key);
    return text;
  }

  std::string path_;
  size_t seen_ = 0;
};

// The selection dialog's load state as its widgets show it.
std::wstring DialogState(SHostWnd* dialog) {
  SWindow* status = dialog ? dialog->FindChildByName(L"wnd_status") : nullptr;
  SWindow* text = dialog ? dialog->FindChildByName(L"text_status") : nullptr;
  if (!status || !text) return L"";
  if (!status->IsVisible(TRUE)) return L"MSG_ID_LOAD_SUCCESS";
  static const std::pair<const wchar_t*, const wchar_t*> kTexts[] = {
      {L"加载中", L"MSG_ID_LOADING"},
      {L"加载失败，请检查电脑网络状态", L"MSG_ID_NETWORK_UNUSABLE"},
      {L"加载失败，请稍后重试", L"MSG_ID_LOAD_FAILED"},
      {L"暂无内容", L"MSG_ID_EMPTY"},
  };
  for (const auto& [shown, state] : kTexts)
    if (std::wstring(text->GetWindowText()) == shown) return state;
  return L"";
}

bool LoadEnded(const std::wstring& state) { return !state.empty() && state != L"MSG_ID_LOADING"; }

// The dialog's tile view and its adapter; null when the dialog has none.
STileView* TileView(SHostWnd* dialog) {
  return dialog ? dialog->FindChildByName2<STileView>(L"tv_system_image") : nullptr;
}
SystemInfoTileViewAdapter* TileAdapter(STileView* view) {
  return view ? dynamic_cast<SystemInfoTileViewAdapter*>(view->GetAdapter()) : nullptr;
}

// Tile i scrolled into view and filled; null when it is not there.
SItemPanel* ShownTile(STileView* view, int i) {
  view->EnsureVisible(i);
  testing::PumpUntilIdle();
  return view->GetItemPanel(i);
}

// "tile I MIRROR_VAL [recommended] [selected] [disabled REASON]" as the tile shows it.
std::wstring TileLine(SItemPanel* item, int i, const std::string& val) {
  std::wstring line = L"tile " + std::to_wstring(i) + L" " + qxdev::Wide(val);
  auto shown = [item](const wchar_t* name) {
    SWindow* w = item->FindChildByName(name);
    return w && w->IsVisible(TRUE);
  };
  SWindow* check = item->FindChildByName(L"chk_system_image");
  SWindow* button = item->FindChildByName(L"btn_system_image");
  SWindow* reason = item->FindChildByName(L"text_reason");
  if (shown(L"icon_system_image_recommended")) line += L" recommended";
  if (check && check->IsVisible(TRUE) && check->IsChecked()) line += L" selected";
  if (button && button->IsDisabled(TRUE))
    line += L" disabled " + (reason ? std::wstring(reason->GetWindowText()) : std::wstring());
  return line;
}

// The state of the online page a run has printed so far; each new state is printed once.
struct OnlineRun {
  CMainDlg* main = nullptr;
  int rc = 0;
  int page = -1;
  std::deque<int> pages;     // work pages shown since the last look, in order
  std::vector<int> printed;  // every page printed, in order
  size_t untilFrom = 0;      // printed's size when the last --until ended: the next one looks from there
  bool rows[4] = {};
  bool workShown = false;
  int agreements = 0;          // agreements opened so far
  int agreementsAtUntil = 0;   // agreements when the last --until ended
  std::optional<bool> answer;  // --agree (true) or --decline given before the agreement opened
  bool choiceShown = false;
  std::wstring choice;       // the choice last printed
  std::wstring dialogState;  // the selection dialog's state last printed
  std::unique_ptr<StatLines> stats;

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
    // A page that came and went between two looks is still printed: one per look, so that
    // --until sees each.
    int now = tab->GetCurSel();
    if (!pages.empty()) {
      now = pages.front();
      pages.pop_front();
    }
    const bool entered = now != page;
    // A new environment test: its page, then what it finds, even when it has found it by this look.
    if (entered && now == 1) {
      PrintPage(tab, now);
      std::fill(std::begin(rows), std::end(rows), false);
      workShown = false;
    }
    // The folders, then the statistics, then the page: a test finds its folders, then ends with
    // its event, then the page follows.
    OnlineRenewEnvTestHandler* env = Online() ? Online()->GetEnvTestHandler() : nullptr;
    // Both folders are known once the PE folder's letter has replaced its "#".
    if (env && !workShown && env->GetWorkDir() && env->GetPeWorkDir()[0] != L'#') {
      workShown = true;
      std::wstring keys = L"resources";
      for (const auto& entry : env->GetResourceMap()) keys += L" " + qxdev::Wide(entry.first);
      qxdev::Out(keys);
      qxdev::Out(L"work " + std::wstring(env->GetWorkDir()) + L" pe " + env->GetPeWorkDir());
    }
    if (stats)
      for (const std::wstring& line : stats->Take()) qxdev::Out(line);
    if (entered && now != 1) PrintPage(tab, now);
    qxdev::online::WatchDownload(Online());
    for (int i = 0; i < 4; ++i) {
      SWindow* icon = main->FindChildByName(kRowIcons[i]);
      if (!rows[i] && icon && icon->IsVisible(TRUE)) {
        rows[i] = true;
        qxdev::Out(L"row " + std::to_wstring(i + 1) + L" done");
      }
    }
  }
  void PrintPage(STabCtrl* tab, int now) {
    page = now;
    printed.push_back(now);
    SWindow* shown = tab->GetPage(now);
    if (now == 3) qxdev::online::PrintBcdCommands(Online());
    qxdev::Out(L"page " + std::to_wstring(now) + L" " + (shown ? std::wstring(shown->GetName()) : L""));
    if (now == 4) PrintError();
  }
  std::wstring PageText(const wchar_t* name) const {
    SWindow* w = main ? main->FindChildByName(name) : nullptr;
    return w ? std::wstring(w->GetWindowText()) : std::wstring();
  }
  void PrintChoice() {
    qxdev::Out(L"system " + SystemCaption() + L" | " + PageText(L"text_system_letter") + L" | " +
               PageText(L"text_parition_type"));
    choice = PageText(L"text_select_system");
    qxdev::Out(L"choice " + choice);
  }
  // After the dialog: the page's choice when the dialog changed it.
  void PrintChoiceIfNew() {
    const std::wstring now = PageText(L"text_select_system");
    if (now == choice) return;
    choice = now;
    qxdev::Out(L"choice " + now);
  }
  // Prints each state the open dialog passes through; true once its load has ended.
  bool WatchDialog(SHostWnd* dialog) {
    const std::wstring now = DialogState(dialog);
    if (!now.empty() && now != dialogState) {
      dialogState = now;
      qxdev::Out(L"dialog " + now);
    }
    return LoadEnded(now);
  }
};

// What --until waits for: the work page, the error page, a choice, or the agreement.
std::function<bool()> UntilCondition(OnlineRun& run, const std::string& what, int page) {
  // A page printed since the last --until counts, even when it has gone again by this step's
  // first look (a download that fails at once leaves page 2 before the step begins).
  if (what == "page")
    return [&run, page] {
      return run.page == page || std::find(run.printed.begin() + std::min(run.untilFrom, run.printed.size()),
                                           run.printed.end(), page) != run.printed.end();
    };
  if (what == "error") return [&run] { return run.page == 4; };
  if (what == "agreement") return [&run] { return run.agreements > run.agreementsAtUntil; };
  return [&run] {
    OnlineRenewSelectWorkHandler* select = run.Online() ? run.Online()->GetSelectWorkHandler() : nullptr;
    return select && !select->GetSelectedSystem().system_name.empty();
  };
}

// The open agreement answered: ticked and confirmed once the countdown is over, or cancelled.
void Answer(OnlineRun& run, bool agree) {
  if (!agree) {
    testing::Click(L"btn_cancel");
    return;
  }
  testing::Click(L"chk_protocol");
  SWindow* confirm = testing::Find(L"btn_confirm");
  if (!confirm || !testing::WaitFor([confirm] { return !confirm->IsDisabled(TRUE); }, 30000))
    return run.Fail(L"online run: the agreement's countdown did not end");
  testing::Click(L"btn_confirm");
}

// Every agreement the page opens: "agreement" as its loop starts (after what the page shows
// then), and an answer given before it opened, in its loop. The steps a run has waiting when it
// opens run in its loop too.
void WatchAgreements(OnlineRun& run) {
  testing::OnModal(
      kAgreementLayout, {[&run] {
        if (std::optional<bool> agree = std::exchange(run.answer, std::nullopt)) Answer(run, *agree);
      }},
      [&run] { WatchAgreements(run); },
      [&run] {
        run.Watch();
        ++run.agreements;
        qxdev::Out(L"agreement");
      });
}

// --agree, --decline in step order: the open agreement is answered now, else the next one as it opens.
void AddAnswer(OnlineRun& run, testing::StepBuilder& steps, bool agree) {
  steps.Add([&run, agree] {
    if (testing::RunningModal(kAgreementLayout)) return Answer(run, agree);
    run.answer = agree;
  });
}

// The open selection dialog, or null (failed) when none is open.
SHostWnd* OpenDialog(OnlineRun& run, const char* step) {
  HWND open = testing::RunningModal(kSelectLayout);
  SHostWnd* dialog = open ? testing::CurrentHost() : nullptr;
  if (dialog && dialog->m_hWnd == open) return dialog;
  run.Fail(L"online run: " + qxdev::Wide(step) + L" without the selection dialog");
  return nullptr;
}

// The dialog's family words, in the order its header shows them.
std::wstring Families(SHostWnd* dialog) {
  std::wstring line = L"families";
  SWindow* header = dialog->FindChildByName(L"wnd_header");
  SWindow* box = header ? header->FindChildByName(L"wnd_header") : nullptr;
  for (SWindow* b = box ? box->GetWindow(GSW_FIRSTCHILD) : nullptr; b; b = b->GetWindow(GSW_NEXTSIBLING)) {
    const std::wstring name = b->GetName();
    if (b->IsVisible(TRUE) && name.rfind(L"btn_selection_", 0) == 0) line += L" " + name.substr(14);
  }
  return line;
}

// Clicks the tile of that image ("first": the first that can be chosen) and checks it took.
void ChooseTile(OnlineRun& run, SHostWnd* dialog, const std::string& val) {
  STileView* view = TileView(dialog);
  SystemInfoTileViewAdapter* adapter = TileAdapter(view);
  if (!adapter) return run.Fail(L"online run: the dialog has no tiles");
  const auto& images = adapter->GetCurrentSystem().data;
  for (int i = 0; i < static_cast<int>(images.size()); ++i) {
    if (val != "first" && StrToLowerA(images[static_cast<size_t>(i)].mirror_val) != StrToLowerA(val)) continue;
    const std::wstring tile = L"online run: tile " + std::to_wstring(i);
    SItemPanel* item = ShownTile(view, i);
    SWindow* button = item ? item->FindChildByName(L"btn_system_image") : nullptr;
    if (!button) return run.Fail(tile + L" not shown");
    if (button->IsDisabled(TRUE)) {
      if (val == "first") continue;
      return run.Fail(tile + L" cannot be chosen");
    }
    if (!testing::Click(button)) return run.Fail(tile + L" cannot be clicked");
    testing::PumpUntilIdle();
    item = ShownTile(view, i);
    SWindow* check = item ? item->FindChildByName(L"chk_system_image") : nullptr;
    if (!check || !check->IsChecked()) run.Fail(tile + L" was not selected");
    return;
  }
  run.Fail(L"online run: no tile " + qxdev::Wide(val) + L" to choose");
}

// --select FAMILY [MIRROR_VAL|first]: opens the dialog from the page, prints its states until the
// load ends and its families, clicks the family and the tile. The steps after it run in the
// dialog's loop until --confirm or --cancel.
void AddSelect(OnlineRun& run, testing::StepBuilder& steps, const std::string& family, const std::string& val) {
  auto inside = [&run, family, val] {
    SHostWnd* dialog = OpenDialog(run, "--select");
    if (!dialog) return;
    if (!testing::WaitFor([&run, dialog] { return run.WatchDialog(dialog); }, kDefaultUntilSeconds * 1000))
      return run.Fail(L"online run: the dialog's load did not end");
    if (run.dialogState != L"MSG_ID_LOAD_SUCCESS") return;
    qxdev::Out(Families(dialog));
    const std::wstring button = L"btn_selection_" + qxdev::Wide(family);
    if (!testing::Click(dialog->FindChildByName(button.c_str())))
      return run.Fail(L"online run: no family " + qxdev::Wide(family));
    testing::PumpUntilIdle();
    if (!val.empty()) ChooseTile(run, dialog, val);
  };
  // The state the dialog starts in, before its loop serves anything its load sends.
  auto started = [&run] { run.WatchDialog(testing::CurrentHost()); };
  steps.Add([&run, inside, started] {
    run.dialogState.clear();
    testing::OnModal(kSelectLayout, {inside}, nullptr, started);
    if (!testing::Click(L"btn_select_system")) {
      testing::DropModalWait(kSelectLayout);
      run.Fail(L"online run: no visible btn_select_system");
    }
  });
}

// --tiles: every tile of the family, in order, as shown.
void AddTiles(OnlineRun& run, testing::StepBuilder& steps) {
  steps.Add([&run] {
    SHostWnd* dialog = OpenDialog(run, "--tiles");
    if (!dialog) return;
    STileView* view = TileView(dialog);
    SystemInfoTileViewAdapter* adapter = TileAdapter(view);
    if (!adapter) return run.Fail(L"online run: the dialog has no tiles");
    const auto& images = adapter->GetCurrentSystem().data;
    for (int i = 0; i < static_cast<int>(images.size()); ++i) {
      SItemPanel* item = ShownTile(view, i);
      if (!item) return run.Fail(L"online run: tile " + std::to_wstring(i) + L" not shown");
      qxdev::Out(TileLine(item, i, images[static_cast<size_t>(i)].mirror_val));
    }
    if (!images.empty()) ShownTile(view, 0);
  });
}

// --confirm, --cancel: the dialog ends by its button (--cancel by btn_close while the bottom bar is
// hidden); back on the page, a changed choice is printed.
void AddDialogEnd(OnlineRun& run, testing::StepBuilder& steps, bool confirm) {
  steps.Add([&run, confirm] {
    SHostWnd* dialog = OpenDialog(run, confirm ? "--confirm" : "--cancel");
    if (!dialog) return;
    SWindow* bottom = dialog->FindChildByName(L"wnd_bottom");
    const bool bar = bottom && bottom->IsVisible(TRUE);
    const wchar_t* name = confirm ? L"btn_confirm" : bar ? L"btn_cancel" : L"btn_close";
    if (!testing::Click(dialog->FindChildByName(name))) run.Fail(L"online run: no visible " + std::wstring(name));
  });
  steps.Add([&run] {
    testing::PumpUntilIdle();
    run.PrintChoiceIfNew();
    run.Watch();
  });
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
  // Every error panel has its own buttons of these names: the shown panel's.
  auto panelClick = [&run](const wchar_t* name) {
    return [&run, name] {
      OnlineRenewErrorHandler* error = run.Online() ? run.Online()->GetErrorHandler() : nullptr;
      SWindow* panel = error ? error->GetCurrentPanel() : nullptr;
      if (!panel || !testing::Click(panel->FindChildByName(name)))
        return run.Fail(L"online run: no visible " + std::wstring(name));
      testing::PumpUntilIdle();
      run.Watch();
    };
  };
  if (a == "--retry") return steps.Add(panelClick(L"btn_error_retry")), true;
  if (a == "--home") return steps.Add(panelClick(L"btn_error_back_home")), true;
  if (a == "--agree" || a == "--decline") return AddAnswer(run, steps, a == "--agree"), true;
  if (a == "--quit") return steps.Add([] { PostQuitMessage(0); }), true;
  if (a == "--tiles") return AddTiles(run, steps), true;
  if (a == "--confirm" || a == "--cancel") return AddDialogEnd(run, steps, a == "--confirm"), true;
  if (a == "--select") {
    const std::string family = *i + 1 < words.size() ? words[*i + 1] : "";
    if (std::find(std::begin(kFamilyWords), std::end(kFamilyWords), family) == std::end(kFamilyWords))
      return qxdev::Refuse(L"--select needs a family: win7, win8, win10 or win11, not " + qxdev::Shown(family)), false;
    ++*i;
    std::string val;
    if (*i + 1 < words.size() && !words[*i + 1].empty() && words[*i + 1][0] != '-') val = words[++*i];
    return AddSelect(run, steps, family, val), true;
  }
  if (qxdev::OnlineRenewRunStep(a, steps, [&run](const std::wstring& why) { run.Fail(why); })) return true;
  if (bool refused = false; qxdev::online::ParseDownloadStep(words, i, steps, &refused)) return !refused;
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
    auto look = [&run, &done] {
      // Reached before this step (a page printed during the last one): no further look, which
      // would print the pages after it.
      if (done()) return true;
      run.Watch();
      return done();
    };
    // S seconds of the machine's clock, and as many of real time (the driver's wait holds both): the
    // downloads, tools and workers the page waits for run late on a loaded machine.
    const bool reached = testing::WaitFor(look, seconds * 1000);
    if (!reached) {
      qxdev::Out(L"timeout");
      run.rc = 1;
      testing::ClearSteps();
      PostQuitMessage(1);
      return;
    }
    run.untilFrom = run.printed.size();
    run.agreementsAtUntil = run.agreements;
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
  auto observer = internal::EventObserver();
  internal::EventObserver() = [&run, observer](EventArgs* e) {
    if (observer) observer(e);
    // Seen before the page's own handlers, which may move on to another page inside it.
    if (e->GetID() == EVT_TAB_SELCHANGED && run.main && e->sender == run.WorkTab())
      run.pages.push_back(static_cast<int>(static_cast<EventTabSelChanged*>(e)->uNewSel));
  };
  options.onReady = [&run](CMainDlg& main) {
    run.main = &main;
    run.choice = run.PageText(L"text_select_system");
    run.stats = std::make_unique<StatLines>();
    run.Watch();
  };
  options.steps = steps.Take();
  testing::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[] { testing::Click(L"btn_no"); }});
  WatchAgreements(run);
  RunMainWindowForTools(options);
  internal::EventObserver() = observer;
  testing::DropModalWait(L"LAYOUTGLOBAL:XML_TIP");
  testing::DropModalWait(kAgreementLayout);
  return run.rc;
}

int Online(const std::string& command, const std::vector<std::string>& args) {
  if (command == "dashboard") return Dashboard(args);
  if (command == "checkers" && args.empty()) return Checkers();
  if (command == "run") return Run(args);
  if (command == "apply" || command == "pe") return qxdev::OnlinePe(command, args);
  bool known = false;
  if (int rc = qxdev::OnlineRenewCommand(command, args, &known); known) return rc;
  if (command == "efi") return qxdev::OnlineEfi(args);
  if (command == "bootentry") return qxdev::OnlineBootEntry(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Online,
             "dashboard [--ticks N] [--shot PNG] | checkers | run [--flag TEXT] [STEP]... (soui steps, "
             "--select FAMILY [VAL|first], --tiles, --confirm, --cancel, --start, --retry, --home, --agree, "
             "--decline, --restart-now|-later, --kill-on-log TEXT, --quit, --until STATE [S]) | "
             "apply TOOL IMAGE INDEX DIR | pe CMD [ARG]... | identifier FILE | dism mount|unmount ... | efi | "
             "bootentry PE SDI");
