#include "uikit/SDlgWke.h"

#include <UserModule.h>

#include <algorithm>
#include <cstring>

#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "HotPlug.h"
#include "QXLog.h"
#include "StatEvents.h"
#include "StringConvert.h"
#include "WinUtil.h"
#include "uikit/WkeOrigins.h"

namespace SOUI {

std::wstring g_loginSubPagePath = L"Index/UserLogin/DoRegister?";
const std::map<int, std::pair<int, int>> g_webDialogSizes = {
    {1, {400, 480}}, {4, {460, 560}}, {5, {750, 470}}, {10, {568, 622}}};

namespace {

// ---- the script bridge: every function acts only for a page of the maker's origins shown in
// a web-page dialog; anywhere else it answers undefined.

struct Caller {
  SWkeWebkit* control = nullptr;
  HWND host = nullptr;
  SDlgWke* dialog = nullptr;
};

bool FindCaller(jsExecState es, Caller* caller) {
  wkeWebView view = WkeApi::jsGetWebView ? WkeApi::jsGetWebView(es) : nullptr;
  caller->control = SWkeWebkit::FromWebView(view);
  if (!caller->control || !caller->control->GetContainer()) return false;
  caller->host = caller->control->GetContainer()->GetHostHwnd();
  caller->dialog = dynamic_cast<SDlgWke*>(caller->control->GetContainer());
  const char* url = WkeApi::wkeGetURL ? WkeApi::wkeGetURL(view) : nullptr;
  if (caller->dialog && url && IsMakerOrigin(Utf82UnicodeStr(url))) return true;
  QXLOG_WARNING(L"page call refused: not a maker's page in a web-page dialog");
  return false;
}

void PageCommand(const Caller& caller, int code) {
  PostMessageW(caller.host, WM_WKE_PAGE_COMMAND, static_cast<WPARAM>(code), 0);
}

HWND MainWindow() { return CDlgOwnerStack::Instance().GetMainWindow(); }

// A login sub-page path: letters, digits, "/", "_", ".", "-", relative, no "//" or "..".
bool IsSubPagePath(const std::wstring& path) {
  if (path.empty() || path[0] == L'/' || path.find(L"//") != std::wstring::npos ||
      path.find(L"..") != std::wstring::npos)
    return false;
  for (wchar_t c : path)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'/' || c == L'_' ||
          c == L'.' || c == L'-'))
      return false;
  return true;
}

// CF_UNICODETEXT of the text's UTF-16 code units and a terminating zero.
void CopyToClipboard(const std::wstring& text) {
  std::u16string units = WideToUtf16Units(text);
  size_t bytes = units.size() * 2;
  if (OpenClipboard(nullptr) != 1) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes + 2);
  void* data = block ? GlobalLock(block) : nullptr;
  if (data) {
    std::memset(data, 0, bytes + 2);
    std::memcpy(data, units.data(), bytes);
    GlobalUnlock(block);
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
  } else if (block) {
    GlobalFree(block);
  }
  CloseClipboard();
}

jsValue JsCopyTextData(jsExecState es) {
  Caller caller;
  if (FindCaller(es, &caller)) CopyToClipboard(WkeApi::TextArg(es, 0));
  return WkeApi::Undefined();
}

jsValue JsCommonTipDlg(jsExecState es) {
  Caller caller;
  if (FindCaller(es, &caller)) PostMessageW(caller.host, WM_CLOSE, 0, 0);
  return WkeApi::Undefined();
}

jsValue JsGetSystemInfo(jsExecState es) {
  Caller caller;
  IUrlMaker* urls = CBLLUserMgr::Instance()->GetUrlMaker();
  if (!FindCaller(es, &caller) || !urls || !WkeApi::jsString) return WkeApi::Undefined();
  const wchar_t* info = urls->GetSystemInfoJson();
  return WkeApi::jsString(es, Unicode2Utf8Str(info ? info : L"").c_str());
}

jsValue ShowFeedbackWindow(jsExecState es) {
  Caller caller;
  if (FindCaller(es, &caller)) PageCommand(caller, -7);
  return WkeApi::Undefined();
}

jsValue JsLoginDlgNotify(jsExecState es) {
  Caller caller;
  if (!FindCaller(es, &caller)) return WkeApi::Undefined();
  int code = WkeApi::IntArg(es, 0);
  std::wstring text = WkeApi::TextArg(es, 1);
  if (code == 11) {
    OpenWebLink(caller.host, text);
  } else if (code == 12) {
    if (IsSubPagePath(text))
      g_loginSubPagePath = text + L"?";
    else if (!text.empty())
      QXLOG_WARNING(L"login sub-page path refused");
    PageCommand(caller, 12);
  } else {
    PageCommand(caller, code);
  }
  return WkeApi::Undefined();
}

jsValue JsQQLoginClick(jsExecState es) {
  Caller caller;
  if (!FindCaller(es, &caller)) return WkeApi::Undefined();
  caller.dialog->SetQQLoginUrl(WkeApi::TextArg(es, 0));
  PostMessageW(MainWindow(), WM_WKE_QQ_LOGIN, 0, 0);
  return WkeApi::Undefined();
}

jsValue UserinfoDlgNotify(jsExecState es) {
  Caller caller;
  if (!FindCaller(es, &caller)) return WkeApi::Undefined();
  int code = WkeApi::IntArg(es, 0);
  if (code == 2)
    OpenWebLink(caller.host, WkeApi::TextArg(es, 1));
  else
    PageCommand(caller, code);
  return WkeApi::Undefined();
}

jsValue WcUserLogin(jsExecState es) {
  Caller caller;
  if (!FindCaller(es, &caller)) return WkeApi::Undefined();
  PostMessageW(caller.host, WM_CLOSE, 0, 0);
  PostMessageW(MainWindow(), WM_WKE_USER_LOGIN, static_cast<WPARAM>(caller.dialog->GetPageKind()), 0);
  return WkeApi::Undefined();
}

jsValue JsAboutDlgNotify(jsExecState es) {
  Caller caller;
  if (!FindCaller(es, &caller)) return WkeApi::Undefined();
  int code = WkeApi::IntArg(es, 0);
  if (code == -1) PageCommand(caller, -1);
  if (code == 2) OpenWebLink(caller.host, WkeApi::TextArg(es, 1));
  return WkeApi::Undefined();
}

jsValue FbClose(jsExecState es) {
  Caller caller;
  if (FindCaller(es, &caller)) PageCommand(caller, -1);
  return WkeApi::Undefined();
}

jsValue FbOpenUrl(jsExecState es) {
  Caller caller;
  if (FindCaller(es, &caller)) OpenWebLink(GetDesktopWindow(), WkeApi::TextArg(es, 0));
  return WkeApi::Undefined();
}

void Bind(const char* name, jsNativeFunction fn, unsigned argCount) {
  if (WkeApi::jsBindFunction) WkeApi::jsBindFunction(name, fn, argCount);
}

std::wstring KindEightUrl() {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  IUrlMaker* urls = mgr->GetUrlMaker();
  if (!urls) return L"";
  wchar_t params[256];
  swprintf_s(params, 256, L"{\"u_id\":\"\",\"theme\":\"%s\",\"dev\":\"soui\"}", UiStyleNames::GetFirst().c_str());
  const wchar_t* url = urls->MakeUrl(params, g_loginSubPagePath.c_str(), mgr->Texts().appBase.c_str());
  return url ? url : L"";
}

}  // namespace

SDlgWke::SDlgWke() : SDlgBase(L"LAYOUTGLOBAL:XML_WKEDLG") { appSite_ = CBLLUserMgr::Instance()->Texts().appBase; }

int SDlgWke::Scaled(int n) { return WinUtil::ScaleByPercent(n, GetScale()); }

RECT SDlgWke::Padding() { return GetStyle().GetPadding(GetScale()); }

void SDlgWke::CenterOnParent() { CenterWindow(::GetParent(m_hWnd)); }

void SDlgWke::ApplyFrameStyle(int corner) {
  if (webView_) {
    webView_->SetAttribute(L"corner", std::to_wstring(corner), FALSE);
    webView_->SetAttribute(L"class", L"gts_wke_bkgnd_page", FALSE);
  }
  if (rootWnd_) rootWnd_->SetAttribute(L"class", corner ? L"gts_wke_bkgnd_round" : L"gts_wke_bkgnd_normal", FALSE);
  SetAttribute(L"skin", corner ? L"gs_bg_round_shadow" : L"gs_bg_border_shadow", FALSE);
}

void SDlgWke::ShowErrorView(bool show) {
  if (errorView_) errorView_->SetVisible(show, TRUE);
  if (webView_) webView_->SetVisible(!show, TRUE);
  if (!show) return;
  ResizeHost(Scaled(160), Scaled(160));
  CenterOnParent();
  ApplyFrameStyle(4);
}

void SDlgWke::ShowCaptionBar(bool show) {
  if (!captionBar_) return;
  if (!show) captionBar_->SetAttribute(L"pos", L"0,0,0,0", FALSE);
  captionBar_->SetVisible(show, TRUE);
}

void SDlgWke::ShowLoadingView(bool show) {
  if (loadingView_) loadingView_->SetVisible(show, TRUE);
  loadingShown_ = show;
  if (show) {
    RECT p = Padding();
    ResizeHost(Scaled(140) + p.left + p.right, Scaled(140) + p.top + p.bottom);
  }
  if (webView_) webView_->SetAttribute(L"size", show ? L"0,0" : L"-2,-2", FALSE);
}

BOOL SDlgWke::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitDialog(hWnd, uMsg, wParam, lParam);
      lResult = TRUE;
      return TRUE;
    case WM_WKE_PAGE_COMMAND:
      if (::IsWindow(m_hWnd)) OnPageCommand(static_cast<int>(wParam));
      lResult = 0;
      return TRUE;
    case WM_WKE_LOAD_RESULT:
      if (::IsWindow(m_hWnd)) OnPageLoaded(static_cast<int>(wParam));
      lResult = 0;
      return TRUE;
    case WM_CLOSE:
      OnClose();
      lResult = 0;
      return TRUE;
    case WM_DPICHANGED: {
      BOOL handled = SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
      if (initialised_) SendMessageW(m_hWnd, WM_WKE_LOAD_RESULT, static_cast<WPARAM>(loadState_), 0);
      return handled;
    }
    default:
      return SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
}

void SDlgWke::OnInitDialog(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  rootWnd_ = FindChildByName(L"wnd_root");
  errorView_ = FindChildByName(L"wnd_error");
  captionBar_ = FindChildByName(L"caption_wke");
  loadingView_ = FindChildByName(L"wnd_loading");
  webView_ = FindChildByName2<SWkeWebkit>(L"wke_test");
  title_ = FindChildByName(L"title_name");
  LRESULT ignored = 0;
  SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, ignored);
  ShowErrorView(false);
  ShowCaptionBar(false);
  ApplyFrameStyle(4);
  ShowLoadingView(true);
  LoadPage(pageKind_);
  initialised_ = true;
  ISettingStore* store = CBLLUserMgr::Instance()->GetSettingStore();
  const wchar_t* devTools = store ? store->GetValue(L"DevToolPath") : nullptr;
  if (devTools && *devTools && GetFileAttributesW(devTools) != INVALID_FILE_ATTRIBUTES && GetWebView() &&
      WkeApi::wkeSetDebugConfig)
    WkeApi::wkeSetDebugConfig(GetWebView(), "showDevTools", Unicode2Utf8Str(devTools).c_str());
}

void SDlgWke::LoadPage(int kind) {
  Bind("jsCopyTextData", JsCopyTextData, 1);
  Bind("jsCommonTipDlg", JsCommonTipDlg, 1);
  Bind("jsGetSystemInfo", JsGetSystemInfo, 0);
  Bind("ShowFeedbackWindow", ShowFeedbackWindow, 0);
  pageKind_ = kind;
  loadState_ = -9999;
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  switch (kind) {
    case 1:
      pageUrl_ = mgr->GetMergeLoginUrl(loginFlag_);
      Bind("jsLoginDlgNotify", JsLoginDlgNotify, 1);
      Bind("jsQQLoginClick", JsQQLoginClick, 1);
      break;
    case 4:
    case 9:
      WvHotPlugExportHolder::Notify(WvHotPlugExportHolder::Instance(), 2, nullptr);
      pageUrl_ = mgr->GetUserCenterUrl();
      Bind("UserinfoDlgNotify", UserinfoDlgNotify, 1);
      Bind("wc_UserLogin", WcUserLogin, 1);
      break;
    case 5:
      pageUrl_ = mgr->GetAboutUrl();
      Bind("jsAboutDlgNotify", JsAboutDlgNotify, 1);
      break;
    case 7:
      pageUrl_ = mgr->GetMergeLoginUrl(0);
      Bind("jsLoginDlgNotify", JsLoginDlgNotify, 1);
      if (title_) title_->SetWindowText(L"登录");
      break;
    case 8:
      pageUrl_ = KindEightUrl();
      Bind("jsLoginDlgNotify", JsLoginDlgNotify, 1);
      break;
    case 10:
      pageUrl_ = mgr->GetFeedbackUrl();
      Bind("fb_close", FbClose, 1);
      Bind("fb_OpenUrl", FbOpenUrl, 1);
      if (webView_) {
        webView_->AttachHostWindow();
        webView_->DetachHostWindow();
      }
      break;
    default:
      break;
  }
  if (webView_) webView_->SetAttribute(L"url", pageUrl_, FALSE);
  // Without an engine view the page can never load.
  if (pageUrl_.empty() || !GetWebView()) {
    ShowLoadingView(false);
    ShowCaptionBar(false);
    ShowErrorView(true);
  }
}

void SDlgWke::OnPageLoaded(int state) {
  if (state == 0) {
    loadState_ = 0;
    ShowErrorView(false);
    SIZE content = webView_ ? webView_->GetContentSize() : SIZE{0, 0};
    RECT p = Padding();
    int width = content.cx + p.left + p.right, height = content.cy + p.top + p.bottom;
    bool login = pageKind_ == 7 || pageKind_ == 8 || pageKind_ == 9;
    if (!login && captionBar_ && captionBar_->IsVisible(FALSE)) {
      RECT caption = captionBar_->GetWindowRect();
      height += caption.bottom - caption.top;
    }
    ApplyFrameStyle(login ? 17 : 0);
    ShowCaptionBar(false);
    bool wasLoading = loadingShown_;
    ResizeHost(width, height);
    CenterOnParent();
    ShowLoadingView(false);
    if (wasLoading) {
      AnimateWindow(m_hWnd, 80, AW_BLEND);
      CenterOnParent();
    }
    if (webView_) webView_->SetFocus();
    return;
  }
  if (state != -9999 && state != -9998) return;
  loadState_ = -9999;
  ShowCaptionBar(false);
  ShowLoadingView(false);
  ShowErrorView(true);
  AnimateWindow(m_hWnd, 80, AW_BLEND);
  ReportWebPageLoadFail(pageUrl_);
}

void SDlgWke::OnRefresh() {
  auto it = g_webDialogSizes.find(pageKind_);
  SIZE size = it == g_webDialogSizes.end() ? SIZE{400, 400} : SIZE{Scaled(it->second.first), Scaled(it->second.second)};
  RECT p = Padding();
  ResizeHost(size.cx + p.left + p.right, size.cy + p.top + p.bottom);
  if (webView_) webView_->SetResetOnLoad(false);
  ShowErrorView(false);
  ShowCaptionBar(false);
  if (loadingView_) loadingView_->SetVisible(FALSE, TRUE);
  loadingShown_ = false;
  if (webView_) webView_->SetAttribute(L"size", L"-2,-2", FALSE);
  CenterOnParent();
  LoadPage(pageKind_);
}

void SDlgWke::Reload() {
  ShowErrorView(false);
  ShowCaptionBar(false);
  ShowLoadingView(true);
  CenterOnParent();
  LoadPage(pageKind_);
}

void SDlgWke::OnPageCommand(int code) {
  switch (code) {
    case 0:
    case 1:
    case -2:
    case -4:
    case -5:
    case -6:
      return EndDialog(code);
    case -3:
      return EndDialog(1);
    case -1:
      return EndDialog(8);
    case 12:
      pageKind_ = 8;
      return Reload();
    case 14:
      pageKind_ = 7;
      return Reload();
    case -7: {
      SDlgWke feedback;
      feedback.SetPageKind(10);
      feedback.DoModal(CDlgOwnerStack::Instance().GetTopVisibleWindow());
      return;
    }
    default:
      return;
  }
}

void SDlgWke::OnCustomerService() {
  IUrlMaker* urls = CBLLUserMgr::Instance()->GetUrlMaker();
  if (urls) urls->OpenCustomerService(productTitle_.c_str(), L"pc_button", 0, appSite_.c_str());
}

BOOL SDlgWke::_HandleEvent(EventArgs* pEvt) {
  if (pEvt->GetID() != EVT_CMD || !pEvt->nameFrom) return SDlgBase::_HandleEvent(pEvt);
  const SStringW name = pEvt->nameFrom;
  if (name == L"btn_close")
    OnClose();
  else if (name == L"btn_flush")
    OnRefresh();
  else if (name == L"btn_fail_cutomer")
    OnCustomerService();
  else
    return SDlgBase::_HandleEvent(pEvt);
  return TRUE;
}

}  // namespace SOUI
