// The libcurl side of the HTTP clients: the easy-handle owner and the transfer callbacks.
// Only the clients' own sources include it, so curl.h stays out of HttpClient.h.
#pragma once
#include <curl/curl.h>

#include <string>

#include "http/HttpTypes.h"

namespace async_http_client {
namespace internal {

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
  char error_[CURL_ERROR_SIZE + 1] = {};
};

}  // namespace internal

// libcurl callbacks shared by the clients.
// Appends the block to the Response passed as user data.
size_t OnReceiveToString(char* data, size_t size, size_t count, void* response);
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

}  // namespace async_http_client
