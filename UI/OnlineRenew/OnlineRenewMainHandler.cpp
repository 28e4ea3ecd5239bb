#include "OnlineRenewMainHandler.h"

#include "OnlineRenewHandler.h"
#include "OnlineRenewPages.h"
#include "PageContainer.h"

OnlineRenewMainHandler::OnlineRenewMainHandler(OnlineRenewHandler* owner)
    : owner_(owner),
      selectWork_(std::make_unique<OnlineRenewSelectWorkHandler>(owner)),
      envTest_(std::make_unique<OnlineRenewEnvTestHandler>(owner)),
      download_(std::make_unique<OnlineRenewDownloadHandler>(owner)),
      startRenew_(std::make_unique<OnlineRenewStartRenewHandler>(owner)),
      error_(std::make_unique<OnlineRenewErrorHandler>(owner)) {}

OnlineRenewMainHandler::~OnlineRenewMainHandler() {
  error_.reset();
  startRenew_.reset();
  download_.reset();
  envTest_.reset();
  selectWork_.reset();
}

BOOL OnlineRenewMainHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  if (selectWork_->_HandleEvent(pEvt)) return TRUE;
  if (envTest_->_HandleEvent(pEvt)) return TRUE;
  if (download_->_HandleEvent(pEvt)) return TRUE;
  if (startRenew_->_HandleEvent(pEvt)) return TRUE;
  if (error_->_HandleEvent(pEvt)) return TRUE;
  return FALSE;
}

BOOL OnlineRenewMainHandler::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                  LRESULT& lResult) {
  const int saved = msgHandled_;
  BOOL handled = selectWork_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  if (!handled) handled = envTest_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  if (!handled) handled = download_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  if (!handled) handled = startRenew_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  if (!handled) handled = error_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  msgHandled_ = saved;
  return handled;
}

void OnlineRenewMainHandler::BindPages(SOUI::SWindow* root) {
  host_ = root;
  page_ = owner_->GetPageWindow();
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
  statusTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status");
  selectWork_->OnInit(root);
  envTest_->OnInitPage(root);
  download_->OnInitPage(root);
  startRenew_->OnInitPage(root);
  error_->OnInitPage(root);
}

int OnlineRenewMainHandler::GetCurPage() const { return workTab_ ? workTab_->GetCurSel() : 0; }

void OnlineRenewMainHandler::ShowError(int kind) { error_->ShowError(kind); }

void OnlineRenewMainHandler::ShowErrorTotalSpace(const std::wstring& current, const std::wstring& need) {
  error_->ShowErrorSysDriveTotalSpace(current, need);
}
void OnlineRenewMainHandler::ShowEnvErrorText(const std::wstring& text) { error_->ShowEnvErrorCommon(text); }
void OnlineRenewMainHandler::ShowErrorTitleText(const std::wstring& drive, const std::wstring& need) {
  error_->ShowDownloadErrorNeedSpace(drive, need);
}
void OnlineRenewMainHandler::ShowErrorText(const std::wstring& text) { error_->ShowDownloadErrorCommon(text); }
