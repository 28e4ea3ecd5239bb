// One HTTPS request of the maker's modules, verified against the system's and the machine's
// trusted roots (never unverified, never through a proxy).
#pragma once
#include <atomic>
#include <string>

namespace makermodule {

// GET, or POST of *post with the content type; the body of a 200 answer into *body (when given).
// False when the transfer or the status failed, or when *cancel (if given) became true meanwhile.
bool Fetch(const std::string& url, const std::string* post, const char* contentType, std::string* body, long timeoutMs,
           const std::atomic<bool>* cancel = nullptr);

}  // namespace makermodule
