#include "uikit/SPartBottom.h"

#include <shellapi.h>

#include <nlohmann/json.hpp>

#include "AdvertiseCopyData.h"
#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "QXLog.h"
#include "SApp.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "UpdateCheck.h"
#include "UserModule.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/WkeOrigins.h"

namespace SOUI {

namespace {

const wchar_t kVersionText[] = L"3.5.0";
const wchar_t kProduct[] = L"栖云重装助手";

std::wstring AppBase() { return CBLLUserMgr::Instance()->Texts().appBase; }

template <class F>
void OnCommand(SWindow* w, F handler) {
  if (w) w->subscribeEvent(EventCmd::EventID, StdFunctionSlot([handler](EventArgs*) { return handler(), true; }));
}

}  // namespace

std::wstring SPartBottom::SitePage(const char* path) {
  const std::string& base = ServiceSettings::Load().site_base;
  return base.empty() ? L"" : Utf82UnicodeStr(base + path);
}

SStringW SPartBottom::Translate(const wchar_t* text) {
  SApplication* app = SApplication::getSingletonPtr();
  return app ? app->tr(text, L"text") : SStringW(text);
}

SPartBottom::SPartBottom(SHostWnd* host, SCtrlPart* part) : ISCtrlPartHandler(host, part) {}

SPartBottom::~SPartBottom() = default;

void SPartBottom::OnInitPart() {
  SCtrlPart* part = GetPart();
  if (!part) return;
  if (advertEnabled_) SetUpAdvertStrip();
  webButton_ = part->FindChildByName(L"btn_web");
  customerButton_ = part->FindChildByName(L"btn_customer");
  updateButton_ = part->FindChildByName(L"btn_update");
  version_ = part->FindChildByName(L"version");
  ApplySkins();
  HWND host = GetHost() ? GetHost()->m_hWnd : nullptr;
  OnCommand(webButton_, [host] { OpenProductSite(host); });
  OnCommand(customerButton_, [this] { OpenCustomerService(); });
  OnCommand(updateButton_, [this] { RequestUpdate(); });
  if (version_) version_->SetWindowText(Translate(L"版本号：v") + kVersionText);
  // The same comparison as the update check, so the button shows exactly when the check offers.
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  IServerConfig* config = users->GetServerConfig();
  IClientInfo* client = users->GetClientInfo();
  std::wstring latest = config ? TextOrEmpty(config->GetLatestVersion()) : L"";
  std::wstring current = client ? TextOrEmpty(client->GetVersion()) : L"";
  bool newer = !latest.empty() && CompareVersionText(latest, current) > 0;
  if (updateButton_) updateButton_->SetVisible(showUpdate_ && newer ? TRUE : FALSE, TRUE);
  initialised_ = true;
}

void SPartBottom::SetUpAdvertStrip() {
  advertView_ = GetPart()->FindChildByName2<SWkeWebkit>(L"ui_ad");
  if (!advertView_) return;
  advertView_->subscribeEvent(EventWkeNotify::EventID,
                              StdFunctionSlot([this](EventArgs* e) { return OnAdvertNotify(e); }));
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  IServerConfig* config = users->GetServerConfig();
  IUrlMaker* urls = users->GetUrlMaker();
  if (config && urls && config->IsClientAdEnabled()) {
    // nlohmann::json keeps its members in name order.
    nlohmann::json params = {{"dev", "soui"}, {"theme", Unicode2Utf8Str(UiStyleNames::GetFirst())}};
    std::wstring api = Utf82UnicodeStr(ServiceSettings::Load().api_base);
    std::wstring url =
        TextOrEmpty(urls->MakeUrl(Utf82UnicodeStr(params.dump()).c_str(), L"Index/Ad/newClientAd?", api.c_str()));
    advertView_->SetAttribute(L"url", url.c_str(), FALSE);
  } else {
    advertView_->SetVisible(FALSE, TRUE);
  }
  advertise_.SetWebView(advertView_);
  advertise_.SetHostWnd(GetHost() ? GetHost()->m_hWnd : nullptr);
  advertise_.SetAdvertiseUI(this);
  advertise_.BindPageFunctions();
}

bool SPartBottom::OnAdvertNotify(EventArgs* e) {
  int code = static_cast<EventWkeNotify*>(e)->notify;
  if (code == EventWkeNotify::NotifyLoadSucceeded) advertView_->SetVisible(TRUE, TRUE);
  if (code == EventWkeNotify::NotifyLoadFailed) advertView_->SetVisible(FALSE, TRUE);
  return false;
}

void SPartBottom::OnPartCommand(UINT code, int id, LPARAM lParam) { (void)code, (void)id, (void)lParam; }

LRESULT SPartBottom::OnPartMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg, (void)wParam, (void)lParam;
  return 0;
}

void SPartBottom::OnPartCopyData(WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  const CopyDataMsg* msg = CopyDataMsg::FromCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  if (!msg || msg->code != kCopyDataAdvertScript || !advertView_ || !advertView_->GetWebView()) return;
  WkeApi::wkeRunJSW(advertView_->GetWebView(), msg->text_ptr);
}

bool SPartBottom::OpenCustomerService() {
  IUrlMaker* urls = CBLLUserMgr::Instance()->GetUrlMaker();
  if (!urls) return false;
  urls->OpenCustomerService(kProduct, L"pc_button", 0, AppBase().c_str());
  return true;
}

bool SPartBottom::RequestUpdate() {
  if (GetHost()) PostMessageW(GetHost()->m_hWnd, WM_COMMAND, 4, 0);
  return true;
}

void SPartBottom::SetButtonSkins(const SStringW& web, const SStringW& customer, const SStringW& update) {
  if (!web.empty()) webSkin_ = web;
  if (!customer.empty()) customerSkin_ = customer;
  if (!update.empty()) updateSkin_ = update;
  if (initialised_) ApplySkins();
}

void SPartBottom::ApplySkins() {
  const std::pair<SWindow*, const SStringW*> buttons[] = {
      {webButton_, &webSkin_}, {customerButton_, &customerSkin_}, {updateButton_, &updateSkin_}};
  for (const auto& [button, skin] : buttons)
    if (button && !skin->empty()) button->SetAttribute(L"skin", *skin, FALSE);
}

void SPartBottom::SupplyUserId(CBLLAdvertiseUI* advertise) {
  IUserInfo* user = CBLLUserMgr::Instance()->GetUserInfo();
  IBLLAdvertiseMgr* manager = advertise ? advertise->GetAdvertiseMgr() : nullptr;
  if (user && manager) manager->SetUserId(TextOrEmpty(user->GetUserId()).c_str());
}

bool SPartBottom::OpenProductSite(HWND owner) {
  IServerConfig* config = CBLLUserMgr::Instance()->GetServerConfig();
  std::wstring link = config ? TextOrEmpty(config->GetProductSiteUrl()) : L"";
  return OpenUrl(owner, link, SitePage("sysrenew"));
}

bool SPartBottom::OpenUrl(HWND owner, const std::wstring& link, const std::wstring& fallback) {
  std::wstring target = link;
  if (!link.empty() && !IsWebAddress(link)) {
    QXLOG_WARNING(L"a link that is no web address was given; the built-in page opens");
    target.clear();
  }
  if (target.empty()) target = fallback;
  if (!IsWebAddress(target)) {
    QXLOG_WARNING(L"no page to open");
    return false;
  }
  auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

SPartBottomOvs::SPartBottomOvs(SHostWnd* host, SCtrlPart* part) : SPartBottom(host, part) {
  advertEnabled_ = false;
  std::wstring theme = UiStyleNames::GetFirst();
  bool black = theme == L"dark" || theme == L"panda";
  webSkin_ = black ? L"gs_os_btn_web_black" : L"gs_os_btn_web";
  customerSkin_ = black ? L"gs_os_btn_customer_black" : L"gs_os_btn_customer";
  updateSkin_ = black ? L"gs_os_btn_update_black" : L"gs_os_btn_update";
}

bool SPartBottomOvs::OpenCustomerService() {
  IServerConfig* config = CBLLUserMgr::Instance()->GetServerConfig();
  std::wstring link = config ? TextOrEmpty(config->GetValue(L"kfurl")) : L"";
  return OpenUrl(GetHost() ? GetHost()->m_hWnd : nullptr, link, SitePage("kefu"));
}

}  // namespace SOUI
