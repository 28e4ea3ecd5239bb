// The online reinstall's tab host: the work tabs (0 select, 1 environment test, 2 download,
// 3 start, 4 error), the status strip that follows them, and the five pages.
#pragma once
#include <memory>
#include <string>

#include "SCtrls.h"

class OnlineRenewHandler;
class OnlineRenewSelectWorkHandler;
class OnlineRenewEnvTestHandler;
class OnlineRenewDownloadHandler;
class OnlineRenewStartRenewHandler;
class OnlineRenewErrorHandler;

class OnlineRenewMainHandler {
 public:
  explicit OnlineRenewMainHandler(OnlineRenewHandler* owner);
  // Error, restart, download, environment-test, then selection page.
  virtual ~OnlineRenewMainHandler();
  OnlineRenewMainHandler(const OnlineRenewMainHandler&) = delete;
  OnlineRenewMainHandler& operator=(const OnlineRenewMainHandler&) = delete;

  // Events from outside the page go unhandled; then the pages in work-tab order.
  virtual BOOL _HandleEvent(SOUI::EventArgs* pEvt);
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  // Finds the work and status tabs under root, then binds the pages in work-tab order.
  void BindPages(SOUI::SWindow* root);
  // The work tab's page; 0 while no flow is under way (and before binding).
  int GetCurPage() const;
  SOUI::STabCtrl* GetWorkTab() const { return workTab_; }
  SOUI::STabCtrl* GetStatusTab() const { return statusTab_; }

  OnlineRenewSelectWorkHandler* GetSelectWorkHandler() { return selectWork_.get(); }
  OnlineRenewEnvTestHandler* GetEnvTestHandler() { return envTest_.get(); }
  OnlineRenewDownloadHandler* GetDownloadHandler() { return download_.get(); }
  OnlineRenewStartRenewHandler* GetStartRenewHandler() { return startRenew_.get(); }
  OnlineRenewErrorHandler* GetErrorHandler() { return error_.get(); }

  // Forwarded to the error page; see OnlineRenewHandler.
  void ShowError(int kind);
  void ShowErrorTotalSpace(const std::wstring& current, const std::wstring& need);
  void ShowEnvErrorText(const std::wstring& text);
  void ShowErrorTitleText(const std::wstring& drive, const std::wstring& need);
  void ShowErrorText(const std::wstring& text);

 private:
  int msgHandled_ = 0;
  SOUI::SWindow* host_ = nullptr;
  SOUI::SWindow* page_ = nullptr;
  SOUI::STabCtrl* workTab_ = nullptr;
  SOUI::STabCtrl* statusTab_ = nullptr;
  OnlineRenewHandler* owner_;
  std::unique_ptr<OnlineRenewSelectWorkHandler> selectWork_;
  std::unique_ptr<OnlineRenewEnvTestHandler> envTest_;
  std::unique_ptr<OnlineRenewDownloadHandler> download_;
  std::unique_ptr<OnlineRenewStartRenewHandler> startRenew_;
  std::unique_ptr<OnlineRenewErrorHandler> error_;
};
