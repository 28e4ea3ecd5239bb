// The online reinstall's download page (work page 2): its pipeline comes with the download step;
// until then it handles no event and no message.
#pragma once
#include "SWnd.h"

class OnlineRenewHandler;

class OnlineRenewDownloadHandler {
 public:
  explicit OnlineRenewDownloadHandler(OnlineRenewHandler* owner) : owner_(owner) {}
  virtual ~OnlineRenewDownloadHandler() = default;
  OnlineRenewDownloadHandler(const OnlineRenewDownloadHandler&) = delete;
  OnlineRenewDownloadHandler& operator=(const OnlineRenewDownloadHandler&) = delete;

  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt) {
    (void)pEvt;
    return FALSE;
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    (void)hWnd, (void)uMsg, (void)wParam, (void)lParam, (void)lResult;
    return FALSE;
  }
  void OnInitPage(SOUI::SWindow* root) { (void)root; }

 private:
  [[maybe_unused]] OnlineRenewHandler* owner_;  // for the page's work still to come
};
