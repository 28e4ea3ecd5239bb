// The modal dialog that shows the maker's web pages: one web view with a loading view, an error
// view and a hidden caption; sized to the page once it has loaded. Pages call back through the
// script bridge (functions bound by name), which ends in page commands (WM_WKE_PAGE_COMMAND).
#pragma once
#include <map>
#include <utility>

#include "uikit/SDlgBase.h"
#include "uikit/SWkeWebkit.h"

namespace SOUI {

// Posted by the bridge to the page's host window: wParam the command code.
constexpr UINT WM_WKE_PAGE_COMMAND = 0x485;
// Posted to the main window: wc_UserLogin (wParam the page kind) and jsQQLoginClick.
constexpr UINT WM_WKE_USER_LOGIN = 0x48E;
constexpr UINT WM_WKE_QQ_LOGIN = 0x490;

// The address path of page kind 8, changed by the login page.
extern std::wstring g_loginSubPagePath;
// Sizes the refresh link gives the host, by page kind, in unscaled pixels.
extern const std::map<int, std::pair<int, int>> g_webDialogSizes;

class SDlgWke : public SDlgBase {
 public:
  SDlgWke();

  void SetPageKind(int kind) { pageKind_ = kind; }
  int GetPageKind() const { return pageKind_; }
  void SetLoginFlag(int flag) { loginFlag_ = flag; }
  void SetQQLoginUrl(const SStringW& text) { qqLoginUrl_ = text; }
  SStringW GetQQLoginUrl() const { return qqLoginUrl_; }
  wkeWebView GetWebView() const { return webView_ ? webView_->GetWebView() : nullptr; }
  SStringW GetPageUrl() const { return pageUrl_; }
  int GetLoadState() const { return loadState_; }
  void LoadPage(int kind);

  BOOL _HandleEvent(EventArgs* pEvt) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 protected:
  void OnInitDialog(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnPageCommand(int code);
  void OnPageLoaded(int state);
  void OnClose() { EndDialog(2); }
  void OnRefresh();
  void OnCustomerService();
  void Reload();
  void ApplyFrameStyle(int corner);
  void ShowErrorView(bool show);
  void ShowCaptionBar(bool show);
  void ShowLoadingView(bool show);
  void CenterOnParent();
  RECT Padding();
  int Scaled(int n);

  SWindow* rootWnd_ = nullptr;
  SWindow* errorView_ = nullptr;
  SWindow* captionBar_ = nullptr;
  SWindow* loadingView_ = nullptr;
  SWkeWebkit* webView_ = nullptr;
  SWindow* title_ = nullptr;
  bool initialised_ = false;
  SStringW pageUrl_;
  SStringW qqLoginUrl_;
  int pageKind_ = 1;
  int loadState_ = -9999;
  bool loadingShown_ = false;
  SStringW productTitle_ = L"栖云重装助手";
  SStringW appSite_;
  int loginFlag_ = 0;
};

}  // namespace SOUI
