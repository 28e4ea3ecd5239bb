#include "SDlgQQLogin.h"

#include <UserModule.h>

#include "BLLUserMgr.h"
#include "QXLog.h"
#include "WinUtil.h"
#include "uikit/WkeOrigins.h"

namespace SOUI {

namespace {

constexpr wchar_t kProductTitle[] = L"栖云重装助手";
constexpr int kLoadFailed = -9999;
constexpr int kLoadTimedOut = -9998;

}  // namespace

SDlgQQLogin::SDlgQQLogin() : SDlgBase(L"LAYOUTGLOBAL:XML_DLG_QQ_LOGIN") {}

int SDlgQQLogin::Scaled(int n) { return WinUtil::ScaleByPercent(n, GetScale()); }

void SDlgQQLogin::CenterOnParent() { CenterWindow(::GetParent(m_hWnd)); }

void SDlgQQLogin::ShowErrorView(bool show) {
  error_->SetVisible(show, TRUE);
  if (show) {
    ResizeHost(Scaled(160), Scaled(160));
    CenterOnParent();
  }
  main_->SetVisible(!show, TRUE);
}

void SDlgQQLogin::ShowLoadingView() {
  main_->SetVisible(FALSE, TRUE);
  loading_->SetVisible(TRUE, TRUE);
  RECT p = GetStyle().GetPadding(GetScale());
  ResizeHost(Scaled(140) + p.left + p.right, Scaled(140) + p.top + p.bottom);
  loadingShown_ = true;
}

BOOL SDlgQQLogin::QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitDialog(hWnd, uMsg, wParam, lParam);
      lResult = TRUE;
      return TRUE;
    case WM_WKE_LOAD_RESULT:
      if (::IsWindow(m_hWnd)) OnLoadResult(static_cast<int>(wParam));
      lResult = 0;
      return TRUE;
    case WM_CLOSE:
      EndDialog(8);
      lResult = 0;
      return TRUE;
    case WM_DPICHANGED: {
      BOOL handled = SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
      // The view shown is laid out again at the new scale.
      if (initialised_) SendMessageW(m_hWnd, WM_WKE_LOAD_RESULT, static_cast<WPARAM>(lastResult_), 0);
      return handled;
    }
    default:
      return SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
}

void SDlgQQLogin::OnInitDialog(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT ignored = 0;
  SDlgBase::QxMap_(hWnd, uMsg, wParam, lParam, ignored);
  if (SWindow* title = FindChildByName(L"text_title")) title->SetWindowText(kProductTitle);
  main_ = FindChildByName(L"dlg_main");
  loading_ = FindChildByName(L"wnd_loading");
  error_ = FindChildByName(L"wnd_error");
  web_ = FindChildByName2<SWkeWebkit>(L"wke_login");
  ShowErrorView(false);
  ShowLoadingView();
  CenterOnParent();
  LoadPage();
  initialised_ = true;
}

void SDlgQQLogin::LoadPage() {
  if (!IsWebAddress(url_)) {
    // A file, a bare name or another scheme would run in a view that pages may script.
    QXLOG_WARNING(L"QQ login page refused: not a web address");
    return OnLoadResult(kLoadFailed);
  }
  // Without the engine (no web view control either) no result would ever come, and the loading
  // view has no close button.
  if (!web_ || !web_->GetWebView()) return OnLoadResult(kLoadFailed);
  web_->SetAttribute(L"url", url_, TRUE);
}

void SDlgQQLogin::OnLoadResult(int code) {
  if (code == 0) {
    lastResult_ = 0;
    loaded_ = true;
    ShowErrorView(false);
    ResizeHost(Scaled(460), Scaled(560));
    CenterOnParent();
    loading_->SetVisible(FALSE, TRUE);
    loadingShown_ = false;
    main_->SetVisible(TRUE, TRUE);
    if (web_) web_->SetFocus();
    return;
  }
  // Once the page is there, a late failure (of a frame, say) leaves it.
  if ((code != kLoadFailed && code != kLoadTimedOut) || loaded_) return;
  lastResult_ = code;
  ShowErrorView(true);
  AnimateWindow(m_hWnd, 80, AW_BLEND);
}

void SDlgQQLogin::Reload() {
  ShowErrorView(false);
  ShowLoadingView();
  CenterOnParent();
  LoadPage();
}

void SDlgQQLogin::OnCustomerService() {
  CBLLUserMgr* mgr = CBLLUserMgr::Instance();
  if (IUrlMaker* urls = mgr->GetUrlMaker())
    urls->OpenCustomerService(kProductTitle, L"pc_button", 0, mgr->Texts().appBase.c_str());
}

BOOL SDlgQQLogin::_HandleEvent(EventArgs* pEvt) {
  if (pEvt->GetID() != EVT_CMD || !pEvt->nameFrom) return SDlgBase::_HandleEvent(pEvt);
  const SStringW name = pEvt->nameFrom;
  if (name == L"btn_close")
    EndDialog(8);
  else if (name == L"btn_flush")
    Reload();
  else if (name == L"btn_fail_cutomer")
    OnCustomerService();
  else
    return SDlgBase::_HandleEvent(pEvt);
  return TRUE;
}

}  // namespace SOUI
