#include "soui_base.h"

#include "MainThreadTask.h"
#include "qxdev.h"
#include "render_factory.h"
#include "souistd.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/SImageWndEx.h"
#include "uikit/UiKit.h"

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

}  // namespace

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
