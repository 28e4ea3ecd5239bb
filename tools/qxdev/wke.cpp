// qxdev wke: a page in the web view engine as the product loads it (node.dll through WkeApi), and
// the web-page dialog as start-up sets it up, on the real clock.
#include <windows.h>
#include <gdiplus.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BLLUserMgr.h"
#include "SDriver.h"
#include "qx/draw.h"
#include "qx/soui.h"
#include "qxdev.h"
#include "soui_base.h"
#include "souistd.h"
#include "uikit/SDlgWke.h"
#include "uikit/WkeApi.h"

namespace {

using namespace SOUI;

const char kFamily[] = "wke";
// Past the engine's own limits (15 s to connect, 30 s stalled): a load that has not ended by then
// never will.
const int kLoadWaitMs = 60000;

std::wstring Size(int w, int h) { return std::to_wstring(w) + L"x" + std::to_wstring(h); }

bool LoadEngine() {
  if (WkeApi::LoadDefault() && WkeApi::wkeCreateWebView) return true;
  qxdev::Err(L"wke: the web view engine node.dll cannot be loaded");
  return false;
}

// A script's value as the page's own String() shows it.
std::wstring RunScript(wkeWebView view, const std::string& script) {
  const char* text = WkeApi::jsToTempString(WkeApi::wkeGlobalExec(view), WkeApi::wkeRunJS(view, script.c_str()));
  return qxdev::Wide(text ? text : "");
}

// ---- load

// One view whose callbacks print their lines as they come.
struct PageRun {
  wkeWebView view = nullptr;
  bool ended = false;
  bool failed = false;

  static PageRun* Self(void* p) { return static_cast<PageRun*>(p); }
  static bool OnBegin(wkeWebView, void*, const char* url, wkeNetJob) {
    qxdev::Out(L"begin " + qxdev::Wide(url));
    return false;
  }
  static void OnUrlChanged(wkeWebView, void*, const wkeString url) {
    qxdev::Out(L"url-changed " + qxdev::Wide(WkeApi::wkeGetString(url)));
  }
  static void OnEnd(wkeWebView, void*, const char* url, wkeNetJob, void*, int) {
    qxdev::Out(L"end " + qxdev::Wide(url));
  }
  static void OnConsole(wkeWebView, void*, wkeConsoleLevel, const wkeString text, const wkeString, unsigned,
                        const wkeString) {
    qxdev::Out(L"console " + qxdev::Wide(WkeApi::wkeGetString(text)));
  }
  static void OnFail(wkeWebView, void* p, const char* url, wkeNetJob) {
    qxdev::Out(L"failed " + qxdev::Wide(url));
    Self(p)->ended = Self(p)->failed = true;
  }
  static void OnFinish(wkeWebView view, void* p, const wkeString, wkeLoadingResult, const wkeString) {
    const bool ok = WkeApi::wkeIsLoadingSucceeded(view);
    qxdev::Out(ok ? L"finished ok" : L"finished failed");
    Self(p)->ended = true;
    Self(p)->failed = !ok;
  }

  void Watch() {
    WkeApi::wkeOnLoadUrlBegin(view, OnBegin, this);
    WkeApi::wkeOnURLChanged(view, OnUrlChanged, this);
    WkeApi::wkeOnLoadUrlEnd(view, OnEnd, this);
    WkeApi::wkeOnConsole(view, OnConsole, this);
    WkeApi::wkeOnLoadUrlFail(view, OnFail, this);
    WkeApi::wkeOnLoadingFinish(view, OnFinish, this);
  }
};

// The view's pixels (premultiplied in its DIB section) as a PNG.
bool ShotView(wkeWebView view, const std::string& png, SIZE* size) {
  HDC dc = WkeApi::wkeGetViewDC(view);
  BITMAP bm{};
  if (!dc || !GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm) || !bm.bmBits) return false;
  const size_t n = static_cast<size_t>(bm.bmWidth) * bm.bmHeight;
  std::vector<uint32_t> pixels(n);
  qx::draw::Unpremultiply(static_cast<const uint32_t*>(bm.bmBits), pixels.data(), n);
  *size = SIZE{bm.bmWidth, bm.bmHeight};
  return qx::soui::WritePixelsPng(pixels.data(), bm.bmWidth, bm.bmHeight, png);
}

// The loaded page's content size, each script's result, then its picture.
int AfterLoad(wkeWebView view, const std::vector<std::string>& scripts, const std::string& shot) {
  qxdev::Out(L"content " + Size(WkeApi::wkeContentsWidth(view), WkeApi::wkeContentsHeight(view)));
  for (const std::string& script : scripts) qxdev::Out(L"js " + RunScript(view, script));
  if (shot.empty()) return 0;
  // The scripts' changes and the pending paint land before the pixels are read.
  testing::PumpUntilIdle();
  SIZE size{};
  if (!ShotView(view, shot, &size)) return qxdev::Err(L"wke: cannot write " + qxdev::Wide(shot)), 1;
  qxdev::Out(L"shot " + qxdev::Wide(shot) + L" " + Size(size.cx, size.cy));
  return 0;
}

// load URL|PATH [--size WxH] [--shot PNG] [--run JS]...: the callbacks' lines, then the content
// size, each script's result and the shot. PATH is a path on the machine. A failed document exits 1.
int Load(const std::vector<std::string>& args) {
  if (args.empty() || !qxdev::Given("the URL or PATH", args[0])) return qxdev::Usage(kFamily);
  int w = 800, h = 600;
  std::string shot;
  std::vector<std::string> scripts;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) {
      if (!qxdev::ParseSize(args[++i], &w, &h)) return qxdev::kRefused;
    } else if (args[i] == "--shot" && i + 1 < args.size()) {
      shot = args[++i];
    } else if (args[i] == "--run" && i + 1 < args.size()) {
      scripts.push_back(args[++i]);
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  // The toolkit's loop runs the engine's callbacks, as in the program.
  qxdev::soui_base::ProgramApp app;
  if (!app.Open() || !LoadEngine()) return 1;
  PageRun run;
  run.view = WkeApi::wkeCreateWebView();
  if (!run.view) return qxdev::Err(L"wke: the engine made no view"), 1;
  WkeApi::wkeResize(run.view, w, h);
  run.Watch();
  const std::wstring target = qxdev::Wide(args[0]);
  if (target.find(L"://") != std::wstring::npos)
    WkeApi::wkeLoadURLW(run.view, target.c_str());
  else
    WkeApi::wkeLoadFileW(run.view, target.c_str());
  int rc = 1;
  if (!testing::WaitFor([&] { return run.ended; }, kLoadWaitMs))
    qxdev::Err(L"wke: the load did not end within " + std::to_wstring(kLoadWaitMs / 1000) + L" s");
  else if (!run.failed)
    rc = AfterLoad(run.view, scripts, shot);
  WkeApi::wkeDestroyWebView(run.view);
  WkeApi::Shutdown();
  return rc;
}

// ---- dialog

// The web-page dialog, telling its load result and each page command as they reach it.
class ShownDialog : public SDlgWke {
 public:
  bool loaded = false;
  int loadState = 0;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_WKE_PAGE_COMMAND) qxdev::Out(L"page-command " + std::to_wstring(static_cast<int>(wParam)));
    BOOL handled = SDlgWke::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    // The first result only: a DPI change sends the state again.
    if (uMsg == WM_WKE_LOAD_RESULT && !loaded) {
      loaded = true;
      loadState = static_cast<int>(wParam);
    }
    return handled;
  }
};

// The dialog's steps, each run in its modal loop in the order given.
struct DialogSteps {
  ShownDialog* dlg = nullptr;
  std::vector<std::function<void()>> steps;
  int rc = 0;

  void Fail(const std::wstring& what) {
    qxdev::Err(L"wke: " + what);
    rc = 1;
  }
  bool Open() const { return ::IsWindow(dlg->m_hWnd) != FALSE; }

  void AwaitLoad() {
    steps.push_back([this] {
      // Without a view or an address the dialog shows its error view at once, with no result.
      auto ended = [this] { return dlg->loaded || !dlg->GetWebView() || dlg->GetPageUrl().empty(); };
      if (!testing::WaitFor(ended, kLoadWaitMs)) {
        Fail(L"the page gave no load result");
        testing::ClearSteps();
        return PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0), void();
      }
      testing::PumpUntilIdle();
      const int state = dlg->loaded ? dlg->loadState : dlg->GetLoadState();
      qxdev::Out(L"url " + dlg->GetPageUrl());
      qxdev::Out(L"load " + std::to_wstring(state));
      RECT r{};
      ::GetWindowRect(dlg->m_hWnd, &r);
      qxdev::Out(L"host " + Size(r.right - r.left, r.bottom - r.top));
      if (state != 0) rc = 1;
    });
  }
  void Shot(const std::string& png) {
    steps.push_back([this, png] {
      if (!Open()) return Fail(L"no dialog to shoot");
      testing::PumpUntilIdle();
      SIZE sz{};
      if (!testing::Shot(dlg->m_hWnd, png, &sz)) return Fail(L"cannot write " + qxdev::Wide(png));
      qxdev::Out(L"shot " + qxdev::Wide(png) + L" " + Size(sz.cx, sz.cy));
    });
  }
  void Run(const std::string& script) {
    steps.push_back([this, script] {
      wkeWebView view = Open() ? dlg->GetWebView() : nullptr;
      if (!view) return Fail(L"no page to run a script in");
      qxdev::Out(L"js " + RunScript(view, script));
      testing::PumpUntilIdle();
    });
  }
  // The element's centre from the page's layout, in CSS pixels; false when it has none.
  static bool ElementCentre(wkeWebView view, const std::string& id, double* x, double* y) {
    const std::string script = "(function(){var e=document.getElementById('" + id +
                               "');if(!e)return '';var r=e.getBoundingClientRect();"
                               "return (r.left+r.width/2)+','+(r.top+r.height/2);})()";
    const std::string text = qxdev::Utf8(RunScript(view, script));
    return std::sscanf(text.c_str(), "%lf,%lf", x, y) == 2;
  }
  // A real mouse click on the host where the page shows the element's centre: CSS pixels are
  // the screen scale's view pixels, shown at the control's DPI ratio.
  void PageClick(const std::string& id) {
    steps.push_back([this, id] {
      wkeWebView view = Open() ? dlg->GetWebView() : nullptr;
      SWkeWebkit* control = view ? SWkeWebkit::FromWebView(view) : nullptr;
      double x = 0, y = 0;
      if (!control || !ElementCentre(view, id, &x, &y)) return Fail(L"no element " + qxdev::Wide(id) + L" to click");
      const double toControl = WkeApi::s_screenScale / 100.0 / control->GetDpiRatio();
      RECT c = control->GetWindowRect();
      POINT pt{c.left + static_cast<LONG>(x * toControl), c.top + static_cast<LONG>(y * toControl)};
      ClientToScreen(dlg->m_hWnd, &pt);
      if (!qx::soui::XWindowOf(dlg->m_hWnd) || !qx::soui::XClick(pt)) qx::soui::Click(pt);
      testing::PumpUntilIdle();
    });
  }
  void Close() {
    steps.push_back([this] {
      if (Open()) PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
      testing::PumpUntilIdle();
    });
  }
};

// An element id as pages name their controls; the id goes into a script.
bool IsElementId(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// As start-up: the service settings, the user module, the engine in high-DPI mode with the
// screen's scale; a module that does not start leaves the dialog its error view.
void StartLikeTheProgram() {
  InitUserMgrFromSettings();
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  if (!mgr->Start(nullptr, mgr->Texts(), false, false))
    qxdev::Err(L"wke: the user module did not load the server configuration");
  WkeApi::Initialize();
  if (!WkeApi::wkeCreateWebView) qxdev::Err(L"wke: the web view engine node.dll cannot be loaded");
}

// dialog --kind K [--page-click ID]... [--run JS]... [--shot PNG]: the dialog of page kind K, its
// load's lines, the steps in the order given, WM_CLOSE, and the dialog's end code. A failed load
// exits 1.
int Dialog(const std::vector<std::string>& args) {
  DialogSteps run;
  run.AwaitLoad();
  int kind = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--kind" && more) {
      auto number = qxdev::Number("the --kind", args[++i], 100);
      if (!number) return qxdev::kRefused;
      kind = static_cast<int>(*number);
    } else if (args[i] == "--page-click" && more) {
      if (!IsElementId(args[++i]))
        return qxdev::Refuse(L"the --page-click " + qxdev::Shown(args[i]) + L" is no element id");
      run.PageClick(args[i]);
    } else if (args[i] == "--run" && more) {
      run.Run(args[++i]);
    } else if (args[i] == "--shot" && more) {
      run.Shot(args[++i]);
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  if (kind < 0) return qxdev::Usage(kFamily);
  run.Close();
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  qxdev::soui_base::ProgramApp app;
  if (!app.Open()) return 1;
  if (!qxdev::soui_base::LoadProgramUi(true)) {
    qxdev::Err(L"no UI definition or theme style in the program");
    return 1;
  }
  StartLikeTheProgram();
  ShownDialog dlg;
  dlg.SetPageKind(kind);
  run.dlg = &dlg;
  INT_PTR code = 0;
  run.steps.insert(run.steps.begin(), [&] { code = dlg.DoModal(nullptr); });
  testing::RunSteps(std::move(run.steps));
  while (testing::StepsPending()) testing::PumpUntilIdle();
  qxdev::Out(L"end " + std::to_wstring(code));
  WkeApi::Shutdown();
  // As the program's exit: the module's sender posts what it holds (a failed page's report)
  // before its thread stops.
  CBLLUserMgr::Release();
  return run.rc;
}

int Wke(const std::string& command, const std::vector<std::string>& args) {
  if (command == "load") return Load(args);
  if (command == "dialog") return Dialog(args);
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Wke,
             "load URL|PATH [--size WxH] [--shot PNG] [--run JS]... (PATH on the machine: C:\\...) | "
             "dialog --kind K [--page-click ID]... [--run JS]... [--shot PNG] (K: 1 login, 4 or 9 user centre, "
             "5 about, 7 login, 8 register, 10 feedback)");
