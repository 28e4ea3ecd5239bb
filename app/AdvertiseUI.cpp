#include "AdvertiseUI.h"

#include <string>

#include "AdvertiseCopyData.h"
#include "AdvertisePageFunctions.h"

using AdvertisePageFunctions::TextArg;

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
  const std::wstring first = TextArg(es, 0), second = TextArg(es, 1), third = TextArg(es, 2);
  if (!first.empty() && bridge->manager_) bridge->manager_->Open(first.c_str(), second.c_str(), third.c_str());
  return AdvertisePageFunctions::Undefined();
}

void CBLLAdvertiseUI::OnStatus(const wchar_t* text) {
  const std::wstring script = AdStatusScript(text ? text : L"");
  CopyDataMsg msg;
  msg.code = kCopyDataAdvertScript;
  msg.text_ptr = script.c_str();
  SendCopyDataMsg(msg, hostWnd_, 0);
}
