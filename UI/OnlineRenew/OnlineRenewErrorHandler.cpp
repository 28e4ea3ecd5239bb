#include "OnlineRenewErrorHandler.h"

#include "AdvertiseWebAd.h"
#include "DlgOwnerStack.h"
#include "FileUtility.h"
#include "PageContainer.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "StringHelper.h"

namespace {

constexpr int kErrorPage = 4;
constexpr int kEnvTestPage = 1;
constexpr int kDownloadPage = 2;
constexpr int kSelectPage = 0;
// The advert area when the page cannot measure it.
constexpr int kAdWidth = 790;
constexpr int kAdHeight = 180;
constexpr int kAdIndex = 2;

// The Windows folder's drive letter alone; the panels' fixed text adds the colon.
SOUI::SStringW SystemDriveText() {
  return SOUI::SStringW(1, static_cast<wchar_t>(static_cast<unsigned char>(Utility::GetSystemDriveLetter())));
}

}  // namespace

OnlineRenewErrorHandler::OnlineRenewErrorHandler(OnlineRenewHandler* owner) : owner_(owner) {}

OnlineRenewErrorHandler::~OnlineRenewErrorHandler() = default;

BOOL OnlineRenewErrorHandler::_HandleEvent(SOUI::EventArgs* pEvt) {
  if (!page_ || !workTab_ || pEvt->GetID() != SOUI::EVT_CMD || !pEvt->nameFrom) return FALSE;
  if (!pEvt->sender || !PageContainer::FromInside(pEvt, page_)) return FALSE;
  const SOUI::SStringW name = pEvt->nameFrom;
  if (name == L"btn_error_back_home")
    OnBtnBackHome();
  else if (name == L"btn_error_retry")
    OnBtnRetry();
  else if (name == L"btn_ad")
    OnBtnAd();
  else
    return FALSE;
  return TRUE;
}

BOOL OnlineRenewErrorHandler::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

void OnlineRenewErrorHandler::OnInitPage(SOUI::SWindow* root) {
  host_ = root;
  page_ = root->FindChildByName(L"page_online_renew_error");
  workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
  SetTutorialLinks();
}

// The maker's support articles lie on its web site; without one the links open nothing.
void OnlineRenewErrorHandler::SetTutorialLinks() {
  const std::string& site = ServiceSettings::Load().site_base;
  if (!page_ || site.empty()) return;
  const struct {
    const wchar_t* name;
    const char* path;
  } links[] = {{L"link_partition_tutorial", "support/3611.html"}, {L"link_bitlocker_tutorial", "support/4068.html"}};
  for (const auto& link : links)
    if (SOUI::SWindow* w = page_->FindChildByName(link.name))
      w->SetAttribute(L"href", Utf82UnicodeStr(site + link.path), FALSE);
}

void OnlineRenewErrorHandler::ShowError(int kind) {
  switch (kind) {
    case 1:
      return ShowErrorWorkspace();
    case 2:
      return ShowErrorSysDriveSpace();
    case 3:
      return ShowErrorRemovableDevice();
    case 4:
      return ShowErrorNecessaryTools();
    case 5:
      return ShowErrorNoNetwork();
    case 7:
      return ShowErrorCancel();
    case 11:
      return ShowDownloadErrorNetwork();
  }
}

void OnlineRenewErrorHandler::SelectWorkPage(int page) {
  if (workTab_) workTab_->SetCurSel(page);
}

SOUI::SWindow* OnlineRenewErrorHandler::BeginShow(int kind, const wchar_t* panelName) {
  SelectWorkPage(kErrorPage);
  kind_ = kind;
  PageContainer::SetShown(panel_, false);
  panel_ = page_ ? page_->FindChildByName(panelName) : nullptr;
  return panel_;
}

void OnlineRenewErrorHandler::SetPanelText(const wchar_t* name, const SOUI::SStringW& text) {
  if (SOUI::SWindow* w = panel_ ? panel_->FindChildByName(name) : nullptr) w->SetWindowText(text);
}

void OnlineRenewErrorHandler::ShowErrorWorkspace() {
  BeginShow(1, L"wnd_env_error_workspace");
  SetPanelText(L"text_sys_drive", SystemDriveText());
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowErrorSysDriveSpace() {
  BeginShow(2, L"wnd_env_error_sys_drive_space");
  SetPanelText(L"text_sys_drive", SystemDriveText());
  PageContainer::SetShown(panel_, true);
  LoadVideoAd();
}

void OnlineRenewErrorHandler::ShowErrorRemovableDevice() {
  BeginShow(3, L"wnd_env_error_removable_device");
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowErrorNecessaryTools() {
  BeginShow(4, L"wnd_env_error_necessary_tools");
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowErrorNoNetwork() {
  BeginShow(5, L"wnd_env_error_no_network");
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowErrorCancel() {
  BeginShow(7, L"wnd_env_error_cancel");
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowErrorSysDriveTotalSpace(SOUI::SStringW current, SOUI::SStringW need) {
  BeginShow(8, L"wnd_env_error_sys_drive_total_space");
  SetPanelText(L"text_current_total_space", current);
  SetPanelText(L"text_need_total_space", need);
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowEnvErrorCommon(SOUI::SStringW text) {
  BeginShow(9, L"wnd_env_error_common");
  SetPanelText(L"text_common_error", text);
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowDownloadErrorNeedSpace(SOUI::SStringW drive, SOUI::SStringW need) {
  BeginShow(10, L"wnd_download_error_need_space");
  SetPanelText(L"text_drive", drive);
  SetPanelText(L"text_need_space", need);
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowDownloadErrorNetwork() {
  BeginShow(11, L"wnd_download_error_network");
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::ShowDownloadErrorCommon(SOUI::SStringW text) {
  BeginShow(12, L"wnd_download_error_common");
  SetPanelText(L"text_common_error", text);
  PageContainer::SetShown(panel_, true);
}

void OnlineRenewErrorHandler::OnBtnRetry() {
  switch (kind_) {
    case 1:
    case 2:
    case 3:
    case 5:
      return SelectWorkPage(kEnvTestPage);
    case 10:
    case 11:
      return SelectWorkPage(kDownloadPage);
  }
}

void OnlineRenewErrorHandler::OnBtnBackHome() { SelectWorkPage(kSelectPage); }

void OnlineRenewErrorHandler::OnBtnAd() {
  if (adPanel_) adPanel_->OnAdClick(Utf82UnicodeStr(ServiceSettings::Load().cleaner_page));
}

void OnlineRenewErrorHandler::LoadVideoAd() {
  if (adView_ || !page_) return;
  adView_ = page_->FindChildByName2<SOUI::SWkeWebkit>(L"ui_ad");
  if (!adView_) return;
  adPanel_ = std::make_unique<CBLLWkeWebAd>(adView_);
  adPanel_->SetAdInfo(L"2");
  SignParams params{{"dev", "soui"}, {"theme", Unicode2Utf8Str(UiStyleNames::GetFirst())}};
  const std::string query = BuildQueryString(SignRequestParams(params));
  const std::wstring url =
      Utf82UnicodeStr(ServiceSettings::Load().api_base + "Index/Ad/videoAd?") + Utf8ToUnicode(query);
  adPanel_->SetSizeHandler([this] { return MakeAdSizeJson(); });
  adPanel_->SetJsHandler([this](SOUI::EventWkeNotify::NotifyNum code) { OnAdNotify(code); });
  adPanel_->SetStatusHandler([](int) {});
  adPanel_->LoadUrl(url);
}

std::wstring OnlineRenewErrorHandler::MakeAdSizeJson() {
  RECT rc{0, 0, kAdWidth, kAdHeight};
  if (adView_ && adView_->GetParent()) rc = adView_->GetParent()->GetWindowRect();
  int width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (width == 0) width = kAdWidth;
  if (height == 0) height = kAdHeight;
  return StrFormatW(L"{\"width\": %d, \"height\": %d, \"index\": %d }", width, height, kAdIndex);
}

void OnlineRenewErrorHandler::OnAdNotify(int code) {
  if (code != SOUI::EventWkeNotify::NotifyLoadSucceeded && code != SOUI::EventWkeNotify::NotifyLoadFailed) return;
  const bool loaded = code == SOUI::EventWkeNotify::NotifyLoadSucceeded;
  SOUI::SWindow* view = page_ ? page_->FindChildByName(L"ui_ad") : nullptr;
  SOUI::SWindow* picture = page_ ? page_->FindChildByName(L"btn_ad") : nullptr;
  PageContainer::SetShown(view, loaded);
  PageContainer::SetShown(picture, !loaded);
}
