#include "AdvertiseUI.h"

#include <string>

#include "AdvertiseCopyData.h"
#include "AdvertisePageFunctions.h"
#include "uikit/WkeApi.h"

CBLLAdvertiseUI::CBLLAdvertiseUI() {
  manager_ = loader_.Module().getMgr();
  if (manager_) manager_->SetCallback(this);
}

CBLLAdvertiseUI::~CBLLAdvertiseUI() { AdvertisePageFunctions::Unregister(this); }

bool CBLLAdvertiseUI::BindPageFunctions() {
  AdvertisePageFunctions::Register("adClick", webView_, OnAdClick, this);
  return true;
}

jsValue CBLLAdvertiseUI::OnAdClick(jsExecState es, void* self) {
  auto* bridge = static_cast<CBLLAdvertiseUI*>(self);
  if (bridge->advertiseUI_) bridge->advertiseUI_->SupplyUserId(bridge);
  const std::wstring first = WkeApi::TextArg(es, 0), second = WkeApi::TextArg(es, 1), third = WkeApi::TextArg(es, 2);
  if (!first.empty() && bridge->manager_) bridge->manager_->Open(first.c_str(), second.c_str(), third.c_str());
  return WkeApi::Undefined();
}

void CBLLAdvertiseUI::OnStatus(const wchar_t* text) {
  const std::wstring script = AdStatusScript(text ? text : L"");
  CopyDataMsg msg;
  msg.code = kCopyDataAdvertScript;
  msg.text_ptr = script.c_str();
  SendCopyDataMsg(msg, hostWnd_, 0);
}
