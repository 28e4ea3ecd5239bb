// The USB page's download page ("page_udisk_renew_download"); for now it only keeps its place
// among the pages, shows its step in the status strip when entered and handles nothing.
#pragma once
#include "SCtrls.h"

class UDiskRenewHandler;

class UDiskRenewDownloadHandler {
 public:
  explicit UDiskRenewDownloadHandler(UDiskRenewHandler* container) : container_(container) {}
  virtual ~UDiskRenewDownloadHandler() = default;
  UDiskRenewDownloadHandler(const UDiskRenewDownloadHandler&) = delete;
  UDiskRenewDownloadHandler& operator=(const UDiskRenewDownloadHandler&) = delete;

  // Handles no event yet.
  virtual BOOL HandleEvent(SOUI::EventArgs* pEvt);
  // Handles no message yet.
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }
  void OnInitPage(SOUI::SWindow* root);
  // Entering page 1 shows status step 1.
  bool OnTabSelChanged(SOUI::EventArgs* pEvt);

 private:
  UDiskRenewHandler* container_;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
};
