#include "http/UrlText.h"

#include <cctype>
#include <regex>
#include <sstream>

namespace async_http_client {

std::string EncodeUrlComponent(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string BuildQueryString(const QueryParams& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += name + "=" + EncodeUrlComponent(value);
  }
  return out;
}

std::string AppendQuery(const std::string& url, const QueryParams& params) {
  if (params.empty()) return url;
  // Built once for the life of the process.
  static const std::regex kHasQuery("[^?]+\\?.*", std::regex::ECMAScript);
  return url + (std::regex_match(url, kHasQuery) ? "&" : "?") + BuildQueryString(params);
}

bool IsValidUrl(const std::string& url) {
  if (url.empty()) return false;
  return std::string_view("\n\r\t ?#&%").find(url.back()) == std::string_view::npos;
}

namespace {

void ParseStatusLine(const std::string& line, Response& response) {
  std::istringstream in(line);
  in >> response.version;
  int32_t status = -1;
  if (in >> status) {
    response.status = status;
    std::getline(in, response.reason, '\0');
  }
}

}  // namespace

// The text holds one header block per response that arrived on the way (1xx interim answers,
// a proxy's CONNECT answer) and may end with trailers; the last block that starts with a
// status line is the real response.
void ParseResponseHeaders(const std::string& text, Response& response) {
  bool inBlock = false;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (first || (!inBlock && line.rfind("HTTP/", 0) == 0)) {
      response.version.clear();
      response.status = -1;
      response.reason.clear();
      response.headers.clear();
      response.location.clear();
      ParseStatusLine(line, response);
      first = false;
      inBlock = true;
      continue;
    }
    if (line == "\r" || line.empty()) {
      inBlock = false;
      continue;
    }
    if (!inBlock) continue;  // trailers
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (name == "Location" || name == "location") response.location = value;
    response.headers.emplace(std::move(name), std::move(value));
  }
}

}  // namespace async_http_client
