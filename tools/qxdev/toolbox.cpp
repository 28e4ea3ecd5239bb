// qxdev toolbox: the toolbox page's list, its downloads and the page in the main window.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "BLLUserMgr.h"
#include "MainDlg.h"
#include "MainWindowForTools.h"
#include "SDriver.h"
#include "SSteps.h"
#include "StringHelper.h"
#include "ToolDownload.h"
#include "ToolList.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "toolbox";

// The server configuration carries the download token; without the module the headers are empty.
void StartUserModule() {
  InitUserMgrFromSettings();
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  if (!mgr->Start(nullptr, mgr->Texts(), false, false))
    qxdev::Err(L"toolbox: the user module did not load the server configuration");
}

int List() {
  StartUserModule();
  ToolListResult list = GetToolList();
  qxdev::Out(StrFormatW(L"status=%d code=%d types=%zu tools=%zu", list.status, list.code, list.types.size(),
                        list.tools.size()));
  for (const ToolType& t : list.types) qxdev::Out(L"type " + std::to_wstring(t.id) + L" " + qxdev::Wide(t.name));
  for (const ToolInfo& t : list.tools)
    qxdev::Out(L"tool " + std::to_wstring(t.id) + L" " + qxdev::Wide(t.tool_name) +
               StrFormatW(L" cat=%d click=%d rec=%d config=", t.tool_type, t.click_type, t.is_recommend) +
               qxdev::Wide(t.config));
  return list.tools.empty() ? 1 : 0;
}

// get URL FOLDER NAME: a progress line per report, then the path, its size (-1 when absent) and
// its signature check.
int Get(const std::vector<std::string>& args) {
  if (args.size() != 3) return qxdev::Usage(kFamily);
  if (!qxdev::Given("the folder", args[1]) || !qxdev::Given("the name", args[2])) return qxdev::kRefused;
  StartUserModule();
  std::wstring path = DownloadToolFile(qxdev::Wide(args[1]), qxdev::Wide(args[2]), args[0], [](int32_t p, int32_t s) {
    qxdev::Out(StrFormatW(L"progress %d speed %d", p, s));
    return true;
  });
  WIN32_FILE_ATTRIBUTE_DATA info;
  long long size = -1;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info))
    size = (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  LONG trust = VerifyToolSignature(path);
  qxdev::Out(L"path=" + path + StrFormatW(L" size=%lld trust=0x%08X", size, static_cast<unsigned>(trust)));
  return size < 0 ? 1 : 0;
}

// Click tasks still running when the steps are done get this long to end.
const UINT kTaskWaitMs = 60000;
const char* const kStates[] = {"idle", "downloading", "installing"};

// The tool's tile: among the category blocks, not its top slot.
SOUI::SWindow* Tile(CMainDlg& main, int32_t id) {
  SOUI::SWindow* page = main.GetToolboxHandler().GetPageRoot();
  SOUI::SWindow* body = page ? page->FindChildByName(L"wnd_adv_body") : nullptr;
  for (SOUI::SWindow* block = body ? body->GetWindow(SOUI::GSW_FIRSTCHILD) : nullptr; block;
       block = block->GetWindow(SOUI::GSW_NEXTSIBLING))
    for (SOUI::SWindow* c = block->GetWindow(SOUI::GSW_FIRSTCHILD); c; c = c->GetWindow(SOUI::GSW_NEXTSIBLING))
      if (SOUI::SWindow* tile = c->FindChildByID(id, 1)) return tile;
  return nullptr;
}

// The page's states: a disabled tile installs, a tile with progress downloads.
std::string State(SOUI::SWindow* tile) {
  if (tile->IsDisabled()) return "installing";
  auto* progress = tile->FindChildByName2<SOUI::SProgress>(L"pg_download", 1);
  return progress && progress->GetValue() != 0 ? "downloading" : "idle";
}

// "tool ID STATE", with " btn_open=TEXT" while the button shows.
std::wstring StateLine(int32_t id, SOUI::SWindow* tile) {
  std::wstring line = L"tool " + std::to_wstring(id) + L" " + qxdev::Wide(State(tile));
  SOUI::SWindow* open = tile->FindChildByName(L"btn_open", 1);
  if (open && open->IsVisible(FALSE)) line += L" btn_open=" + std::wstring(open->GetWindowText().c_str());
  return line;
}

struct PageRun {
  CMainDlg* main = nullptr;
  std::vector<int32_t> clicked;
  int rc = 0;

  // The steps after a failed one are dropped, and the window's loop ends.
  void Fail(const std::wstring& why) {
    qxdev::Err(why);
    rc = 1;
    SOUI::testing::ClearSteps();
    PostQuitMessage(1);
  }
  SOUI::SWindow* TileOrFail(int32_t id) {
    SOUI::SWindow* tile = main ? Tile(*main, id) : nullptr;
    if (!tile) Fail(L"toolbox page: no tile of tool " + std::to_wstring(id));
    return tile;
  }
};

// Reads --hover-tool ID, --click-tool ID and --wait-tool ID STATE MS at words[*i]; false when the
// word is none of them (refusals go through Refuse, with *refused set).
bool ParseToolStep(const std::vector<std::string>& words, size_t* i, PageRun& run, SOUI::testing::StepBuilder& steps,
                   bool* refused) {
  const std::string& a = words[*i];
  size_t need = a == "--wait-tool" ? 3 : a == "--hover-tool" || a == "--click-tool" ? 1 : 0;
  if (need == 0 || *i + need >= words.size()) return false;
  auto id = qxdev::Number("the tool id", words[*i + 1], 0x7FFFFFFF);
  if (!id) return *refused = true;
  int32_t tool = static_cast<int32_t>(*id);
  if (a == "--hover-tool") {
    steps.Add([&run, tool] {
      if (SOUI::SWindow* tile = run.TileOrFail(tool)) {
        SOUI::testing::Hover(tile);
        SOUI::testing::PumpUntilIdle();
        qxdev::Out(StateLine(tool, tile));
      }
    });
  } else if (a == "--click-tool") {
    steps.Add([&run, tool] {
      if (SOUI::SWindow* tile = run.TileOrFail(tool)) {
        SOUI::testing::Click(tile);
        SOUI::testing::PumpUntilIdle();
        run.clicked.push_back(tool);
      }
    });
  } else {
    std::string state = words[*i + 2];
    if (std::find(std::begin(kStates), std::end(kStates), state) == std::end(kStates))
      return qxdev::Refuse(L"not a tool state: " + qxdev::Shown(state)), *refused = true;
    auto ms = qxdev::Number("the wait", words[*i + 3], 3600000);
    if (!ms) return *refused = true;
    steps.Add([&run, tool, state, ms = static_cast<UINT>(*ms)] {
      SOUI::SWindow* tile = run.TileOrFail(tool);
      if (!tile) return;
      if (!SOUI::testing::WaitFor([tile, &state] { return State(tile) == state; }, ms))
        return run.Fail(L"toolbox page: tool " + std::to_wstring(tool) + L" not " + qxdev::Wide(state));
      qxdev::Out(StateLine(tool, tile));
    });
  }
  *i += need;
  return true;
}

// page [STEP]...: the main window on the toolbox tab, the steps, then up to a minute for the
// clicked tools' tasks, and the window closed as a user closes it.
int Page(const std::vector<std::string>& args) {
  PageRun run;
  SOUI::testing::StepBuilder steps{SOUI::testing::StepReport{
      [](const std::wstring& line) { qxdev::Out(line); }, [&run](const std::wstring& why) { run.Fail(why); }, nullptr}};
  for (size_t i = 0; i < args.size(); ++i) {
    bool refused = false;
    if (ParseToolStep(args, &i, run, steps, &refused)) continue;
    if (refused) return qxdev::kRefused;
    std::string why;
    auto parsed = steps.Parse(args, &i, &why);
    if (parsed == SOUI::testing::StepBuilder::Parsed::kRefused) return qxdev::Refuse(qxdev::Wide(why));
    if (parsed == SOUI::testing::StepBuilder::Parsed::kNotAStep) return qxdev::Usage(kFamily);
  }
  steps.Add([&run] {
    if (!run.main) return;
    ToolboxHandler& page = run.main->GetToolboxHandler();
    bool done = SOUI::testing::WaitFor(
        [&] {
          for (int32_t id : run.clicked)
            if (page.IsToolBusy(id)) return false;
          return true;
        },
        kTaskWaitMs);
    if (!done) run.Fail(L"toolbox page: click tasks still running");
    SOUI::testing::Click(L"btn_close");
    SOUI::testing::PumpUntilIdle();
  });
  MainWindowToolOptions options;
  options.tab = CMainDlg::kPageToolbox;
  options.onReady = [&run, &steps](CMainDlg& main) {
    run.main = &main;
    steps.SetShotHost(&main);
  };
  options.steps = steps.Take();
  // A newer version on the server asks first; the user stays with this one.
  SOUI::testing::OnModal(L"LAYOUTGLOBAL:XML_TIP", {[] { SOUI::testing::Click(L"btn_no"); }});
  RunMainWindowForTools(options);
  SOUI::testing::DropModalWait(L"LAYOUTGLOBAL:XML_TIP");
  return run.rc;
}

int Toolbox(const std::string& command, const std::vector<std::string>& args) {
  if (command == "list" && args.empty()) return List();
  if (command == "get") return Get(args);
  if (command == "page") return Page(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Toolbox,
             "list (\"status=S code=C types=N tools=M\", \"type ID NAME\" each, \"tool ID NAME cat=T click=K rec=R "
             "config=C\" each) | get URL FOLDER NAME (\"progress P speed S\" per report, then \"path=P size=N "
             "trust=0xXXXXXXXX\") | page [STEP]... (the main window on the toolbox tab; the steps of soui run and "
             "--hover-tool ID (\"tool ID STATE\" with \" btn_open=TEXT\" while shown), --click-tool ID, --wait-tool ID "
             "idle|downloading|installing MS; then up to 60 s for the clicked tools, and the window closed)");
