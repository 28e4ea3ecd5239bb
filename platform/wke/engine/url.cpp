#include "url.h"
#include "text.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <vector>

namespace qx::wke {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

std::string Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return {};
  std::string out = text;
  curl_free(text);
  return out;
}

// "file:///C:/a/b" with "." and ".." applied, never above the drive; empty when not a drive path.
std::string NormalFile(std::string_view path) {
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return {};
  std::string tail;
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) {
    tail = path.substr(cut);
    path = path.substr(0, cut);
  }
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (part != "." && !part.empty()) {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += path[i];
    }
  }
  std::string out = "file:///" + std::string(path.substr(0, 2));
  for (const auto& p : parts) out += "/" + p;
  if (parts.empty() || path.back() == '/' || path.back() == '\\') out += "/";
  return out + tail;
}

// A reference against a file: base: relative to its folder, or "/x" from its drive's root.
std::string ResolveFile(const std::string& base, const std::string& ref) {
  std::string_view path = std::string_view(base).substr(5);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.size() < 2) return {};
  if (!ref.empty() && (ref[0] == '/' || ref[0] == '\\')) return NormalFile(std::string(path.substr(0, 2)) + ref);
  if (!ref.empty() && (ref[0] == '?' || ref[0] == '#')) {
    auto cut = path.find(ref[0] == '?' ? "?" : "#");
    return NormalFile(std::string(path.substr(0, cut)) + ref);
  }
  std::string folder(path.substr(0, path.find_first_of("?#")));
  folder.erase(folder.find_last_of("/\\") + 1);
  return NormalFile(folder + ref);
}

}  // namespace

std::string ResolveUrl(const std::string& base, std::string_view reference) {
  std::string ref(reference);
  while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.back()))) ref.pop_back();
  size_t lead = 0;
  while (lead < ref.size() && std::isspace(static_cast<unsigned char>(ref[lead]))) ++lead;
  ref.erase(0, lead);
  if (ref.find('\0') != std::string::npos) return {};
  const std::string scheme = SchemeOf(ref);
  if (scheme == "file") return NormalFile(std::string_view(ref).substr(5));
  if (scheme.empty() && SchemeOf(base) == "file") return ResolveFile(base, ref);
  UrlPtr u(curl_url());
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  if (!scheme.empty()) {
    if (curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), flags) != CURLUE_OK) return {};
    return Part(u.get(), CURLUPART_URL);
  }
  if (base.empty() || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK) return {};
  if (curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), flags) != CURLUE_OK) return {};
  return Part(u.get(), CURLUPART_URL);
}

std::string SchemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : std::string();
}

bool IsHttp(const std::string& url) {
  const std::string scheme = SchemeOf(url);
  return scheme == "http" || scheme == "https";
}

std::string OriginOf(const std::string& url) {
  if (!IsHttp(url)) return {};
  UrlPtr u(curl_url());
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string host = Part(u.get(), CURLUPART_HOST);
  std::string port = Part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.empty()) return {};
  return SchemeOf(url) + "://" + AsciiLower(host) + ":" + port;
}

}  // namespace qx::wke
