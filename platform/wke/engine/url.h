// Addresses: resolving references, schemes and origins (libcurl's URL parser).
#pragma once
#include <string>
#include <string_view>

namespace qx::wke {

// The absolute form of `reference` against `base`; empty when it cannot be made.
std::string ResolveUrl(const std::string& base, std::string_view reference);
// The lower-case scheme ("https", "file", ...), empty when there is none.
std::string SchemeOf(const std::string& url);
bool IsHttp(const std::string& url);  // http or https
// "scheme://host:port" with the scheme's default port filled in; empty for no host.
std::string OriginOf(const std::string& url);

}  // namespace qx::wke
