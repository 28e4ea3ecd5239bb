#include "UDiskRenewHandler.h"

#include "PageContainer.h"

BOOL UDiskRenewHandler::HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  return startRenew_.HandleEvent(pEvt);
}

BOOL UDiskRenewHandler::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  const int saved = msgHandled_;
  BOOL handled = FALSE;
  if (uMsg == WM_TIMER) {
    msgHandled_ = 1;
    OnTimer(wParam);
    if (msgHandled_) lResult = 0, handled = TRUE;
  }
  msgHandled_ = saved;
  return handled;
}

void UDiskRenewHandler::Init(SOUI::SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_udisk_renew");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
  startRenew_.OnInitPage(root);
}

void UDiskRenewHandler::OnTimer(UINT_PTR) { msgHandled_ = 0; }
