// The libcurl side of the HTTP clients: the easy-handle owner and the transfer callbacks.
// Only the clients' own sources include it, so curl.h stays out of HttpClient.h.
#pragma once
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "http/HttpTypes.h"

namespace async_http_client {
namespace internal {

// Where OnReceiveToString writes: the response, and the handle whose reply length sizes its body.
struct BodyTarget {
  CURL* handle = nullptr;
  Response* response = nullptr;
};

class CurlHandle {
 public:
  // curl_easy_init; throws RuntimeError when it gives nothing.
  CurlHandle();
  // Adopts an easy handle that exists already.
  explicit CurlHandle(CURL* handle);
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  std::unique_ptr<CurlHandle> Duplicate() const;
  void Reset();
  CURLcode Perform();
  CURL* GetHandle() const { return handle_; }
  // The write target for `response` through this handle, alive as long as the handle.
  BodyTarget* Body(Response* response) {
    body_ = {handle_, response};
    return &body_;
  }
  void SetErrorBuffer();

  // Each passes its value straight to curl_easy_setopt and throws LibcurlRuntimeError with the
  // error buffer's text when libcurl refuses it. Numbers are `long`, 64-bit numbers
  // `long long` (curl_off_t), on/off `bool`.
  void SetOpt(CURLoption option, const char* text);
  void SetOpt(CURLoption option, const std::string& text);
  void SetOpt(CURLoption option, long number);
  void SetOpt(CURLoption option, long long number);
  void SetOpt(CURLoption option, bool on);
  void SetOpt(CURLoption option, curl_slist* headers);
  void SetOpt(CURLoption option, curl_mime* mime);
  void SetOpt(CURLoption option, void* data);
  template <typename R, typename... Args>
  void SetOpt(CURLoption option, R (*function)(Args...)) {
    Check(curl_easy_setopt(handle_, option, function));
  }

  void GetInfo(CURLINFO info, std::string& text) const;
  void GetInfo(CURLINFO info, long& number) const;

 private:
  void Check(CURLcode code) const;

  CURL* handle_ = nullptr;
  BodyTarget body_;
  char error_[CURL_ERROR_SIZE + 1] = {};
};

}  // namespace internal

// libcurl callbacks shared by the clients.
// Appends the block to the body of the internal::BodyTarget passed as user data.
size_t OnReceiveToString(char* data, size_t size, size_t count, void* target);
// Hands the block to the ReceiveCallback passed as user data; 0 (stop) when it says false.
size_t OnReceiveToSink(char* data, size_t size, size_t count, void* receive);
// Appends a header block to the std::string passed as user data.
size_t OnReceiveHeader(char* data, size_t size, size_t count, void* text);
// Passes (done, total) of the download, else of the upload, to the ProgressCallback, never the
// call where done equals total; non-zero (stop) when it says false.
int OnXferInfo(void* progress, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

namespace internal {
// A FormStreamPart while it is sent, with what its provider wrote beyond libcurl's buffer.
struct StreamPartState {
  FormStreamPart part;
  std::string carry;
};
}  // namespace internal

// Fills libcurl's buffer from the part's carry, else from one call of its provider.
size_t OnReadStreamPart(char* buffer, size_t size, size_t count, void* state);

namespace internal {

// A libcurl header list: name + ": " + value per header, in map order.
class HeaderList {
 public:
  HeaderList() = default;
  explicit HeaderList(const HeaderMap& headers);
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  // Throws RuntimeError when libcurl cannot take the line.
  void Append(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

class Mime {
 public:
  explicit Mime(CURL* handle) : mime_(curl_mime_init(handle)) {}
  ~Mime() { curl_mime_free(mime_); }
  Mime(const Mime&) = delete;
  Mime& operator=(const Mime&) = delete;
  curl_mime* get() const { return mime_; }

 private:
  curl_mime* mime_;
};

// The form parts, then the stream parts read through OnReadStreamPart from `states` (which must
// outlive the transfer); null when there is no part at all.
std::unique_ptr<Mime> BuildMime(CURL* handle, const std::vector<FormPart>& parts, std::vector<StreamPartState>& states);

// The body goes to `receive` when one is given, else into response->body; the header text
// into `headerText`. The pointers must outlive the transfer.
void SetReceivers(CurlHandle& handle, const ReceiveCallback* receive, Response* response, std::string* headerText);
// Progress reports go to `progress` when it holds a callback.
void SetProgress(CurlHandle& handle, const ProgressCallback* progress);

}  // namespace internal

}  // namespace async_http_client
