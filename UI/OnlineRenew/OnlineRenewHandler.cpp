#include "OnlineRenewHandler.h"

#include "OnlineRenewMainHandler.h"
#include "OnlineRenewPages.h"
#include "PageContainer.h"

OnlineRenewHandler::OnlineRenewHandler() : main_(std::make_unique<OnlineRenewMainHandler>(this)) {
  dashboard_ = std::make_unique<OnlineRenewDashboardHandler>(this);
}

OnlineRenewHandler::~OnlineRenewHandler() {
  dashboard_.reset();
  main_.reset();
}

BOOL OnlineRenewHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  if (main_->_HandleEvent(pEvt)) return TRUE;
  if (dashboard_->_HandleEvent(pEvt)) return TRUE;
  return FALSE;
}

BOOL OnlineRenewHandler::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  const int saved = msgHandled_;
  BOOL handled = main_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  if (!handled) handled = dashboard_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  msgHandled_ = saved;
  return handled;
}

void OnlineRenewHandler::OnInitPage(SOUI::SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_online_renew");
  mainTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_main");
  rootTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_root");
  if (mainTab_)
    mainTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&OnlineRenewHandler::OnMainTabSelChanged, this));
  main_->BindPages(root);
  ShowRenewPage();
}

void OnlineRenewHandler::ShowRenewPage() {
  if (rootTab_) rootTab_->SetCurSel(1);
}

bool OnlineRenewHandler::OnMainTabSelChanged(SOUI::EventArgs* pEvt) {
  msgHandled_ = 0;
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel == 0) ShowRenewPage();
  return false;
}

OnlineRenewSelectWorkHandler* OnlineRenewHandler::GetSelectWorkHandler() { return main_->GetSelectWorkHandler(); }
OnlineRenewEnvTestHandler* OnlineRenewHandler::GetEnvTestHandler() { return main_->GetEnvTestHandler(); }
OnlineRenewDownloadHandler* OnlineRenewHandler::GetDownloadHandler() { return main_->GetDownloadHandler(); }
OnlineRenewStartRenewHandler* OnlineRenewHandler::GetStartRenewHandler() { return main_->GetStartRenewHandler(); }
OnlineRenewErrorHandler* OnlineRenewHandler::GetErrorHandler() { return main_->GetErrorHandler(); }

void OnlineRenewHandler::ShowError(int kind) { main_->ShowError(kind); }
void OnlineRenewHandler::ShowErrorTotalSpace(const std::wstring& current, const std::wstring& need) {
  main_->ShowErrorTotalSpace(current, need);
}
void OnlineRenewHandler::ShowEnvErrorText(const std::wstring& text) { main_->ShowEnvErrorText(text); }
void OnlineRenewHandler::ShowErrorTitleText(const std::wstring& drive, const std::wstring& need) {
  main_->ShowErrorTitleText(drive, need);
}
void OnlineRenewHandler::ShowErrorText(const std::wstring& text) { main_->ShowErrorText(text); }
