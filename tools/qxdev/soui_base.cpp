#include "soui_base.h"

#include <gdiplus.h>

#include "MainThreadTask.h"
#include "qxdev.h"
#include "SDriver.h"
#include "render_factory.h"
#include "souistd.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/SImageWndEx.h"
#include "uikit/UiKit.h"
#include "uikit/WkeApi.h"

namespace qxdev::soui_base {

namespace {

using namespace SOUI;

// The window base as qxdev soui run's host: a picture's arrival goes on to its control.
class BaseRunHost : public SDlgBaseWnd {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg != WM_ASYNC_IMAGE_LOADED) return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
    (void)dwMsgMapID;
    SImageWndEx::RouteImageLoaded(this, lParam);
    lResult = 0;
    return TRUE;
  }
};

// The steps' tasks for the UI thread; it lives as long as the program.
CMgrMainThreadTask& Tasks() {
  static CMgrMainThreadTask* tasks = new CMgrMainThreadTask;
  return *tasks;
}

const char kPlainHostLayout[] =
    "<SOUI title='qxdev main' width='1020' height='670'><root colorBkgnd='#F5F7FA'/></SOUI>";

int RunHost(const std::wstring& what, bool wke, const std::function<int(HWND host)>& body) {
  ProgramApp app;
  if (!app.Open()) return 1;
  if (!LoadProgramUi(true)) return Err(what + L": no UI definition or theme style in the program"), 1;
  if (wke) WkeApi::Initialize();
  std::unique_ptr<SHostWnd> host = MakeHost("wnd");
  pugi::xml_document doc;
  doc.load_string(kPlainHostLayout);
  int rc = 1;
  if (host->InitFromXml(doc.child("SOUI")) && host->Create(nullptr)) {
    AttachDispatcher(host->m_hWnd);
    host->CenterWindow();
    ShowWindow(host->m_hWnd, SW_SHOW);
    testing::PumpUntilIdle();
    rc = body(host->m_hWnd);
    host->DestroyWindow();
  } else {
    Err(what + L": no host");
  }
  host.reset();
  if (wke) WkeApi::Shutdown();
  return rc;
}

}  // namespace

int RunOverPlainHost(const std::wstring& what, bool wke, const std::function<int(HWND host)>& body) {
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
  HANDLE setupFont = AddSetupFont();
  const int rc = RunHost(what, wke, body);
  if (setupFont) RemoveFontMemResourceEx(setupFont);
  Gdiplus::GdiplusShutdown(gdiplus);
  return rc;
}

bool ProgramApp::Open() {
  factory = MakeRenderFactory();
  if (!factory) return false;
  // As start-up: sizes without a unit are in dp, so that the window bases scale to their monitor.
  SLayoutSize::setDefUnit(SLayoutSize::dp);
  app = std::make_unique<SApplication>(factory, GetModuleHandleW(nullptr), L"qxdev");
  RegisterUiKit(app.get());
  CreateResProvider(RES_PE, reinterpret_cast<IObjRef**>(&provider));
  provider->Init(reinterpret_cast<WPARAM>(GetModuleHandleW(nullptr)), 0);
  app->AddResProvider(provider, nullptr);
  app->LoadSystemNamedResource(provider);  // the toolkit's built-in skins
  return true;
}

std::string BaseOf(const std::vector<std::string>& args) {
  for (size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "--base") return args[i + 1];
  return "";
}

std::unique_ptr<SHostWnd> MakeHost(const std::string& base) {
  if (base != "wnd") return nullptr;
  return std::make_unique<BaseRunHost>();
}

bool LoadProgramUi(bool skins) {
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document uidef, theme;
  if (skins && (!uidef.load_string(
                    "<UIDEF><skin src='UIDEFGLOBAL:global_skin'/><style src='UIDEFGLOBAL:global_style'/></UIDEF>") ||
                !SUiDef::getSingleton().Init(uidef.child("UIDEF"))))
    return false;
  if (!app || !app->LoadXmlDocument(theme, L"UIDEFGLOBAL:global_theme_style")) return false;
  return SDlgBaseWnd::LoadThemeStyle(theme.child("themeStyle"), L"default", nullptr) == 0;
}

void AttachDispatcher(HWND host) {
  CMainThreadDispatcher::Instance().SetWindow(host);
  RECT before{};
  GetWindowRect(host, &before);
  SendMessageW(host, WM_INITDIALOG, reinterpret_cast<WPARAM>(host), 0);
  // The base scales about its centre; the host keeps its corner on the screen.
  SetWindowPos(host, nullptr, before.left, before.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::function<void()> TipStep(const std::wstring& spec) {
  std::vector<std::wstring> parts{L""};
  for (wchar_t c : spec) {
    if (c == L'|')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  if (parts.size() != 4) return nullptr;
  return [parts] {
    Tasks().RunFunction(
        [parts](UINT, WPARAM, LPARAM) {
          SDlgTipChina tip(parts[0].c_str(), parts[2].c_str(), parts[3].c_str());
          tip.AddTextLine(parts[1].c_str());
          INT_PTR code = tip.DoModal(CMainThreadDispatcher::Instance().GetWindow());
          qxdev::Out(L"tip " + std::to_wstring(code));
          return 0;
        },
        0, 0, 0, false);
  };
}

}  // namespace qxdev::soui_base
