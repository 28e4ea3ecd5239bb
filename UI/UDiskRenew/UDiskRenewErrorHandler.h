// The USB page's error page ("page_udisk_renew_error"): one panel per kind of failure of the
// download or the build (1 no work folder, 2 not enough disk space, 3 no network, 4 a reason
// text), and its buttons back to the device choice or to the step that failed.
#pragma once
#include <string>

#include "SCtrls.h"

class UDiskRenewHandler;

class UDiskRenewErrorHandler {
 public:
  explicit UDiskRenewErrorHandler(UDiskRenewHandler* container) : container_(container) {}
  virtual ~UDiskRenewErrorHandler() = default;
  UDiskRenewErrorHandler(const UDiskRenewErrorHandler&) = delete;
  UDiskRenewErrorHandler& operator=(const UDiskRenewErrorHandler&) = delete;

  // Button clicks from inside the page.
  virtual BOOL HandleEvent(SOUI::EventArgs* pEvt);
  // Handles no message.
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }
  void OnInitPage(SOUI::SWindow* root);

  // Switches to the page and shows the kind's panel alone: kinds 1 and 3; 4 with its reason;
  // 2 with the drive and the space it needs.
  void ShowErrorKind(int kind);
  void ShowErrorKind(int kind, const std::wstring& reason);
  void ShowErrorKind(int kind, const std::wstring& drive, const std::wstring& needSize);
  int GetErrorKind() const { return kind_; }

  void OnBtnBackHome();
  void OnBtnRetry();
  void OnBtnAd();
  void OnLinkPartition();
  void OnLinkBitLocker();

 private:
  SOUI::SWindow* ShowPanel(int kind);
  void SetText(const wchar_t* name, const std::wstring& text);
  void SwitchTo(int page);

  int msgHandled_ = 0;
  UDiskRenewHandler* container_;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  SOUI::SWindow* shown_ = nullptr;
  int kind_ = 0;
};
