// qxdev soui: lays out a toolkit layout without a window, runs one headless, shows one on the
// display, and lists the program's resources.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "qx/resources.h"
#include "qx/soui.h"
#include "qxdev.h"
#include "render_factory.h"
#include "SDriver.h"
#include "SHostWnd.h"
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
struct Session {
  CAutoRefPtr<IRenderFactory> factory;
  std::unique_ptr<SApplication> app;
  CAutoRefPtr<IResProvider> provider;
  bool Open(const std::string& source, pugi::xml_document* doc) {
    factory = qxdev::MakeRenderFactory();
    if (!factory) return false;
    app = std::make_unique<SApplication>(factory, GetModuleHandleW(nullptr), L"qxdev");
    CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&provider));
    provider->Init(reinterpret_cast<WPARAM>(GetModuleHandleW(nullptr)), 0);
    app->AddResProvider(provider, nullptr);
    if (!LoadLayout(*app, source, doc) || !doc->child("SOUI")) {
      qxdev::Err(L"no layout in " + qxdev::Wide(source));
      return false;
    }
    return true;
  }
  // The layout as a host window, not yet shown.
  bool OpenHost(const std::string& source, SHostWnd* host) {
    pugi::xml_document doc;
    if (!Open(source, &doc)) return false;
    if (host->InitFromXml(doc.child("SOUI")) && host->Create(nullptr)) return true;
    qxdev::Err(L"the host cannot be made");
    return false;
  }
};

// "WxH", each side 0 to 32767 (a window's coordinates are 16-bit in its messages).
bool ParseSize(const std::string& text, int* w, int* h) {
  size_t x = text.find('x');
  if (x == std::string::npos) {
    qxdev::Refuse(L"the --size " + qxdev::Shown(text) + L" is not WIDTHxHEIGHT");
    return false;
  }
  auto width = qxdev::Number("the width", text.substr(0, x), 32767);
  auto height = width ? qxdev::Number("the height", text.substr(x + 1), 32767) : std::nullopt;
  if (!height) return false;
  *w = static_cast<int>(*width);
  *h = static_cast<int>(*height);
  return true;
}

int Layout(const std::vector<std::string>& args) {
  if (args.empty()) return qxdev::Usage(kFamily);
  int w = -1, h = -1, scale = 100;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) {
      if (!ParseSize(args[++i], &w, &h)) return qxdev::kRefused;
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

// Shows the layout as a host, clicks through the driver and prints the events.
int Run(const std::vector<std::string>& args) {
  if (args.empty()) return qxdev::Usage(kFamily);
  std::vector<std::wstring> clicks;
  std::string shot;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--click" && i + 1 < args.size())
      clicks.push_back(qxdev::Wide(args[++i]));
    else if (args[i] == "--shot" && i + 1 < args.size())
      shot = args[++i];
    else
      return qxdev::Usage(kFamily);
  }
  Session session;
  SHostWnd host;
  if (!session.OpenHost(args[0], &host)) return 1;
  ShowWindow(host.m_hWnd, SW_SHOW);
  testing::PumpUntilIdle();
  testing::RecordEvents(true);
  int rc = 0;
  for (const std::wstring& name : clicks) {
    if (!testing::Click(name)) {
      qxdev::Err(L"no visible widget " + name);
      rc = 1;
      break;
    }
    testing::PumpUntilIdle();
  }
  testing::RecordEvents(false);
  for (const auto& e : testing::Events())
    qxdev::Out(L"event " + (e.first.empty() ? std::wstring(L"-") : e.first) + L" " + std::to_wstring(e.second));
  if (!shot.empty()) {
    SIZE sz{};
    if (!testing::Shot(host.m_hWnd, shot, &sz)) {
      qxdev::Err(L"cannot write " + qxdev::Wide(shot));
      return 1;
    }
    qxdev::Out(L"shot " + qxdev::Wide(shot) + L" " + std::to_wstring(sz.cx) + L"x" + std::to_wstring(sz.cy));
  }
  return rc;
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
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--shot" && i + 1 < args.size())
      shot = args[++i];
    else if (args[i] == "--quit-on" && i + 1 < args.size())
      quitOn = args[++i];
    else
      return qxdev::Usage(kFamily);
  }
  Session session;
  SHostWnd host;
  if (!session.OpenHost(args[0], &host)) return 1;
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
             "layout FILE|TYPE:NAME [--size WxH] [--scale N] | run FILE [--click NAME]... [--shot PNG] | "
             "show FILE [--shot PNG] [--quit-on NAME] | resources");
