// qxdev http: requests with the product's HTTP client.
#include <curl/curl.h>

#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "MD5.h"
#include "http/HttpClient.h"
#include "http_commands.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "http";

// get URL [--ca FILE] [--from OFFSET] [--connect-timeout MS]: the body goes into an MD5 digest.
int Get(const std::vector<std::string>& args) {
  if (args.empty()) return qxdev::Usage(kFamily);
  const std::string& url = args[0];
  if (!qxdev::Given("the URL", url)) return qxdev::kRefused;
  std::string ca;
  int64_t from = -1;
  long connectTimeout = -1;
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return qxdev::Usage(kFamily);
    const std::string& value = args[i + 1];
    std::optional<uint64_t> n;
    if (args[i] == "--ca" && qxdev::Given("the --ca FILE", value))
      ca = value;
    else if (args[i] == "--from" && (n = qxdev::Number("the --from OFFSET", value, INT64_MAX)))
      from = static_cast<int64_t>(*n);
    else if (args[i] == "--connect-timeout" && (n = qxdev::Number("the --connect-timeout MS", value, INT32_MAX)))
      connectTimeout = static_cast<long>(*n);
    else if (args[i] == "--ca" || args[i] == "--from" || args[i] == "--connect-timeout")
      return qxdev::kRefused;
    else
      return qxdev::Usage(kFamily);
  }
  try {
    // The product's path: the process-wide setting that every new client reads.
    if (!ca.empty()) async_http_client::SetDefaultCaInfo(ca);
    async_http_client::HttpClient client(url);
    if (connectTimeout >= 0) client.SetConnectTimeout(connectTimeout);
    if (from >= 0) client.SetResumeFrom(from);
    MD5Context md5;
    MD5Init(&md5);
    uint64_t bytes = 0;
    auto result = client.Get([&](const char* data, size_t n) {
      MD5Update(&md5, reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(n));
      bytes += n;
      return true;
    });
    unsigned char digest[16];
    MD5Final(digest, &md5);
    std::wstring line = L"status=" + std::to_wstring(result->status) + L" bytes=" + std::to_wstring(bytes);
    if (result.code != 0) {
      qxdev::Out(line + L" code=" + std::to_wstring(result.code) + L" error=" +
                 qxdev::Wide(curl_easy_strerror(static_cast<CURLcode>(result.code))));
      return 1;
    }
    char hex[33];
    MD5DigestToHex(digest, hex, sizeof hex, 1);
    qxdev::Out(line + L" md5=" + qxdev::Wide(hex));
    return result->status >= 200 && result->status < 300 ? 0 : 1;
  } catch (const async_http_client::RuntimeError& e) {
    qxdev::Err(L"exception: " + qxdev::Wide(e.what()));
    return 1;
  }
}

int Http(const std::string& command, const std::vector<std::string>& args) {
  if (command == "get") return Get(args);
  int code = qxdev::http::Command(command, args);
  return code >= 0 ? code : qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Http,
             "get URL [--ca FILE] [--from OFFSET] [--connect-timeout MS] | "
             "download URL FOLDER NAME [--size N] [--digest] [--cancel-at BYTES] [--ca FILE] | "
             "query URL [--timeout MS] [--ca FILE] | "
             "post URL --body FILE [--ca FILE] | "
             "file URL PATH [--resume] [--timeout MS] [--ca FILE] | "
             "queue FOLDER URL... [--retry N] [--ca FILE] | "
             "async URL... [--ca FILE] | "
             "engine MODULE URL FOLDER NAME");
