// The online reinstall page of the main window ("page_online_renew"): its root tabs (0 the
// dashboard, 1 the reinstall flow), the tab host of the flow's pages and the dashboard. Pages reach
// each other and the error page only through this container.
#pragma once
#include <memory>
#include <string>

#include "OnlineRenewMainHandler.h"
#include "SCtrls.h"

class OnlineRenewDashboardHandler;
class OnlineRenewSelectWorkHandler;
class OnlineRenewEnvTestHandler;
class OnlineRenewDownloadHandler;
class OnlineRenewStartRenewHandler;
class OnlineRenewErrorHandler;

class OnlineRenewHandler {
 public:
  OnlineRenewHandler();
  virtual ~OnlineRenewHandler();
  OnlineRenewHandler(const OnlineRenewHandler&) = delete;
  OnlineRenewHandler& operator=(const OnlineRenewHandler&) = delete;

  // Before OnInitPage, and for events from outside the page, nothing is handled; then the tab
  // host, then the dashboard.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  // The tab host's map, then the dashboard's; bound or not.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Once, with the main window's root: binds the page and its pages, shows the flow.
  void OnInitPage(SOUI::SWindow* root);
  // The flow rather than the dashboard; nothing before binding.
  void ShowRenewPage();

  OnlineRenewMainHandler* GetMainHandler() { return main_.get(); }
  OnlineRenewSelectWorkHandler* GetSelectWorkHandler();
  OnlineRenewEnvTestHandler* GetEnvTestHandler();
  OnlineRenewDownloadHandler* GetDownloadHandler();
  OnlineRenewStartRenewHandler* GetStartRenewHandler();
  OnlineRenewErrorHandler* GetErrorHandler();
  OnlineRenewDashboardHandler* GetDashboardHandler() { return dashboard_.get(); }
  SOUI::SWindow* GetPageWindow() const { return page_; }
  SOUI::SWindow* GetHost() const { return host_; }

  // The error page (work page 4) with the panel of the kind; kinds other than 1, 2, 3, 4, 5, 7
  // and 11 are ignored.
  void ShowError(int kind);
  // Kind 8: the system disk's total size and the size required.
  void ShowErrorTotalSpace(const std::wstring& current, const std::wstring& need);
  // Kind 9.
  void ShowEnvErrorText(const std::wstring& text);
  // Kind 10: the drive letter and the free space required.
  void ShowErrorTitleText(const std::wstring& drive, const std::wstring& need);
  // Kind 12.
  void ShowErrorText(const std::wstring& text);

 private:
  bool OnMainTabSelChanged(SOUI::EventArgs* pEvt);

  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* mainTab_ = nullptr;
  SOUI::STabCtrl* rootTab_ = nullptr;
  std::unique_ptr<OnlineRenewMainHandler> main_;
  std::unique_ptr<OnlineRenewDashboardHandler> dashboard_;
};
