#include "UDiskRenewErrorHandler.h"

#include <shellapi.h>

#include "PageContainer.h"
#include "ServiceSettings.h"
#include "StringConvert.h"

namespace {

const wchar_t* const kPanels[] = {L"wnd_download_error_workspace", L"wnd_download_error_need_space",
                                  L"wnd_download_error_network", L"wnd_download_error_common"};

// An https address from service.ini and a path; nothing without the address.
void OpenPage(const std::string& base, const char* path) {
  if (base.empty()) return;
  ShellExecuteW(GetDesktopWindow(), L"open", Utf82UnicodeStr(base + path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

BOOL UDiskRenewErrorHandler::HandleEvent(SOUI::EventArgs* pEvt) {
  (void)container_, (void)msgHandled_;
  if (!page_ || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  int uCode_ = pEvt->GetID();
  EVENT_NAME_COMMAND(L"btn_error_back_home", OnBtnBackHome)
  EVENT_NAME_COMMAND(L"btn_error_retry", OnBtnRetry)
  EVENT_NAME_COMMAND(L"btn_ad", OnBtnAd)
  EVENT_NAME_COMMAND(L"link_tutorial_partition", OnLinkPartition)
  EVENT_NAME_COMMAND(L"link_tutorial_bitlocker", OnLinkBitLocker)
  return FALSE;
}

void UDiskRenewErrorHandler::OnInitPage(SOUI::SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_udisk_renew_error");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
}

SOUI::SWindow* UDiskRenewErrorHandler::ShowPanel(int kind) {
  SwitchTo(3);
  kind_ = kind;
  if (shown_) shown_->SetVisible(FALSE, TRUE);
  shown_ = page_ && kind >= 1 && kind <= 4 ? page_->FindChildByName(kPanels[kind - 1]) : nullptr;
  return shown_;
}

void UDiskRenewErrorHandler::SetText(const wchar_t* name, const std::wstring& text) {
  if (SOUI::SWindow* w = shown_ ? shown_->FindChildByName(name) : nullptr) w->SetWindowText(text.c_str());
}

void UDiskRenewErrorHandler::ShowErrorKind(int kind) {
  if (ShowPanel(kind)) shown_->SetVisible(TRUE, TRUE);
}

void UDiskRenewErrorHandler::ShowErrorKind(int kind, const std::wstring& reason) {
  if (!ShowPanel(kind)) return;
  SetText(L"text_common_error", reason);
  shown_->SetVisible(TRUE, TRUE);
}

void UDiskRenewErrorHandler::ShowErrorKind(int kind, const std::wstring& drive, const std::wstring& needSize) {
  if (!ShowPanel(kind)) return;
  SetText(L"text_drive", drive);
  SetText(L"text_need_space", needSize);
  shown_->SetVisible(TRUE, TRUE);
}

void UDiskRenewErrorHandler::SwitchTo(int page) {
  if (workTab_) workTab_->SetCurSel(page);
}

void UDiskRenewErrorHandler::OnBtnBackHome() { SwitchTo(0); }

void UDiskRenewErrorHandler::OnBtnRetry() {
  if (kind_ == 1 || kind_ == 3) SwitchTo(1);
  if (kind_ == 2) SwitchTo(0);
}

void UDiskRenewErrorHandler::OnBtnAd() { OpenPage(ServiceSettings::Load().product_page, ""); }

void UDiskRenewErrorHandler::OnLinkPartition() { OpenPage(ServiceSettings::Load().site_base, "support/3611.html"); }

void UDiskRenewErrorHandler::OnLinkBitLocker() { OpenPage(ServiceSettings::Load().site_base, "support/4068.html"); }
