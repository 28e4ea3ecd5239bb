// The QQ sign-in window: the login page whose address the account login page handed over, in a
// web view under a small caption, with a loading view while it loads and an error view (refresh,
// customer service) when it fails. The signing in is the page's and the user module's business.
#pragma once
#include "uikit/SDlgBase.h"
#include "uikit/SWkeWebkit.h"

namespace SOUI {

class SDlgQQLogin : public SDlgBase {
 public:
  SDlgQQLogin();

  void SetUrl(const SStringW& url) { url_ = url; }
  SStringW GetUrl() const { return url_; }
  // -1 until the page reports a result.
  int GetLastLoadResult() const { return lastResult_; }
  bool HasLoaded() const { return loaded_; }
  bool IsLoadingShown() const { return loadingShown_; }

  BOOL _HandleEvent(EventArgs* pEvt) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    (void)dwMsgMapID;
    return QxMap_(hWnd, uMsg, wParam, lParam, lResult);
  }
  BOOL QxMap_(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

 protected:
  void OnInitDialog(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnLoadResult(int code);
  void Reload();
  // The page only from an absolute http(s) address; anything else fails at once, unrequested.
  void LoadPage();
  void OnCustomerService();
  void ShowErrorView(bool show);
  void ShowLoadingView();
  void CenterOnParent();
  int Scaled(int n);

  SStringW url_;
  SWindow* main_ = nullptr;
  SWindow* loading_ = nullptr;
  SWindow* error_ = nullptr;
  SWkeWebkit* web_ = nullptr;
  int lastResult_ = -1;
  bool loaded_ = false;
  bool loadingShown_ = false;
  bool initialised_ = false;
};

}  // namespace SOUI
