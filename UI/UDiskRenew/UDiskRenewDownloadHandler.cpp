#include "UDiskRenewDownloadHandler.h"

#include "UDiskRenewHandler.h"

BOOL UDiskRenewDownloadHandler::HandleEvent(SOUI::EventArgs*) {
  (void)container_;
  return FALSE;
}

void UDiskRenewDownloadHandler::OnInitPage(SOUI::SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_udisk_renew_download");
  if (auto* work = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work"))
    work->subscribeEvent(SOUI::EVT_TAB_SELCHANGED, SOUI::Subscriber(&UDiskRenewDownloadHandler::OnTabSelChanged, this));
}

bool UDiskRenewDownloadHandler::OnTabSelChanged(SOUI::EventArgs* pEvt) {
  if (static_cast<SOUI::EventTabSelChanged*>(pEvt)->uNewSel != 1) return false;
  UDiskRenewHandler::ShowStatusStep(host_, 1);
  return false;
}
