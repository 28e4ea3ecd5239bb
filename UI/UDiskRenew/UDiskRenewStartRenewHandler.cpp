#include "UDiskRenewStartRenewHandler.h"

#include "PageContainer.h"
#include "UDiskRenewHandler.h"

BOOL UDiskRenewStartRenewHandler::HandleEvent(SOUI::EventArgs* pEvt) {
  (void)container_;
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  return FALSE;
}

void UDiskRenewStartRenewHandler::OnInitPage(SOUI::SWindow* host) {
  host_ = host;
  page_ = host->FindChildByName(L"page_udisk_renew_start_renew");
  workTab_ = host->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
  if (workTab_)
    workTab_->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                             SOUI::Subscriber(&UDiskRenewStartRenewHandler::OnTabSelChanged, this));
}

bool UDiskRenewStartRenewHandler::OnTabSelChanged(SOUI::EventArgs* pEvt) {
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel != 2) return false;
  UDiskRenewHandler::ShowStatusStep(host_, 2);
  return false;
}

void UDiskRenewStartRenewHandler::ShowErrorView(const std::wstring& reason) {
  SOUI::SWindow* view = ShowView(kError, L"wnd_udisk_error");
  if (!view) return;
  if (SOUI::SWindow* text = view->FindChildByName(L"text_error_reason")) text->SetWindowText(reason.c_str());
}

SOUI::SWindow* UDiskRenewStartRenewHandler::ShowView(int state, const wchar_t* name) {
  viewState_ = state;
  if (shownView_) shownView_->SetVisible(FALSE, TRUE);
  shownView_ = page_ ? page_->FindChildByName(name) : nullptr;
  if (shownView_) shownView_->SetVisible(TRUE, TRUE);
  return shownView_;
}
