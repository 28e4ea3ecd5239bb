// The maker's advert pages as their hosts address them: the result dialog's panel (videoAd,
// signed like the catalogue) and the bottom bar's strip (newClientAd, made by the user module).
#pragma once
#include <string>

#include "BLLUserMgr.h"
#include "DlgOwnerStack.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "UserModule.h"

namespace qx::test {

inline std::wstring VideoAdUrl() {
  SignParams params = {
      {"dev", "soui"}, {"theme", Unicode2Utf8Str(UiStyleNames::GetFirst())}, {"style", "4"}, {"order", "1"}};
  return Utf82UnicodeStr(ServiceSettings::Load().api_base + "Index/Ad/videoAd?" +
                         BuildQueryString(SignRequestParams(params)));
}

// Empty without the user module.
inline std::wstring NewClientAdUrl() {
  IUrlMaker* urls = CBLLUserMgr::Instance()->GetUrlMaker();
  if (!urls) return L"";
  const std::wstring params = L"{\"dev\":\"soui\",\"theme\":\"" + UiStyleNames::GetFirst() + L"\"}";
  const wchar_t* url = urls->MakeUrl(params.c_str(), L"Index/Ad/newClientAd?",
                                     Utf82UnicodeStr(ServiceSettings::Load().api_base).c_str());
  return url ? url : L"";
}

}  // namespace qx::test
