// The USB page of the main window ("page_udisk_renew"): its work tabs (0 select work, 1 download,
// 2 build, 3 error), the four page controllers bound to them, and the routing of the main
// window's messages and events to those controllers.
#pragma once
#include <string>

#include "UDiskRenewDownloadHandler.h"
#include "UDiskRenewErrorHandler.h"
#include "UDiskRenewSelectWorkHandler.h"
#include "UDiskRenewStartRenewHandler.h"

class UDiskRenewHandler {
 public:
  UDiskRenewHandler();
  virtual ~UDiskRenewHandler() = default;
  UDiskRenewHandler(const UDiskRenewHandler&) = delete;
  UDiskRenewHandler& operator=(const UDiskRenewHandler&) = delete;

  // Before Init, and for events from outside the page, nothing is handled; else the pages in
  // order, the first that handles it ends the routing.
  virtual BOOL HandleEvent(SOUI::EventArgs* pEvt);
  // Every timer goes on to the later maps; device changes stop at the select page.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root.
  void Init(SOUI::SWindow* root);
  // The work tab's page; 0 before Init.
  int GetCurrentPage() const { return workTab_ ? workTab_->GetCurSel() : 0; }
  SOUI::SWindow* GetHost() const { return host_; }
  UDiskRenewSelectWorkHandler* GetSelectWorkHandler() { return &selectWork_; }
  UDiskRenewDownloadHandler* GetDownloadHandler() { return &download_; }
  UDiskRenewErrorHandler* GetErrorHandler() { return &error_; }
  UDiskRenewStartRenewHandler* GetStartRenewHandler() { return &startRenew_; }

  // The status strip of the page under root shows that step (0-2).
  static void ShowStatusStep(SOUI::SWindow* root, int step);

  // Kinds 1 (no work folder) and 3 (no network) only.
  void ShowError(int kind);
  void ShowErrorText(const std::wstring& text);
  void ShowNeedSpaceError(const std::wstring& drive, const std::wstring& needSize);

 private:
  void OnTimer(UINT_PTR id);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  UDiskRenewSelectWorkHandler selectWork_;
  UDiskRenewDownloadHandler download_;
  UDiskRenewErrorHandler error_;
  UDiskRenewStartRenewHandler startRenew_;
};
