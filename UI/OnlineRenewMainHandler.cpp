#include "OnlineRenewMainHandler.h"

#include "OnlineRenewHandler.h"
#include "PageContainer.h"

OnlineRenewMainHandler::OnlineRenewMainHandler(OnlineRenewHandler* owner) : owner_(owner), startRenew_(owner) {}

BOOL OnlineRenewMainHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  return startRenew_._HandleEvent(pEvt);
}

BOOL OnlineRenewMainHandler::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                  LRESULT& lResult) {
  const int saved = msgHandled_;
  BOOL handled = startRenew_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
  msgHandled_ = saved;
  return handled;
}

void OnlineRenewMainHandler::BindPages(SOUI::SWindow* root) {
  host_ = root;
  page_ = owner_->GetPageWindow();
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
  statusTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status");
  startRenew_.OnInitPage(root);
}

int OnlineRenewMainHandler::GetCurPage() const { return workTab_ ? workTab_->GetCurSel() : 0; }
