#include "OnlineRenewHandler.h"

#include "PageContainer.h"

OnlineRenewHandler::OnlineRenewHandler() : main_(this) {}

BOOL OnlineRenewHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  return main_._HandleEvent(pEvt);
}

BOOL OnlineRenewHandler::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  const int saved = msgHandled_;
  BOOL handled = main_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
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
  main_.BindPages(root);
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
