#include "http/HttpClient.h"

#include <mutex>

#include "http/CurlHandle.h"

namespace async_http_client {
namespace {

std::mutex g_caMutex;
std::string g_caInfo;  // g_caMutex
std::string g_caPem;   // g_caMutex

}  // namespace

void SetDefaultCaInfo(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_caMutex);
  g_caInfo = path;
}

std::string GetDefaultCaInfo() {
  std::lock_guard<std::mutex> lock(g_caMutex);
  return g_caInfo;
}

void SetDefaultCaPem(const std::string& pem) {
  std::lock_guard<std::mutex> lock(g_caMutex);
  g_caPem = pem;
}

std::string GetDefaultCaPem() {
  std::lock_guard<std::mutex> lock(g_caMutex);
  return g_caPem;
}

CurlClient::CurlClient(const std::string& url) : url_(url), handle_(std::make_unique<internal::CurlHandle>()) {}

CurlClient::~CurlClient() = default;

void CurlClient::SetResumeFrom(int64_t offset) {
  handle_->SetOpt(CURLOPT_RESUME_FROM_LARGE, static_cast<long long>(offset));
}

void CurlClient::SetSafeDefaults() {
  // The server's lists carry the URLs and digests of programs that run with administrator
  // rights, and requests carry tokens: the peer and its name are always verified.
  handle_->SetOpt(CURLOPT_SSL_VERIFYPEER, 1L);
  handle_->SetOpt(CURLOPT_SSL_VERIFYHOST, 2L);
  std::string pem = GetDefaultCaPem();
  std::string ca = GetDefaultCaInfo();
  if (!pem.empty()) {
    // libcurl copies the blob, so the text may change after the client is made.
    curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
    handle_->SetOpt(CURLOPT_CAINFO_BLOB, static_cast<void*>(&blob));
  } else if (!ca.empty()) {
    handle_->SetOpt(CURLOPT_CAINFO, ca);
  }
  // An empty proxy keeps libcurl from following the proxy environment variables.
  handle_->SetOpt(CURLOPT_PROXY, "");
}

void CurlClient::Prepare(const long* port) {
  if (!IsValidUrl(url_)) throw RuntimeError("Error Invalid url!");
  if (port) handle_->SetOpt(CURLOPT_PORT, *port);
  SetSafeDefaults();
}

HttpClient::HttpClient(const std::string& url) : CurlClient(url) { Prepare(nullptr); }

HttpClient::HttpClient(const std::string& url, long port) : CurlClient(url) { Prepare(&port); }

HttpClient::~HttpClient() = default;

void CurlClient::SetConnectTimeout(long milliseconds) { handle_->SetOpt(CURLOPT_CONNECTTIMEOUT_MS, milliseconds); }
void CurlClient::SetTimeout(long milliseconds) { handle_->SetOpt(CURLOPT_TIMEOUT_MS, milliseconds); }
void HttpClient::SetLowSpeedLimit(long bytesPerSecond) { handle_->SetOpt(CURLOPT_LOW_SPEED_LIMIT, bytesPerSecond); }
void HttpClient::SetLowSpeedTime(long seconds) { handle_->SetOpt(CURLOPT_LOW_SPEED_TIME, seconds); }

void CurlClient::SetCaInfo(const std::string& path) {
  handle_->SetOpt(CURLOPT_SSL_VERIFYPEER, 1L);
  handle_->SetOpt(CURLOPT_SSL_VERIFYHOST, 2L);
  handle_->SetOpt(CURLOPT_CAINFO, path);
}

std::string CurlClient::GetPrimaryIp() {
  std::string ip;
  handle_->GetInfo(CURLINFO_PRIMARY_IP, ip);
  return ip;
}

long CurlClient::GetPrimaryPort() {
  long port = 0;
  handle_->GetInfo(CURLINFO_PRIMARY_PORT, port);
  return port;
}

long CurlClient::GetResponseCode() {
  long status = 0;
  handle_->GetInfo(CURLINFO_RESPONSE_CODE, status);
  return status;
}

namespace {

// One request on the client's handle: its header list, the header text it collects and the
// Response it fills. Start sets the url, the headers and the body and header callbacks;
// the caller adds the body options; Finish sets the progress callback and performs.
class Exchange {
 public:
  Exchange(internal::CurlHandle& handle, const HeaderMap& headers, bool noExpect)
      : handle_(handle), list_(headers), response_(std::make_unique<Response>()) {
    // An empty "Expect:" keeps libcurl from sending its own Expect header.
    if (noExpect) list_.Append("Expect:");
  }

  void Start(const std::string& url, const ReceiveCallback& receive) {
    handle_.SetOpt(CURLOPT_URL, url);
    handle_.SetOpt(CURLOPT_HTTPHEADER, list_.get());
    internal::SetReceivers(handle_, &receive, response_.get(), &headerText_);
  }

  ResponseResult Finish(const ProgressCallback& progress) {
    internal::SetProgress(handle_, &progress);
    CURLcode code = handle_.Perform();
    ParseResponseHeaders(headerText_, *response_);
    return ResponseResult(std::move(response_), code);
  }

 private:
  internal::CurlHandle& handle_;
  internal::HeaderList list_;
  std::string headerText_;
  std::unique_ptr<Response> response_;
};

}  // namespace

ResponseResult HttpClient::Get(const QueryParams& query, const HeaderMap& headers, const ReceiveCallback& receive,
                               const ProgressCallback& progress) {
  Exchange exchange(*handle_, headers, false);
  exchange.Start(AppendQuery(url_, query), receive);
  return exchange.Finish(progress);
}

ResponseResult HttpClient::Get(const HeaderMap& headers, const ReceiveCallback& receive,
                               const ProgressCallback& progress) {
  return Get(QueryParams(), headers, receive, progress);
}
ResponseResult HttpClient::Get(const ReceiveCallback& receive, const ProgressCallback& progress) {
  return Get(QueryParams(), HeaderMap(), receive, progress);
}
ResponseResult HttpClient::Get(const HeaderMap& headers, const ReceiveCallback& receive) {
  return Get(QueryParams(), headers, receive, ProgressCallback());
}
ResponseResult HttpClient::Get(const ReceiveCallback& receive) {
  return Get(QueryParams(), HeaderMap(), receive, ProgressCallback());
}
ResponseResult HttpClient::Get(const QueryParams& query, const HeaderMap& headers, const ProgressCallback& progress) {
  return Get(query, headers, ReceiveCallback(), progress);
}
ResponseResult HttpClient::Get(const HeaderMap& headers, const ProgressCallback& progress) {
  return Get(QueryParams(), headers, ReceiveCallback(), progress);
}
ResponseResult HttpClient::Get(const ProgressCallback& progress) {
  return Get(QueryParams(), HeaderMap(), ReceiveCallback(), progress);
}
ResponseResult HttpClient::Get(const QueryParams& query) {
  return Get(query, HeaderMap(), ReceiveCallback(), ProgressCallback());
}
ResponseResult HttpClient::Get(const HeaderMap& headers) {
  return Get(QueryParams(), headers, ReceiveCallback(), ProgressCallback());
}
ResponseResult HttpClient::Get() { return Get(QueryParams(), HeaderMap(), ReceiveCallback(), ProgressCallback()); }

ResponseResult HttpClient::Post(const HeaderMap& headers, const char* data, size_t length,
                                const std::string& contentType, const ReceiveCallback& receive,
                                const ProgressCallback& progress) {
  HeaderMap all = headers;
  if (!contentType.empty()) all.emplace("Content-Type", contentType);
  Exchange exchange(*handle_, all, true);
  exchange.Start(url_, receive);
  handle_->SetOpt(CURLOPT_POST, true);
  // A null body would make libcurl read the body from standard input.
  handle_->SetOpt(CURLOPT_POSTFIELDS, data ? data : "");
  handle_->SetOpt(CURLOPT_POSTFIELDSIZE, static_cast<long>(length));
  return exchange.Finish(progress);
}

ResponseResult HttpClient::Post(const HeaderMap& headers, const char* data, size_t length,
                                const std::string& contentType, const ProgressCallback& progress) {
  return Post(headers, data, length, contentType, ReceiveCallback(), progress);
}
ResponseResult HttpClient::Post(const HeaderMap& headers, const char* data, size_t length,
                                const std::string& contentType, const ReceiveCallback& receive) {
  return Post(headers, data, length, contentType, receive, ProgressCallback());
}
ResponseResult HttpClient::Post(const HeaderMap& headers, const char* data, size_t length,
                                const std::string& contentType) {
  return Post(headers, data, length, contentType, ReceiveCallback(), ProgressCallback());
}
ResponseResult HttpClient::Post(const char* data, size_t length, const std::string& contentType) {
  return Post(HeaderMap(), data, length, contentType, ReceiveCallback(), ProgressCallback());
}
ResponseResult HttpClient::Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                                const ReceiveCallback& receive, const ProgressCallback& progress) {
  return Post(headers, body.data(), body.size(), contentType, receive, progress);
}
ResponseResult HttpClient::Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                                const ProgressCallback& progress) {
  return Post(headers, body.data(), body.size(), contentType, ReceiveCallback(), progress);
}
ResponseResult HttpClient::Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                                const ReceiveCallback& receive) {
  return Post(headers, body.data(), body.size(), contentType, receive, ProgressCallback());
}
ResponseResult HttpClient::Post(const HeaderMap& headers, const std::string& body, const std::string& contentType) {
  return Post(headers, body.data(), body.size(), contentType, ReceiveCallback(), ProgressCallback());
}
ResponseResult HttpClient::Post(const std::string& body, const std::string& contentType, const ReceiveCallback& receive,
                                const ProgressCallback& progress) {
  return Post(HeaderMap(), body.data(), body.size(), contentType, receive, progress);
}
ResponseResult HttpClient::Post(const std::string& body, const std::string& contentType,
                                const ProgressCallback& progress) {
  return Post(HeaderMap(), body.data(), body.size(), contentType, ReceiveCallback(), progress);
}
ResponseResult HttpClient::Post(const std::string& body, const std::string& contentType,
                                const ReceiveCallback& receive) {
  return Post(HeaderMap(), body.data(), body.size(), contentType, receive, ProgressCallback());
}
ResponseResult HttpClient::Post(const std::string& body, const std::string& contentType) {
  return Post(HeaderMap(), body.data(), body.size(), contentType, ReceiveCallback(), ProgressCallback());
}
ResponseResult HttpClient::Post(const HeaderMap& headers) {
  return Post(headers, nullptr, 0, std::string(), ReceiveCallback(), ProgressCallback());
}
ResponseResult HttpClient::Post() {
  return Post(HeaderMap(), nullptr, 0, std::string(), ReceiveCallback(), ProgressCallback());
}

ResponseResult HttpClient::PostForm(const HeaderMap& headers, const QueryParams& fields,
                                    const ProgressCallback& progress) {
  return Post(headers, BuildQueryString(fields), "application/x-www-form-urlencoded", progress);
}
ResponseResult HttpClient::PostForm(const HeaderMap& headers, const QueryParams& fields) {
  return Post(headers, BuildQueryString(fields), "application/x-www-form-urlencoded");
}
ResponseResult HttpClient::PostForm(const QueryParams& fields, const ReceiveCallback& receive) {
  return Post(BuildQueryString(fields), "application/x-www-form-urlencoded", receive);
}
ResponseResult HttpClient::PostForm(const QueryParams& fields) {
  return Post(BuildQueryString(fields), "application/x-www-form-urlencoded");
}

ResponseResult HttpClient::PostForm(const HeaderMap& headers, const std::vector<FormPart>& parts,
                                    const std::vector<FormStreamPart>& streamParts, const ReceiveCallback& receive,
                                    const ProgressCallback& progress) {
  Exchange exchange(*handle_, headers, true);
  exchange.Start(url_, receive);
  // The client's own copies: offsets and carries advance here, not in the caller's list.
  std::vector<internal::StreamPartState> states;
  states.reserve(streamParts.size());
  for (const auto& part : streamParts) states.push_back({part, std::string()});
  std::unique_ptr<internal::Mime> mime = internal::BuildMime(handle_->GetHandle(), parts, states);
  handle_->SetOpt(CURLOPT_MIMEPOST, mime ? mime->get() : static_cast<curl_mime*>(nullptr));
  return exchange.Finish(progress);
}

ResponseResult HttpClient::PostForm(const HeaderMap& headers, const std::vector<FormPart>& parts,
                                    const ProgressCallback& progress) {
  return PostForm(headers, parts, {}, ReceiveCallback(), progress);
}
ResponseResult HttpClient::PostForm(const std::vector<FormPart>& parts, const std::vector<FormStreamPart>& streamParts,
                                    const ProgressCallback& progress) {
  return PostForm(HeaderMap(), parts, streamParts, ReceiveCallback(), progress);
}
ResponseResult HttpClient::PostForm(const std::vector<FormPart>& parts, const ProgressCallback& progress) {
  return PostForm(HeaderMap(), parts, {}, ReceiveCallback(), progress);
}

}  // namespace async_http_client
