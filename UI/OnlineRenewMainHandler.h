// The online reinstall's tab host: the work tabs (0 select, 1 environment test, 2 download,
// 3 start, 4 error) and the status strip that follows them.
#pragma once
#include "OnlineRenewStartRenewHandler.h"
#include "SCtrls.h"

class OnlineRenewHandler;

class OnlineRenewMainHandler {
 public:
  explicit OnlineRenewMainHandler(OnlineRenewHandler* owner);
  virtual ~OnlineRenewMainHandler() = default;
  OnlineRenewMainHandler(const OnlineRenewMainHandler&) = delete;
  OnlineRenewMainHandler& operator=(const OnlineRenewMainHandler&) = delete;

  // Events from outside the page go unhandled.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Finds the work and status tabs under root, then binds the pages.
  void BindPages(SOUI::SWindow* root);
  // The work tab's page; 0 while no flow is under way (and before binding).
  int GetCurPage() const;
  OnlineRenewStartRenewHandler* GetStartRenewHandler() { return &startRenew_; }

 private:
  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  SOUI::STabCtrl* statusTab_ = nullptr;
  OnlineRenewHandler* owner_;
  OnlineRenewStartRenewHandler startRenew_;
};
