// The online reinstall page of the main window ("page_online_renew"): its root tabs (0 the
// dashboard, 1 the reinstall flow) and the tab host of the flow's pages.
#pragma once
#include "OnlineRenewMainHandler.h"

class OnlineRenewHandler {
 public:
  OnlineRenewHandler();
  virtual ~OnlineRenewHandler() = default;
  OnlineRenewHandler(const OnlineRenewHandler&) = delete;
  OnlineRenewHandler& operator=(const OnlineRenewHandler&) = delete;

  // Before OnInitPage, and for events from outside the page, nothing is handled.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root: binds the page and shows the flow.
  void OnInitPage(SOUI::SWindow* root);
  // The flow rather than the dashboard; nothing before binding.
  void ShowRenewPage();

  OnlineRenewMainHandler* GetMainHandler() { return &main_; }
  OnlineRenewStartRenewHandler* GetStartRenewHandler() { return main_.GetStartRenewHandler(); }
  SOUI::SWindow* GetPageWindow() const { return page_; }

 private:
  bool OnMainTabSelChanged(SOUI::EventArgs* pEvt);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* mainTab_ = nullptr;
  SOUI::STabCtrl* rootTab_ = nullptr;
  OnlineRenewMainHandler main_;
};
