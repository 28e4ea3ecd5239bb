#include "uikit/SPartCaption.h"

#include <nlohmann/json.hpp>

#include "AdvertiseCopyData.h"
#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "HotPlug.h"
#include "LoadingPipeServer.h"
#include "MainThreadTask.h"
#include "ProductConfig.h"
#include "QXLog.h"
#include "SApp.h"
#include "SDlgQQLogin.h"
#include "SMenuEx.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "UpdateCheck.h"
#include "UserModule.h"
#include "WinUtil.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/SDlgWke.h"
#include "uikit/SMenuEx2.h"
#include "uikit/SPartBottom.h"
#include "uikit/WkeApi.h"
#include "uikit/WkeOrigins.h"

namespace SOUI {

namespace {

const wchar_t kTitle[] = L"栖云重装助手";
const wchar_t kUpdateItem[] = L"UpdateApp";
// A script for the open login page, in a CopyDataMsg.
constexpr int32_t kCopyDataLoginScript = 20000;
// Where the app site hands a signed-in user on to a page of the maker's web site.
const wchar_t kHandOffPath[] = L"Index/UserLogin/handOff?";

// The login-error tip open now; a second error while it is open is dropped. UI thread only.
SDlgTipChina* g_loginErrorTip = nullptr;

SStringW Tr(const wchar_t* text) { return SPartBottom::Translate(text); }
std::wstring SitePage(const char* path) { return SPartBottom::SitePage(path); }

CBLLUserMgr* Users() { return CBLLUserMgr::Instance(); }
std::wstring AppSite() { return Users()->Texts().appBase; }
HWND TopWindow() { return CDlgOwnerStack::Instance().GetTopVisibleWindow(); }

std::wstring UserText(const wchar_t* (IUserInfo::*get)()) {
  IUserInfo* user = Users()->GetUserInfo();
  return user ? TextOrEmpty((user->*get)()) : L"";
}

const std::map<int, SStringW>& LoginErrorTexts() {
  static const std::map<int, SStringW> texts = {
      {-10001, Tr(L"网络异常，请重新登录")},
      {-10002, Tr(L"服务器json解析异常，请重新登录")},
      {-10003, Tr(L"用户信息返回异常，请重新登录")},
      {-1, Tr(L"用户信息返回异常，请重新登录")},
      {-10, Tr(L"当前账号已达到最大的同时登录设备数")},
      {500, Tr(L"当前账号已达到最大的同时登录设备数")},
      {-10005, Tr(L"获取用户信息出现未知错误")},
      {-10006, Tr(L"无法同步用户信息")},
      {-13, Tr(L"您的账户涉嫌租借账号行为，我们已暂\n时限制登录，如有异议，请联系客服")},
      {-14, Tr(L"你的账户存在异常退款行为，我们已暂\n时限制登录，如有异议，请联系客服")},
  };
  return texts;
}

void OpenCustomerService(const wchar_t* product, const wchar_t* source, const std::wstring& base) {
  if (IUrlMaker* urls = Users()->GetUrlMaker()) urls->OpenCustomerService(product, source, 0, base.c_str());
}

// Screen point below the button's left edge, 10 scaled pixels under it.
POINT MenuPoint(SWindow* button, HWND host) {
  RECT rc = button->GetWindowRect();
  POINT pt{rc.left, rc.bottom};
  ClientToScreen(host, &pt);
  pt.y += WinUtil::ScaleByPercent(10, button->GetScale());
  return pt;
}

}  // namespace

SPartCaption::SPartCaption(SHostWnd* host, SCtrlPart* part, bool startOnWorker)
    : ISCtrlPartHandler(host, part), startOnWorker_(startOnWorker) {}

SPartCaption::~SPartCaption() {
  WvHotPlugExportHolder::Reset(WvHotPlugExportHolder::Instance());
  if (worker_ && worker_->joinable()) worker_->join();
}

HWND SPartCaption::HostWnd() const { return GetHost() ? GetHost()->m_hWnd : nullptr; }

void SPartCaption::OnInitPart() {
  HWND host = HostWnd();
  CDlgOwnerStack::Instance().AddOwnerWindow(host, true);
  CDlgOwnerStack::Instance().SetMainWindow(host);
  CMainThreadDispatcher::Instance().SetWindow(host);
  if (SCtrlPart* part = GetPart()) {
    title_ = part->FindChildByName(L"text_title");
    avatar_ = part->FindChildByName(L"img_head");
    signButton_ = part->FindChildByName(L"btn_sign");
    menuButton_ = part->FindChildByName(L"btn_menu");
    if (signButton_)
      signButton_->subscribeEvent(EventCmd::EventID, StdFunctionSlot([this](EventArgs* e) { return OnSignButton(e); }));
    if (menuButton_)
      menuButton_->subscribeEvent(EventCmd::EventID, StdFunctionSlot([this](EventArgs* e) { return ShowMainMenu(e); }));
    if (title_) title_->SetWindowText(kTitle);
    SetWindowTextW(host, kTitle);
  }
  CLoadingPipeServer& splash = CLoadingPipeServer::GetInstance();
  splash.sendState("加载中...");
  splash.sendProgress(30);
  Users()->SetModuleParam(host);
  if (startOnWorker_)
    worker_ = std::make_unique<std::thread>([this] { StartUserModule(); });
  else
    StartUserModule();
  StartHotPlugModuleWithConfig(WvHotPlugExportHolder::Instance());
  WvHotPlugExportHolder::Notify(WvHotPlugExportHolder::Instance(), 0, nullptr);
}

void SPartCaption::StartUserModule() {
  const ServiceSettings& s = ServiceSettings::Load();
  std::wstring key = Utf82UnicodeStr(s.app_key);
  UserMgrTexts texts{L"QXReNewSystem",
                     GetConfigIniPath(),
                     L"350",
                     L"001",
                     L"119",
                     key,
                     Utf82UnicodeStr(s.app_base),
                     Utf82UnicodeStr(s.web_manager_base),
                     Utf82UnicodeStr(s.product_page),
                     L"119350000",
                     key,
                     L"",
                     L"",
                     L"",
                     L""};
  HWND host = HostWnd();
  bool started = Users()->Start(host, texts, true, true);
  QXLOG_INFO("caption: user module {}", started ? 1 : 0);
  CLoadingPipeServer& splash = CLoadingPipeServer::GetInstance();
  splash.sendProgress(60);
  Users()->ShowUserWindow(true);
  if (started) {
    PostMessageW(host, WM_USER_MODULE_STARTED, 0, 0);
    return;
  }
  splash.sendProgress(100);
  splash.sendExitAndWait();
  QXLOG_INFO("caption: ready");
  PostMessageW(host, WM_STARTUP_READY, 0, 0);
}

void SPartCaption::OnUserModuleStarted() {
  pending_[kUpdateItem] = false;
  CLoadingPipeServer& splash = CLoadingPipeServer::GetInstance();
  splash.sendProgress(80);
  splash.sendProgress(100);
  splash.sendExitAndWait();
  ShowWindow(HostWnd(), SW_SHOWNORMAL);
  bool updating = updateCheck_ && CheckForUpdate(GetDesktopWindow(), AppSite(), false);
  QXLOG_INFO("caption: update {}", updating ? "started" : "none");
  if (updating) {
    closingForUpdate_ = true;
    PostMessageW(HostWnd(), WM_CLOSE, 0, 0);
  } else {
    pending_[kUpdateItem] = true;
    PostReadyWhenDone();
  }
  // The profile-completion tip has no window in this product.
  CDlgOwnerStack::Instance().SetWindowsTopMost();
}

void SPartCaption::PostReadyWhenDone() {
  for (const auto& [item, done] : pending_)
    if (!done) return;
  QXLOG_INFO("caption: ready");
  PostMessageW(HostWnd(), WM_STARTUP_READY, 0, 0);
}

void SPartCaption::OnPartCommand(UINT code, int id, LPARAM lParam) {
  (void)lParam;
  if (code != 0) return;
  switch (id) {
    case 1: {
      IServerConfig* config = Users()->GetServerConfig();
      std::wstring link = config ? TextOrEmpty(config->GetValue(L"jcurl")) : L"";
      SPartBottom::OpenUrl(nullptr, link, SitePage("support/course/sysrenew"));
      break;
    }
    case 2:
      OpenCustomerService(L"QXReNewSystem", L"pc_menu", Users()->Texts().productPage);
      break;
    case 3:
      RunWebDialog(10);
      break;
    case 4:
      if (updateCheck_) RunUpdateCheck(TopWindow(), true);
      break;
    case 6:
      RunWebDialog(5);
      break;
    default:
      break;
  }
}

void SPartCaption::RunUpdateCheck(HWND owner, bool manual) {
  if (!CheckForUpdate(owner, AppSite(), manual)) return;
  closingForUpdate_ = true;
  PostMessageW(HostWnd(), WM_CLOSE, 0, 0);
}

INT_PTR SPartCaption::RunWebDialog(int kind) {
  SDlgWke dlg;
  dlg.SetPageKind(kind);
  return dlg.DoModal(TopWindow());
}

LRESULT SPartCaption::OnPartMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_AVATAR_LOADED:
      if (avatar_) avatar_->SSendMessage(uMsg, wParam, lParam);
      break;
    case WM_USER_MODULE_STARTED:
      OnUserModuleStarted();
      break;
    case WM_WKE_USER_LOGIN:
      ShowLogin(static_cast<int>(lParam));
      if (wParam == 4) ShowUserCenter();
      break;
    case WM_WKE_QQ_LOGIN:
      OnQQLogin();
      break;
    case WM_USER_STATE_CHANGED:
      OnUserStateChanged(wParam, lParam);
      break;
    case WM_USER_CUSTOMER_SERVICE:
      OpenCustomerService(kTitle, L"pc_login", AppSite());
      break;
    case WM_USER_LOGIN_ERROR:
      if (lParam != 0 && ShowLoginError(static_cast<int>(lParam))) ShowLogin(0);
      break;
    default:
      break;
  }
  return 0;
}

void SPartCaption::OnPartCopyData(WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  const CopyDataMsg* msg = CopyDataMsg::FromCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  if (!msg || msg->code != kCopyDataLoginScript || !webDialog_ || !webDialog_->GetWebView()) return;
  WkeApi::wkeRunJSW(webDialog_->GetWebView(), msg->text_ptr);
}

INT_PTR SPartCaption::ShowLogin(int loginFlag) {
  SDlgWke dlg;
  SDlgWke* outer = webDialog_;
  webDialog_ = &dlg;
  dlg.SetLoginFlag(loginFlag);
  dlg.SetPageKind(1);
  if (IUserInfo* user = Users()->GetUserInfo()) user->SetSourceCode(L"0");
  INT_PTR result = dlg.DoModal(TopWindow());
  webDialog_ = outer;
  return result;
}

void SPartCaption::ShowUserCenter() {
  if (RunWebDialog(userCenterKind_) == -2) RefreshLogin();
}

bool SPartCaption::RefreshLogin() {
  Users()->RefreshUserState();
  SendMessageW(HostWnd(), WM_USER_STATE_CHANGED, 0, 0);
  return Users()->IsLoggedIn();
}

void SPartCaption::OnQQLogin() {
  if (!webDialog_) return;
  SDlgQQLogin dlg;
  SDlgQQLogin* outer = qqDialog_;
  qqDialog_ = &dlg;
  dlg.SetUrl(webDialog_->GetQQLoginUrl());
  dlg.DoModal(TopWindow());
  qqDialog_ = outer;
}

void SPartCaption::OnUserStateChanged(WPARAM wParam, LPARAM lParam) {
  RefreshUserPanel();
  if (wParam == 1) {
    if (UserText(&IUserInfo::GetUserType) != L"8" && webDialog_ && webDialog_->GetPageKind() == 1) {
      if (qqDialog_) qqDialog_->EndDialog(1);
      webDialog_->EndDialog(1);
    }
  } else if (lParam != 0) {
    bool again = ShowLoginError(static_cast<int>(lParam));
    if (webDialog_)
      webDialog_->LoadPage(1);
    else if (again)
      ShowLogin(0);
  }
  SendMessageW(HostWnd(), WM_USER_PANEL_CHANGED, 0, 0);
}

void SPartCaption::RefreshUserPanel() {
  if (!GetPart()) return;
  IServerConfig* config = Users()->GetServerConfig();
  IUserInfo* user = Users()->GetUserInfo();
  if (!config || !config->IsAccountEnabled()) {
    if (signButton_) signButton_->SetVisible(FALSE, TRUE);
    if (avatar_) avatar_->SetVisible(FALSE, TRUE);
  } else if (user && user->IsSignedIn()) {
    if (signButton_) {
      SWindow* parent = signButton_->GetParent();
      if (parent && !parent->IsVisible(FALSE)) parent->SetVisible(TRUE, TRUE);
      signButton_->SetWindowText(Tr(L"个人中心"));
      signButton_->SetAttribute(L"tip", Tr(L"个人中心"), FALSE);
    }
    if (avatar_) {
      avatar_->SetAttribute(L"class", L"gcls_md_head_show", FALSE);
      avatar_->SetVisible(TRUE, TRUE);
    }
  } else {
    if (signButton_) {
      signButton_->SetAttribute(L"class", L"gts_md_btn_sign", FALSE);
      signButton_->SetWindowText(Tr(L"登录"));
      signButton_->SetAttribute(L"tip", Tr(L"点击登录"), FALSE);
    }
    if (avatar_) {
      avatar_->SetAttribute(L"class", L"gcls_md_head_hide", FALSE);
      avatar_->SetVisible(FALSE, TRUE);
    }
  }
  GetPart()->Invalidate();
}

bool SPartCaption::ShowMainMenu(EventArgs* e) {
  (void)e;
  if (!menuButton_) return true;
  POINT pt = MenuPoint(menuButton_, HostWnd());
  SMenuEx menu;
  if (menu.LoadMenu(menuResource_)) menu.TrackPopupMenu(0, pt.x, pt.y, HostWnd(), GetPart()->GetScale());
  return true;
}

bool SPartCaption::OnSignButton(EventArgs* e) {
  (void)e;
  if (UserText(&IUserInfo::GetUserId).empty()) {
    SDlgTipChina tip(kTitle, L"网络异常，请重启软件后重试！", L"", L"", L"确定", L"");
    tip.DoModal(nullptr);
    // Through the close guard: a running reinstall or USB build is asked about first.
    PostMessageW(HostWnd(), WM_CLOSE, 0, 0);
    return true;
  }
  if (UserText(&IUserInfo::GetUserType) == L"8") {
    ShowUserCenter();
    return true;
  }
  IUserInfo* user = Users()->GetUserInfo();
  int code = 0;
  if (!user || !user->GetLoginError(&code))
    ShowUserCenter();
  else if (ShowLoginError(code))
    ShowLogin(0);
  return true;
}

bool SPartCaption::ShowLoginError(int code) {
  const std::map<int, SStringW>& texts = LoginErrorTexts();
  if (g_loginErrorTip || code == 1) return false;
  auto found = texts.find(code);
  SStringW text = found != texts.end() ? found->second : Tr(L"未知的错误，请联系客服");
  SDlgTipChina tip;
  g_loginErrorTip = &tip;
  tip.SetTitle(Tr(L"提示"));
  if (code == -13 || code == -14) {
    tip.AddTextLine(L"ID：" + UserText(&IUserInfo::GetAccountId));
    tip.AddTextLine(text);
    tip.SetNoText(Tr(L"联系客服"));
    tip.SetNoCallback([&tip] {
      SetWindowPos(tip.m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
      OpenCustomerService(kTitle, L"pc_button", AppSite());
      return false;
    });
  } else {
    tip.AddTextLine(text);
    tip.SetNoText(Tr(L"取消"));
  }
  tip.SetOkText(Tr(L"重新登录"));
  bool again = false;
  tip.SetOkCallback([&again] { return again = true; });
  tip.DoModal(TopWindow());
  g_loginErrorTip = nullptr;
  RefreshLogin();
  return again;
}

int SPartCaption::OnCloseProgram(bool ask) {
  if (closingForUpdate_) return 1;
  int result = 1;
  if (ask) {
    SDlgTipChina tip(Tr(L"提示"), Tr(L"确定"), Tr(L"取消"));
    tip.AddTextLine(Tr(L"是否关闭客户端?"));
    result = static_cast<int>(tip.DoModal(TopWindow()));
  }
  if (result == 1) WvHotPlugExportHolder::Notify(WvHotPlugExportHolder::Instance(), 6, nullptr);
  return result;
}

void SPartCaption::OpenCommunity(const std::wstring& link) {
  std::wstring target = IsWebAddress(link) ? link : SitePage("community");
  std::wstring userId = UserText(&IUserInfo::GetUserId);
  IUrlMaker* urls = Users()->GetUrlMaker();
  if (!userId.empty() && urls) {
    // Written by the JSON library: a quote in either text stays inside its string.
    nlohmann::ordered_json params = {{"url", Unicode2Utf8Str(target)}, {"u_id", Unicode2Utf8Str(userId)}};
    target = TextOrEmpty(urls->MakeUrl(Utf82UnicodeStr(params.dump()).c_str(), kHandOffPath, AppSite().c_str()));
  }
  OpenWebLink(HostWnd(), target);
}

SPartCaptionOvs::SPartCaptionOvs(SHostWnd* host, SCtrlPart* part, bool startOnWorker)
    : SPartCaption(host, part, startOnWorker) {
  menuResource_ = L"LAYOUTGLOBAL:menu_caption_ovs";
  userCenterKind_ = 9;
}

bool SPartCaptionOvs::ShowMainMenu(EventArgs* e) {
  (void)e;
  if (!menuButton_) return true;
  POINT pt = MenuPoint(menuButton_, HostWnd());
  SMenuEx2 menu;
  if (menu.LoadMenu(menuResource_, nullptr)) menu.TrackPopupMenu(0, pt.x, pt.y, HostWnd(), GetHost()->GetScale());
  return true;
}

INT_PTR SPartCaptionOvs::ShowLoginPage() {
  if (IUserInfo* user = Users()->GetUserInfo()) user->SetSourceCode(L"0");
  SDlgWke dlg;
  SDlgWke* outer = webDialog_;
  webDialog_ = &dlg;
  dlg.SetPageKind(7);
  INT_PTR result = dlg.DoModal(TopWindow());
  webDialog_ = outer;
  return result;
}

}  // namespace SOUI
