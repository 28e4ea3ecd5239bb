// Where the maker's pages may lead: their own origins (https, host and port of service.ini's
// [Service] addresses) stay in the web view; other web addresses go to the default browser.
#pragma once
#include <windows.h>

#include <string>

namespace SOUI {

// True for an absolute http(s) URL with a host (and no user part, which would hide it).
bool IsWebAddress(const std::wstring& url);
// True for an https URL on the host and port of one of the maker's addresses.
bool IsMakerOrigin(const std::wstring& url);
// ShellExecuteW "open" for an absolute http(s) URL; anything else is logged and dropped.
void OpenWebLink(HWND owner, const std::wstring& url);

}  // namespace SOUI
