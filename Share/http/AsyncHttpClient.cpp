#include "http/AsyncHttpClient.h"

#include "http/CurlHandle.h"

namespace async_http_client {
namespace {

CURLM* Multi(void* multi) { return static_cast<CURLM*>(multi); }

constexpr int kWaitMs = 100;

}  // namespace

CurlMultiLoop::CurlMultiLoop() : multi_(curl_multi_init()) {
  if (!multi_) throw RuntimeError("Error when trying to curl_multi_init() a handle");
}

CurlMultiLoop::~CurlMultiLoop() {
  // libcurl wants every easy handle out of the multi handle before it is cleaned up, and the
  // easy handles alive until then: the clients go last.
  for (const auto& [easy, client] : clients_) curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(easy));
  curl_multi_cleanup(Multi(multi_));
  clients_.clear();
  queued_.clear();
}

void CurlMultiLoop::AddNow(std::shared_ptr<AsyncHttpClient> client) {
  void* easy = client->GetEasyHandle();
  CURLMcode code = curl_multi_add_handle(Multi(multi_), static_cast<CURL*>(easy));
  if (code != CURLM_OK) throw RuntimeError(std::string("Error curl_multi_add_handle: ") + curl_multi_strerror(code));
  clients_[easy] = std::move(client);
}

void CurlMultiLoop::Add(std::shared_ptr<AsyncHttpClient> client) {
  std::lock_guard<std::mutex> lock(lock_);
  // The multi handle belongs to the Run thread while Run goes: others leave the client to it.
  if (runner_ != std::thread::id() && runner_ != std::this_thread::get_id()) {
    queued_.push_back(std::move(client));
    curl_multi_wakeup(Multi(multi_));
    return;
  }
  AddNow(std::move(client));
}

bool CurlMultiLoop::TakeQueued() {
  for (auto& client : queued_) AddNow(std::move(client));
  queued_.clear();
  return !clients_.empty();
}

void CurlMultiLoop::Stop() {
  stop_ = true;
  curl_multi_wakeup(Multi(multi_));
}

void CurlMultiLoop::Finish(void* easy, int32_t code) {
  curl_multi_remove_handle(Multi(multi_), static_cast<CURL*>(easy));
  std::shared_ptr<AsyncHttpClient> client;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = clients_.find(easy);
    if (it == clients_.end()) return;
    client = it->second;
  }
  client->OnTransferDone(code);
  std::lock_guard<std::mutex> lock(lock_);
  clients_.erase(easy);
}

void CurlMultiLoop::Run() {
  stop_ = false;
  int active = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    runner_ = std::this_thread::get_id();
    TakeQueued();
  }
  curl_multi_perform(Multi(multi_), &active);
  running_ = true;
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (!TakeQueued()) break;
    }
    if (curl_multi_poll(Multi(multi_), nullptr, 0, kWaitMs, nullptr) != CURLM_OK) break;
    curl_multi_perform(Multi(multi_), &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
      if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
    }
  }
  running_ = false;
  std::lock_guard<std::mutex> lock(lock_);
  runner_ = std::thread::id();
}

AsyncHttpClient::AsyncHttpClient(CurlMultiLoop& loop, const std::string& url)
    : CurlClient(url), response_(std::make_unique<Response>()), loop_(loop) {
  Prepare(nullptr);
}

AsyncHttpClient::AsyncHttpClient(CurlMultiLoop& loop, const std::string& url, long port)
    : CurlClient(url), response_(std::make_unique<Response>()), loop_(loop) {
  Prepare(&port);
}

AsyncHttpClient::~AsyncHttpClient() = default;

void* AsyncHttpClient::GetEasyHandle() const { return handle_->GetHandle(); }

void AsyncHttpClient::OnTransferDone(int32_t code) {
  ParseResponseHeaders(headerText_, *response_);
  ResponseResult result(std::move(response_), code);
  if (completion_) completion_(shared_from_this(), std::move(result));
}

void AsyncHttpClient::Begin(const std::string& url, const HeaderMap& headers, bool noExpect,
                            const ReceiveCallback& receive, const ProgressCallback& progress) {
  // Both refusals come before anything of the request is touched.
  (void)shared_from_this();
  if (started_) throw RuntimeError("Error the client's request was made already");
  receive_ = receive;
  progress_ = progress;
  headerList_ = std::make_unique<internal::HeaderList>(headers);
  if (noExpect) headerList_->Append("Expect:");
  handle_->SetOpt(CURLOPT_URL, url);
  handle_->SetOpt(CURLOPT_HTTPHEADER, headerList_->get());
  internal::SetReceivers(*handle_, &receive_, response_.get(), &headerText_);
}

AsyncHttpClient& AsyncHttpClient::Hand() {
  internal::SetProgress(*handle_, &progress_);
  started_ = true;
  loop_.Add(shared_from_this());
  return *this;
}

AsyncHttpClient& AsyncHttpClient::Get(const QueryParams& query, const HeaderMap& headers,
                                      const ReceiveCallback& receive, const ProgressCallback& progress) {
  Begin(AppendQuery(url_, query), headers, false, receive, progress);
  return Hand();
}

AsyncHttpClient& AsyncHttpClient::Get(const HeaderMap& headers, const ReceiveCallback& receive,
                                      const ProgressCallback& progress) {
  return Get(QueryParams(), headers, receive, progress);
}
AsyncHttpClient& AsyncHttpClient::Get(const ReceiveCallback& receive, const ProgressCallback& progress) {
  return Get(QueryParams(), HeaderMap(), receive, progress);
}
AsyncHttpClient& AsyncHttpClient::Get(const HeaderMap& headers, const ReceiveCallback& receive) {
  return Get(QueryParams(), headers, receive, ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Get(const ReceiveCallback& receive) {
  return Get(QueryParams(), HeaderMap(), receive, ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Get(const QueryParams& query, const HeaderMap& headers,
                                      const ProgressCallback& progress) {
  return Get(query, headers, ReceiveCallback(), progress);
}
AsyncHttpClient& AsyncHttpClient::Get(const HeaderMap& headers, const ProgressCallback& progress) {
  return Get(QueryParams(), headers, ReceiveCallback(), progress);
}
AsyncHttpClient& AsyncHttpClient::Get(const ProgressCallback& progress) {
  return Get(QueryParams(), HeaderMap(), ReceiveCallback(), progress);
}
AsyncHttpClient& AsyncHttpClient::Get(const QueryParams& query) {
  return Get(query, HeaderMap(), ReceiveCallback(), ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Get(const HeaderMap& headers) {
  return Get(QueryParams(), headers, ReceiveCallback(), ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Get() {
  return Get(QueryParams(), HeaderMap(), ReceiveCallback(), ProgressCallback());
}

AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers, const char* data, size_t length,
                                       const std::string& contentType, const ReceiveCallback& receive,
                                       const ProgressCallback& progress) {
  HeaderMap all = headers;
  if (!contentType.empty()) all.emplace("Content-Type", contentType);
  Begin(url_, all, true, receive, progress);
  body_.assign(data ? data : "", data ? length : 0);
  handle_->SetOpt(CURLOPT_POST, true);
  handle_->SetOpt(CURLOPT_POSTFIELDS, body_.c_str());
  handle_->SetOpt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<long long>(body_.size()));
  return Hand();
}

AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers, const char* data, size_t length,
                                       const std::string& contentType, const ProgressCallback& progress) {
  return Post(headers, data, length, contentType, ReceiveCallback(), progress);
}
AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers, const char* data, size_t length,
                                       const std::string& contentType, const ReceiveCallback& receive) {
  return Post(headers, data, length, contentType, receive, ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers, const char* data, size_t length,
                                       const std::string& contentType) {
  return Post(headers, data, length, contentType, ReceiveCallback(), ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Post(const char* data, size_t length, const std::string& contentType) {
  return Post(HeaderMap(), data, length, contentType, ReceiveCallback(), ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers, const std::string& body,
                                       const std::string& contentType, const ReceiveCallback& receive,
                                       const ProgressCallback& progress) {
  return Post(headers, body.data(), body.size(), contentType, receive, progress);
}
AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers, const std::string& body,
                                       const std::string& contentType, const ProgressCallback& progress) {
  return Post(headers, body.data(), body.size(), contentType, ReceiveCallback(), progress);
}
AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers, const std::string& body,
                                       const std::string& contentType, const ReceiveCallback& receive) {
  return Post(headers, body.data(), body.size(), contentType, receive, ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers, const std::string& body,
                                       const std::string& contentType) {
  return Post(headers, body.data(), body.size(), contentType, ReceiveCallback(), ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Post(const std::string& body, const std::string& contentType,
                                       const ReceiveCallback& receive, const ProgressCallback& progress) {
  return Post(HeaderMap(), body.data(), body.size(), contentType, receive, progress);
}
AsyncHttpClient& AsyncHttpClient::Post(const std::string& body, const std::string& contentType,
                                       const ProgressCallback& progress) {
  return Post(HeaderMap(), body.data(), body.size(), contentType, ReceiveCallback(), progress);
}
AsyncHttpClient& AsyncHttpClient::Post(const std::string& body, const std::string& contentType,
                                       const ReceiveCallback& receive) {
  return Post(HeaderMap(), body.data(), body.size(), contentType, receive, ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Post(const std::string& body, const std::string& contentType) {
  return Post(HeaderMap(), body.data(), body.size(), contentType, ReceiveCallback(), ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Post(const HeaderMap& headers) {
  return Post(headers, nullptr, 0, std::string(), ReceiveCallback(), ProgressCallback());
}
AsyncHttpClient& AsyncHttpClient::Post() {
  return Post(HeaderMap(), nullptr, 0, std::string(), ReceiveCallback(), ProgressCallback());
}

AsyncHttpClient& AsyncHttpClient::PostForm(const HeaderMap& headers, const QueryParams& fields,
                                           const ProgressCallback& progress) {
  return Post(headers, BuildQueryString(fields), "application/x-www-form-urlencoded", progress);
}
AsyncHttpClient& AsyncHttpClient::PostForm(const HeaderMap& headers, const QueryParams& fields) {
  return Post(headers, BuildQueryString(fields), "application/x-www-form-urlencoded");
}
AsyncHttpClient& AsyncHttpClient::PostForm(const QueryParams& fields, const ReceiveCallback& receive) {
  return Post(BuildQueryString(fields), "application/x-www-form-urlencoded", receive);
}
AsyncHttpClient& AsyncHttpClient::PostForm(const QueryParams& fields) {
  return Post(BuildQueryString(fields), "application/x-www-form-urlencoded");
}

AsyncHttpClient& AsyncHttpClient::PostForm(const HeaderMap& headers, const std::vector<FormPart>& parts,
                                           const std::vector<FormStreamPart>& streamParts,
                                           const ReceiveCallback& receive, const ProgressCallback& progress) {
  Begin(url_, headers, true, receive, progress);
  streamParts_.clear();
  for (const auto& part : streamParts) streamParts_.push_back({part, std::string()});
  mime_ = internal::BuildMime(handle_->GetHandle(), parts, streamParts_);
  handle_->SetOpt(CURLOPT_MIMEPOST, mime_ ? mime_->get() : static_cast<curl_mime*>(nullptr));
  return Hand();
}

AsyncHttpClient& AsyncHttpClient::PostForm(const HeaderMap& headers, const std::vector<FormPart>& parts,
                                           const ProgressCallback& progress) {
  return PostForm(headers, parts, {}, ReceiveCallback(), progress);
}
AsyncHttpClient& AsyncHttpClient::PostForm(const std::vector<FormPart>& parts,
                                           const std::vector<FormStreamPart>& streamParts,
                                           const ProgressCallback& progress) {
  return PostForm(HeaderMap(), parts, streamParts, ReceiveCallback(), progress);
}
AsyncHttpClient& AsyncHttpClient::PostForm(const std::vector<FormPart>& parts, const ProgressCallback& progress) {
  return PostForm(HeaderMap(), parts, {}, ReceiveCallback(), progress);
}

}  // namespace async_http_client
