// The USB page of the main window ("page_udisk_renew"): its work tabs (0 select work,
// 1 download, 2 build, 3 error) and the build page the main window asks about.
#pragma once
#include "UDiskRenewStartRenewHandler.h"

class UDiskRenewHandler {
 public:
  UDiskRenewHandler() : startRenew_(this) {}
  virtual ~UDiskRenewHandler() = default;
  UDiskRenewHandler(const UDiskRenewHandler&) = delete;
  UDiskRenewHandler& operator=(const UDiskRenewHandler&) = delete;

  // Before Init, and for events from outside the page, nothing is handled.
  virtual BOOL HandleEvent(SOUI::EventArgs* pEvt);
  // Every timer goes on to the later maps.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root.
  void Init(SOUI::SWindow* root);
  // The work tab's page; 0 before Init.
  int GetCurrentPage() const { return workTab_ ? workTab_->GetCurSel() : 0; }
  UDiskRenewStartRenewHandler* GetStartRenewHandler() { return &startRenew_; }

 private:
  void OnTimer(UINT_PTR id);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  UDiskRenewStartRenewHandler startRenew_;
};
