// The USB page's build page ("page_udisk_renew_start_renew"): which view it shows, which the main
// window reads to tell a running build (the install view, 0) from an ended one.
#pragma once
#include <string>

#include "SCtrls.h"

class UDiskRenewHandler;

class UDiskRenewStartRenewHandler {
 public:
  // The views; each state shows its own window.
  enum ViewState { kInstall = 0, kMissingDevice = 1, kError = 3, kFinish = 4 };

  explicit UDiskRenewStartRenewHandler(UDiskRenewHandler* container) : container_(container) {}
  virtual ~UDiskRenewStartRenewHandler() = default;
  UDiskRenewStartRenewHandler(const UDiskRenewStartRenewHandler&) = delete;
  UDiskRenewStartRenewHandler& operator=(const UDiskRenewStartRenewHandler&) = delete;

  // Events from outside the page go unhandled.
  virtual BOOL HandleEvent(SOUI::EventArgs* pEvt);
  // Handles no message yet.
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }
  void OnInitPage(SOUI::SWindow* host);
  // Entering page 2 shows status step 2.
  bool OnTabSelChanged(SOUI::EventArgs* pEvt);
  int GetViewState() const { return viewState_; }

  void ShowInstallView() { ShowView(kInstall, L"wnd_udisk_install"); }
  void ShowMissingDeviceView() { ShowView(kMissingDevice, L"wnd_udisk_missing_error"); }
  void ShowErrorView(const std::wstring& reason);

 private:
  // The state first; a view the page lacks shows nothing.
  SOUI::SWindow* ShowView(int state, const wchar_t* name);

  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  UDiskRenewHandler* container_;
  SOUI::STabCtrl* workTab_ = nullptr;
  int viewState_ = kMissingDevice;  // no build has run: an ended view
  SOUI::SWindow* shownView_ = nullptr;
};
