#include "AdvertiseWebAd.h"

#include <algorithm>

#include "AdvertisePageFunctions.h"
#include "BLLUserMgr.h"
#include "StatEvents.h"
#include "StringConvert.h"
#include "UserModule.h"
#include "uikit/WkeOrigins.h"

using SOUI::SWkeWebkit;

namespace {

// Numbers the actions' pool keys: adv1, adv2, ... in the process. UI thread only.
int g_advertTaskCount = 0;

// Half the machine's logical processors, at least one.
int32_t HalfTheProcessors() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return std::max<int32_t>(1, static_cast<int32_t>(info.dwNumberOfProcessors / 2));
}

std::wstring SignedInUserId() {
  IUserInfo* user = CBLLUserMgr::Instance()->GetUserInfo();
  const wchar_t* id = user ? user->GetUserId() : nullptr;
  return id ? id : L"";
}

std::wstring AdvertStatusText(int adId, const std::wstring& text) { return std::to_wstring(adId) + L";" + text; }

}  // namespace

CTaskRecommend::CTaskRecommend(int adId, const std::wstring& first, const std::wstring& second,
                               const std::wstring& third, const std::wstring& userId, CBLLWkeWebAd* owner,
                               GetBLLAdvertiseMgr2Fn getMgr2, ReleaseBLLAdvertiseMgr2Fn releaseMgr2)
    : adId_(adId),
      userId_(userId),
      first_(first),
      second_(second),
      third_(third),
      owner_(owner),
      getMgr2_(getMgr2),
      releaseMgr2_(releaseMgr2) {}

bool CTaskRecommend::Run() {
  owner_->PostTaskState(0, adId_, L"");
  // Without the module's entry points the action cannot succeed; the page still hears so.
  IBLLAdvertiseMgr* manager = getMgr2_ ? getMgr2_() : nullptr;
  bool opened = false;
  if (manager) {
    manager->SetFlag(true);
    manager->SetCallback(this);
    manager->SetUserId(userId_.c_str());
    opened = manager->Open(first_.c_str(), second_.c_str(), third_.c_str());
  }
  OnStatus((std::wstring(L"finish;") + (opened ? L"打开成功" : L"打开失败")).c_str());
  if (manager && releaseMgr2_) releaseMgr2_(&manager);
  owner_->PostTaskState(2, adId_, L"");
  return true;
}

void CTaskRecommend::OnStatus(const wchar_t* text) { owner_->PostTaskState(1, adId_, text ? text : L""); }

CBLLWkeWebAd::CBLLWkeWebAd(SWkeWebkit* webView)
    : webView_(webView),
      engineView_(webView ? webView->GetWebView() : nullptr),
      pool_(HalfTheProcessors()),
      alive_(std::make_shared<CBLLWkeWebAd*>(this)) {
  LoadAdvertiseModule(&adv_);
  if (webView_) {
    std::weak_ptr<CBLLWkeWebAd*> panel = alive_;
    webView_->subscribeEvent(SOUI::EventWkeNotify::EventID, SOUI::StdFunctionSlot([panel](SOUI::EventArgs* e) {
                               auto self = panel.lock();
                               return self && (*self)->OnWebNotify(e);
                             }));
  }
  AdvertisePageFunctions::Register("adClick", webView_, OnPageAdClick, this);
  AdvertisePageFunctions::Register("GetWkeInfo", webView_, OnPageGetWkeInfo, this);
  AdvertisePageFunctions::Register("SetBtnUrl", webView_, OnPageSetBtnUrl, this);
}

CBLLWkeWebAd::~CBLLWkeWebAd() {
  alive_.reset();
  AdvertisePageFunctions::Unregister(this);
  pool_.CancelAll(true);
  dispatcher_.ClearAll();
  jsHandler_ = nullptr;
  sizeHandler_ = nullptr;
  statusHandler_ = nullptr;
  scripts_.clear();
}

SWkeWebkit* CBLLWkeWebAd::LiveView() const {
  return engineView_ && SWkeWebkit::FromWebView(engineView_) == webView_ ? webView_ : nullptr;
}

void CBLLWkeWebAd::LoadUrl(const std::wstring& url) {
  SWkeWebkit* view = LiveView();
  if (!url.empty() && view) view->SetAttribute(L"url", url.c_str(), FALSE);
}

bool CBLLWkeWebAd::OnWebNotify(SOUI::EventArgs* e) {
  const SOUI::EventWkeNotify::NotifyNum code = static_cast<SOUI::EventWkeNotify*>(e)->notify;
  if (code == SOUI::EventWkeNotify::NotifyLoadSucceeded) pageLoaded_ = true;
  if (code == SOUI::EventWkeNotify::NotifyLoadFailed) pageLoaded_ = false;
  if (jsHandler_) jsHandler_(code);
  return false;
}

std::wstring CBLLWkeWebAd::GetWkeInfo() const {
  return sizeHandler_ ? sizeHandler_() : L"{\"width\": 720, \"height\": 180, \"index\": 1 }";
}

jsValue CBLLWkeWebAd::OnPageGetWkeInfo(jsExecState es, void* self) {
  const std::string size = Unicode2Utf8Str(static_cast<CBLLWkeWebAd*>(self)->GetWkeInfo());
  return WkeApi::jsString ? WkeApi::jsString(es, size.c_str()) : WkeApi::Undefined();
}

jsValue CBLLWkeWebAd::OnPageSetBtnUrl(jsExecState es, void* self) {
  static_cast<CBLLWkeWebAd*>(self)->ReadJsArgs(es);
  return WkeApi::Undefined();
}

jsValue CBLLWkeWebAd::OnPageAdClick(jsExecState es, void* self) {
  auto* panel = static_cast<CBLLWkeWebAd*>(self);
  panel->SendClickStat();
  panel->ReadJsArgs(es);
  panel->StartAdvertTask();
  return WkeApi::Undefined();
}

void CBLLWkeWebAd::ReadJsArgs(jsExecState es) {
  adId_ = WkeApi::IntArg(es, 0);
  first_ = WkeApi::TextArg(es, 1);
  second_ = WkeApi::TextArg(es, 2);
  third_ = WkeApi::TextArg(es, 3);
}

void CBLLWkeWebAd::SendClickStat() {
  SendStatEvent(L"MainWnd", L"", L"click", {{L"click_position", adInfo_}, {L"event_type", L"parameter"}}, L"parameter");
}

void CBLLWkeWebAd::OnAdClick(const std::wstring& link) {
  SendClickStat();
  if (pageLoaded_)
    StartAdvertTask();
  else if (!link.empty())
    SOUI::OpenWebLink(GetDesktopWindow(), link);
}

void CBLLWkeWebAd::StartAdvertTask() {
  auto task = std::make_shared<CTaskRecommend>(adId_, first_, second_, third_, SignedInUserId(), this, adv_.getMgr2,
                                               adv_.releaseMgr2);
  const std::wstring waiting = AdStatusScript(AdvertStatusText(adId_, L"waiting"));
  scripts_[adId_] = waiting;
  RunScript(waiting);
  pool_.AddTask(L"adv" + std::to_wstring(++g_advertTaskCount), task);
}

void CBLLWkeWebAd::PostTaskState(int state, int adId, const std::wstring& text) {
  const std::wstring script = state == 1 ? AdStatusScript(AdvertStatusText(adId, text)) : L"";
  dispatcher_.RunFunction(
      [this, state, adId, script](UINT, WPARAM, LPARAM) {
        OnTaskState(state, adId, script);
        return 0;
      },
      0, 0, 0, false);
}

void CBLLWkeWebAd::OnTaskState(int state, int adId, const std::wstring& script) {
  if (state == 1) {
    scripts_[adId] = script;
    RunScript(script);
  } else if (state == 2) {
    scripts_.erase(adId);
  }
  if (statusHandler_) statusHandler_(state);
}

void CBLLWkeWebAd::RunScript(const std::wstring& script) {
  SWkeWebkit* view = LiveView();
  if (view && WkeApi::wkeRunJSW) WkeApi::wkeRunJSW(view->GetWebView(), script.c_str());
}

void CBLLWkeWebAd::RunAllStoredScripts() {
  for (const auto& [adId, script] : scripts_) RunScript(script);
}
