#include "uikit/WkeOrigins.h"

#include <shellapi.h>

#include <cwctype>

#include "QXLog.h"
#include "ServiceSettings.h"
#include "StringConvert.h"

namespace SOUI {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// "scheme://host:port" of an absolute http(s) URL, lower case, the default port made explicit;
// empty for anything else (userinfo included: it hides the real host).
std::wstring OriginOf(const std::wstring& url) {
  std::wstring lower = Lower(url);
  size_t hostAt = lower.rfind(L"https://", 0) == 0 ? 8 : lower.rfind(L"http://", 0) == 0 ? 7 : 0;
  if (hostAt == 0) return L"";
  size_t end = lower.find_first_of(L"/?#", hostAt);
  std::wstring authority = lower.substr(hostAt, end == std::wstring::npos ? std::wstring::npos : end - hostAt);
  if (authority.empty() || authority.find_first_of(L"@\\ ") != std::wstring::npos) return L"";
  size_t colon = authority.rfind(L':');
  bool hasPort = colon != std::wstring::npos && authority.find(L']', colon) == std::wstring::npos;
  if (!hasPort) authority += hostAt == 8 ? L":443" : L":80";
  return lower.substr(0, hostAt) + authority;
}

}  // namespace

bool IsWebAddress(const std::wstring& url) { return !OriginOf(url).empty(); }

bool IsMakerOrigin(const std::wstring& url) {
  std::wstring origin = OriginOf(url);
  if (origin.rfind(L"https://", 0) != 0) return false;
  const ServiceSettings& s = ServiceSettings::Load();
  for (const std::string* base :
       {&s.api_base, &s.app_base, &s.web_manager_base, &s.log_base, &s.feedback_base, &s.content_base, &s.crash_base})
    if (!base->empty() && OriginOf(Utf82UnicodeStr(*base)) == origin) return true;
  return false;
}

void OpenWebLink(HWND owner, const std::wstring& url) {
  if (!IsWebAddress(url)) {
    QXLOG_WARNING(L"link dropped: not a web address");
    return;
  }
  ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace SOUI
