// qxdev soui: lays out a toolkit layout without a window, runs one headless, shows one on the
// display, and lists the program's resources.
#include <windows.h>
#include <gdiplus.h>

#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <memory>

#include "qx/resources.h"
#include "qx/soui.h"
#include "qxdev.h"
#include "soui_rows.h"
#include "render_factory.h"
#include "soui_menu.h"
#include "soui_base.h"
#include "SDriver.h"
#include "SSteps.h"
#include "SHostWnd.h"
#include "uikit/SImageWndEx.h"
#include "uikit/ToolTipFactory.h"
#include "uikit/UiKit.h"
#include "http/HttpClient.h"
#include "qx/clock.h"
#include "souistd.h"

namespace {

using namespace SOUI;

const char kFamily[] = "soui";

// "NAME CLASS X,Y,W,H" per window, two spaces per level.
void Print(SWindow* w, int depth) {
  RECT r = w->GetWindowRect();
  std::wstring name = w->GetName();
  qxdev::Out(std::wstring(static_cast<size_t>(depth) * 2, L' ') + (name.empty() ? L"-" : name) + L" " +
             w->GetObjectClass() + L" " + std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," +
             std::to_wstring(r.right - r.left) + L"," + std::to_wstring(r.bottom - r.top));
  for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) Print(c, depth + 1);
}

// A host file, else a resource of the program ("TYPE:NAME").
bool LoadLayout(SApplication& app, const std::string& source, pugi::xml_document* doc) {
  std::ifstream in(source, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return static_cast<bool>(doc->load_string(text.c_str()));
  }
  return app.LoadXmlDocument(*doc, qxdev::Wide(source));
}

// The application with the program's resources, and the layout it was asked for.
struct Session : qxdev::soui_base::ProgramApp {
  bool Open(const std::string& source, pugi::xml_document* doc) {
    if (!ProgramApp::Open()) return false;
    if (!LoadLayout(*app, source, doc) || !doc->child("SOUI")) {
      qxdev::Err(L"no layout in " + qxdev::Wide(source));
      return false;
    }
    return true;
  }
  // The layout as a host window, not yet shown; a window base with the program's UI definition
  // and initialised as the main window is, so that it takes its monitor's scale.
  bool OpenHost(const std::string& source, SHostWnd* host, bool base) {
    pugi::xml_document doc;
    if (!Open(source, &doc)) return false;
    if (base && !qxdev::soui_base::LoadProgramUi(true)) {
      qxdev::Err(L"no UI definition or theme style in the program");
      return false;
    }
    if (!host->InitFromXml(doc.child("SOUI")) || !host->Create(nullptr)) {
      qxdev::Err(L"the host cannot be made");
      return false;
    }
    if (base) qxdev::soui_base::AttachDispatcher(host->m_hWnd);
    return true;
  }
};

int Layout(const std::vector<std::string>& args) {
  if (args.empty()) return qxdev::Usage(kFamily);
  int w = -1, h = -1, scale = 100;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) {
      if (!qxdev::ParseSize(args[++i], &w, &h)) return qxdev::kRefused;
    } else if (args[i] == "--scale" && i + 1 < args.size()) {
      auto percent = qxdev::Number("the --scale percentage", args[++i], 1000, 1);
      if (!percent) return qxdev::kRefused;
      scale = static_cast<int>(*percent);
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  Session session;
  pugi::xml_document doc;
  if (!session.Open(args[0], &doc)) return 1;
  auto root = std::make_unique<SRootWindow>();
  if (scale != 100) root->SSendMessage(UM_SETSCALE, static_cast<WPARAM>(scale));
  if (!root->InitFromXml(doc.child("SOUI"))) {
    qxdev::Err(L"the layout has no root");
    return 1;
  }
  if (w >= 0) root->Resize(w, h);
  Print(root.get(), 0);
  return 0;
}

// The host of qxdev soui run: a picture's arrival goes on to the control its lParam names, and
// only to a live window of this host.
class RunHost : public SHostWnd {
 public:
  BEGIN_MSG_MAP_EX(RunHost)
  MESSAGE_HANDLER_EX(WM_ASYNC_IMAGE_LOADED, OnImageLoaded)
  MESSAGE_HANDLER_EX(qxdev::soui_menu::kTrackRequest, OnTrackMenu)
  if (uMsg == WM_COMMAND) qxdev::soui_menu::PrintCommand(wParam);
  CHAIN_MSG_MAP(SHostWnd)
  END_MSG_MAP()

 private:
  LRESULT OnImageLoaded(UINT, WPARAM, LPARAM lParam) {
    SImageWndEx::RouteImageLoaded(this, lParam);
    return 0;
  }
  LRESULT OnTrackMenu(UINT, WPARAM, LPARAM lParam) {
    qxdev::soui_menu::RunRequest(m_hWnd, *reinterpret_cast<const qxdev::soui_menu::MenuRequest*>(lParam));
    return 0;
  }
};

// The steps of qxdev soui run, in the order given; each runs in whichever loop pumps then. A failed
// step ends the run with exit code 1.
struct RunSteps {
  int rc = 0;
  testing::StepBuilder builder{testing::StepReport{[](const std::wstring& line) { qxdev::Out(line); },
                                                   [this](const std::wstring& why) {
                                                     qxdev::Err(why);
                                                     rc = 1;
                                                     testing::ClearSteps();
                                                   },
                                                   nullptr}};

  // Posted: the menu's loop runs the steps after this one.
  void Menu(SHostWnd* host, const qxdev::soui_menu::MenuRequest& request) {
    menus.push_back(std::make_unique<qxdev::soui_menu::MenuRequest>(request));
    const auto* r = menus.back().get();
    builder.Add(
        [host, r] { PostMessageW(host->m_hWnd, qxdev::soui_menu::kTrackRequest, 0, reinterpret_cast<LPARAM>(r)); });
  }
  std::vector<std::unique_ptr<qxdev::soui_menu::MenuRequest>> menus;
};

// A UI definition from a host file: its strings, colours, skins, styles and class defaults.
bool LoadUiDef(const std::string& file) {
  pugi::xml_document doc;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) return false;
  if (text.empty() || !doc.load_string(text.c_str()) || !doc.first_child()) return false;
  return SUiDef::getSingleton().Init(doc.first_child()) != FALSE;
}

// Shows the layout as a host and runs the steps through the driver, printing what they find
// and every event as it is fired.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) return qxdev::Usage(kFamily);
  RunSteps run;
  const std::string base = qxdev::soui_base::BaseOf(args);
  std::unique_ptr<SHostWnd> ownHost = base.empty() ? std::make_unique<RunHost>() : qxdev::soui_base::MakeHost(base);
  if (!ownHost) return qxdev::Refuse(L"the --base " + qxdev::Shown(base) + L" is no window base");
  SHostWnd& host = *ownHost;
  std::string uidef;
  bool tooltips = false;
  int rows = -1;
  auto more = [&](size_t i, size_t n) { return i + n < args.size(); };
  auto number = [&](const char* what, const std::string& text) { return qxdev::Number(what, text, 0x7FFFFFFF); };
  run.builder.SetShotHost(&host);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string why;
    const auto parsed = run.builder.Parse(args, &i, &why);
    if (parsed == testing::StepBuilder::Parsed::kRefused) return qxdev::Refuse(qxdev::Wide(why));
    if (parsed == testing::StepBuilder::Parsed::kStep) continue;
    if (a == "--rows" && more(i, 1)) {
      auto n = number("the --rows count", args[++i]);
      if (!n) return qxdev::kRefused;
      rows = static_cast<int>(*n);
    } else if (a == "--menu") {
      qxdev::soui_menu::MenuRequest request;
      if (!qxdev::soui_menu::Parse(args, &i, &request)) return qxdev::kRefused;
      run.Menu(&host, request);
    } else if (a == "--base" && more(i, 1)) {
      ++i;  // taken before
    } else if (a == "--tip" && more(i, 1)) {
      auto step = qxdev::soui_base::TipStep(qxdev::Wide(args[++i]));
      if (!step) return qxdev::Refuse(L"the --tip " + qxdev::Shown(args[i]) + L" is not TITLE|LINE|OK|NO");
      run.builder.Add(step);
    } else if (a == "--tooltips") {
      tooltips = true;
    } else if (a == "--uidef" && more(i, 1)) {
      uidef = args[++i];
    } else if (a == "--ca" && more(i, 1)) {
      async_http_client::SetDefaultCaInfo(args[++i]);
    } else {
      return qxdev::Usage(kFamily);
    }
  }
  // As at start-up: pictures through GDI+, the icon font, the tool tips' factory first.
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  HANDLE setupFont = AddSetupFont();
  Session session;
  pugi::xml_document doc;
  if (!session.Open(args[0], &doc)) return 1;
  if (tooltips) {
    CAutoRefPtr<IToolTipFactory> factory;
    factory.Attach(new ToolTipFactory);
    session.app->SetToolTipFactory(factory);
  }
  if (!uidef.empty() && !LoadUiDef(uidef)) {
    qxdev::Err(L"no UI definition in " + qxdev::Wide(uidef));
    return 1;
  }
  if (!base.empty() && !qxdev::soui_base::LoadProgramUi(uidef.empty())) {
    qxdev::Err(L"no UI definition or theme style in the program");
    return 1;
  }
  if (!host.InitFromXml(doc.child("SOUI")) || !host.Create(nullptr)) {
    qxdev::Err(L"the host cannot be made");
    return 1;
  }
  if (rows >= 0 && qxdev::AttachDemoRows(&host, rows) == 0) {
    qxdev::Err(L"no list view takes the --rows");
    return 1;
  }
  if (!base.empty()) qxdev::soui_base::AttachDispatcher(host.m_hWnd);
  ShowWindow(host.m_hWnd, SW_SHOW);
  run.builder.WatchMessages();
  testing::PumpUntilIdle();
  internal::EventObserver() = [](EventArgs* e) {
    const std::wstring name = e->nameFrom ? e->nameFrom : L"";
    qxdev::Out(L"event " + (name.empty() ? std::wstring(L"-") : name) + L" " + std::to_wstring(e->GetID()));
  };
  testing::RunSteps(run.builder.Take());
  while (testing::StepsPending()) testing::PumpUntilIdle();
  internal::EventObserver() = nullptr;
  // GDI+ stays up: the host and its pictures go after this.
  if (setupFont) RemoveFontMemResourceEx(setupFont);
  return run.rc;
}

// "0xXID WxH+X+Y" of the shown host.
std::wstring WindowLine(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  wchar_t line[96];
  swprintf(line, 96, L"window 0x%lx %ldx%ld+%ld+%ld", qx::soui::XWindowOf(hwnd), r.right - r.left, r.bottom - r.top,
           r.left, r.top);
  return line;
}

// Shows the layout on the display on the real clock, then reports what happens to it until the
// named widget is clicked (10000) or the window closes.
int Show(const std::vector<std::string>& args) {
  if (args.empty()) return qxdev::Usage(kFamily);
  std::string shot, quitOn;
  const std::string base = qxdev::soui_base::BaseOf(args);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--shot" && i + 1 < args.size())
      shot = args[++i];
    else if (args[i] == "--quit-on" && i + 1 < args.size())
      quitOn = args[++i];
    else if (args[i] == "--base" && i + 1 < args.size())
      ++i;  // taken before
    else
      return qxdev::Usage(kFamily);
  }
  Session session;  // outlives the host
  std::unique_ptr<SHostWnd> ownHost = base.empty() ? std::make_unique<SHostWnd>() : qxdev::soui_base::MakeHost(base);
  if (!ownHost) return qxdev::Refuse(L"the --base " + qxdev::Shown(base) + L" is no window base");
  SHostWnd& host = *ownHost;
  if (!session.OpenHost(args[0], &host, !base.empty())) return 1;
  if (std::string(qx::soui::BackendName()) != "x11") {
    qxdev::Err(L"no display: qxdev soui show needs one");
    return 1;
  }
  const HWND hwnd = host.m_hWnd;
  host.CenterWindow();
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  if (!qx::soui::AwaitShown(hwnd)) {
    qxdev::Err(L"the window was not shown");
    return 1;
  }
  if (!shot.empty() && !testing::Shot(hwnd, shot)) {
    qxdev::Err(L"cannot write " + qxdev::Wide(shot));
    return 1;
  }
  qxdev::Out(WindowLine(hwnd));
  const std::wstring quitName = qxdev::Wide(quitOn);
  internal::EventObserver() = [&](EventArgs* e) {
    const std::wstring name = e->nameFrom ? e->nameFrom : L"";
    qxdev::Out(L"event " + (name.empty() ? std::wstring(L"-") : name) + L" " + std::to_wstring(e->GetID()));
    if (!quitName.empty() && name == quitName && e->GetID() == EVT_CMD) PostQuitMessage(0);
  };
  MSG msg{};
  while (IsWindow(hwnd) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_CHAR && msg.hwnd == hwnd)
      qxdev::Out(L"char " + std::wstring(1, static_cast<wchar_t>(msg.wParam)));
    GetAppMsgLoop()->HandleMessage(&msg);
  }
  internal::EventObserver() = nullptr;
  qxdev::Out(L"quit");
  return 0;
}

int Soui(const std::string& command, const std::vector<std::string>& args) {
  if (command == "layout") return Layout(args);
  if (command == "run") return Run(args);
  if (command == "show") return Show(args);
  if (command == "resources" && args.empty()) {
    for (const auto& r : qx::resources::All()) qxdev::Out(r.type + L":" + r.name);
    return 0;
  }
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Soui,
             "layout FILE|TYPE:NAME [--size WxH] [--scale N] | run FILE|TYPE:NAME [--uidef FILE] [--ca PEM] "
             "[--tooltips] [--base wnd] [--rows N] [STEP]... with the "
             "steps --click NAME, --set NAME ATTR VALUE, --hover NAME, --key KEYS, --type TEXT, --advance MS, "
             "--wait-msg N MS, --compose READING:RESULT, --menu FILE|TYPE:NAME X,Y FLAGS, "
             "--tip TITLE|LINE|OK|NO (with --base wnd), --text NAME, --texts NAME, --enabled NAME, "
             "--wait-widget NAME MS, --wait-items NAME MS, --wait-dialog MS, --shot PNG, --repaint (the whole host "
             "painted again), --screen PNG | "
             "show FILE [--base wnd] [--shot PNG] [--quit-on NAME] | resources");
