#include "UDiskRenewHandler.h"

#include "PageContainer.h"

UDiskRenewHandler::UDiskRenewHandler() : selectWork_(this), download_(this), error_(this), startRenew_(this) {}

BOOL UDiskRenewHandler::HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  return selectWork_.HandleEvent(pEvt) || download_.HandleEvent(pEvt) || error_.HandleEvent(pEvt) ||
         startRenew_.HandleEvent(pEvt);
}

BOOL UDiskRenewHandler::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  const int saved = msgHandled_;
  BOOL handled = FALSE;
  if (uMsg == WM_TIMER) {
    msgHandled_ = 1;
    OnTimer(wParam);
    if (msgHandled_) lResult = 0, handled = TRUE;
  }
  if (!handled)
    handled = selectWork_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult) ||
              download_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult) ||
              error_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult) ||
              startRenew_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  msgHandled_ = saved;
  return handled;
}

void UDiskRenewHandler::Init(SOUI::SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_udisk_renew");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
  selectWork_.OnInitPage(root);
  download_.OnInitPage(root);
  error_.OnInitPage(root);
  startRenew_.OnInitPage(root);
}

void UDiskRenewHandler::OnTimer(UINT_PTR) { msgHandled_ = 0; }

void UDiskRenewHandler::ShowError(int kind) {
  if (kind == 1 || kind == 3) error_.ShowErrorKind(kind);
}

void UDiskRenewHandler::ShowErrorText(const std::wstring& text) { error_.ShowErrorKind(4, text); }

void UDiskRenewHandler::ShowNeedSpaceError(const std::wstring& drive, const std::wstring& needSize) {
  error_.ShowErrorKind(2, drive, needSize);
}

void UDiskRenewHandler::ShowStatusStep(SOUI::SWindow* root, int step) {
  if (auto* status = root ? root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_status") : nullptr)
    status->SetCurSel(step);
}
