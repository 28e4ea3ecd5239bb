// The online reinstall's last page (restart now or later). The main window tells it when the
// program ends from this page; nothing is pending on it yet.
#pragma once
#include "SWnd.h"

class OnlineRenewHandler;

class OnlineRenewStartRenewHandler {
 public:
  explicit OnlineRenewStartRenewHandler(OnlineRenewHandler* owner) : owner_(owner) {}
  virtual ~OnlineRenewStartRenewHandler() = default;
  OnlineRenewStartRenewHandler(const OnlineRenewStartRenewHandler&) = delete;
  OnlineRenewStartRenewHandler& operator=(const OnlineRenewStartRenewHandler&) = delete;

  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt) {
    (void)pEvt;
    return FALSE;
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    (void)hWnd, (void)uMsg, (void)wParam, (void)lParam, (void)lResult;
    return FALSE;
  }
  void OnInitPage(SOUI::SWindow* root) { (void)root; }
  // The program ends while this page shows.
  void OnAppQuit() {}

 private:
  [[maybe_unused]] OnlineRenewHandler* owner_;  // for the page's work still to come
};
