// The blocking HTTP(S) client over libcurl: one client, one easy handle, one request.
// libcurl's global initialisation belongs to start-up; clients never call it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/HttpTypes.h"
#include "http/UrlText.h"

namespace async_http_client {

namespace internal {
class CurlHandle;
}

// The CA bundle every new client verifies servers against; empty (the default) means the
// system's roots. A narrow path, read by each client when it is made.
void SetDefaultCaInfo(const std::string& path);
std::string GetDefaultCaInfo();
// PEM text of the CA every new client verifies servers against, given in memory (the product
// reads it through the file layer); it takes the place of the CA path while it is not empty.
void SetDefaultCaPem(const std::string& pem);
std::string GetDefaultCaPem();

class CurlClient {
 public:
  explicit CurlClient(const std::string& url);
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // Asks the server for the body from `offset` on.
  void SetResumeFrom(int64_t offset);
  void SetConnectTimeout(long milliseconds);
  void SetTimeout(long milliseconds);
  void SetCaInfo(const std::string& path);
  std::string GetPrimaryIp();
  long GetPrimaryPort();
  // The status of the answer being received, 0 before its status line: a receive callback can
  // refuse a body that is not the one it asked for.
  long GetResponseCode();

 protected:
  // Throws RuntimeError "Error Invalid url!" when IsValidUrl refuses the url; then the port when
  // one is given and the safe defaults.
  void Prepare(const long* port);
  // Peer and host verification against the CA setting, and no proxy whatever the environment.
  void SetSafeDefaults();

  std::string url_;
  std::unique_ptr<internal::CurlHandle> handle_;
};

class HttpClient : public CurlClient {
 public:
  // Throws RuntimeError "Error Invalid url!" when IsValidUrl refuses the url.
  explicit HttpClient(const std::string& url);
  HttpClient(const std::string& url, long port);
  virtual ~HttpClient();

  void SetLowSpeedLimit(long bytesPerSecond);
  void SetLowSpeedTime(long seconds);

  ResponseResult Get(const QueryParams& query, const HeaderMap& headers, const ReceiveCallback& receive,
                     const ProgressCallback& progress);
  ResponseResult Get(const HeaderMap& headers, const ReceiveCallback& receive, const ProgressCallback& progress);
  ResponseResult Get(const ReceiveCallback& receive, const ProgressCallback& progress);
  ResponseResult Get(const HeaderMap& headers, const ReceiveCallback& receive);
  ResponseResult Get(const ReceiveCallback& receive);
  ResponseResult Get(const QueryParams& query, const HeaderMap& headers, const ProgressCallback& progress);
  ResponseResult Get(const HeaderMap& headers, const ProgressCallback& progress);
  ResponseResult Get(const ProgressCallback& progress);
  ResponseResult Get(const QueryParams& query);
  ResponseResult Get(const HeaderMap& headers);
  ResponseResult Get();

  // The body is sent from the caller's memory, without a copy, during the call.
  ResponseResult Post(const HeaderMap& headers, const char* data, size_t length, const std::string& contentType,
                      const ReceiveCallback& receive, const ProgressCallback& progress);
  ResponseResult Post(const HeaderMap& headers, const char* data, size_t length, const std::string& contentType,
                      const ProgressCallback& progress);
  ResponseResult Post(const HeaderMap& headers, const char* data, size_t length, const std::string& contentType,
                      const ReceiveCallback& receive);
  ResponseResult Post(const HeaderMap& headers, const char* data, size_t length, const std::string& contentType);
  ResponseResult Post(const char* data, size_t length, const std::string& contentType);
  ResponseResult Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                      const ReceiveCallback& receive, const ProgressCallback& progress);
  ResponseResult Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                      const ProgressCallback& progress);
  ResponseResult Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                      const ReceiveCallback& receive);
  ResponseResult Post(const HeaderMap& headers, const std::string& body, const std::string& contentType);
  ResponseResult Post(const std::string& body, const std::string& contentType, const ReceiveCallback& receive,
                      const ProgressCallback& progress);
  ResponseResult Post(const std::string& body, const std::string& contentType, const ProgressCallback& progress);
  ResponseResult Post(const std::string& body, const std::string& contentType, const ReceiveCallback& receive);
  ResponseResult Post(const std::string& body, const std::string& contentType);
  ResponseResult Post(const HeaderMap& headers);
  ResponseResult Post();

  // url-encoded forms
  ResponseResult PostForm(const HeaderMap& headers, const QueryParams& fields, const ProgressCallback& progress);
  ResponseResult PostForm(const HeaderMap& headers, const QueryParams& fields);
  ResponseResult PostForm(const QueryParams& fields, const ReceiveCallback& receive);
  ResponseResult PostForm(const QueryParams& fields);
  // multipart forms
  ResponseResult PostForm(const HeaderMap& headers, const std::vector<FormPart>& parts,
                          const std::vector<FormStreamPart>& streamParts, const ReceiveCallback& receive,
                          const ProgressCallback& progress);
  ResponseResult PostForm(const HeaderMap& headers, const std::vector<FormPart>& parts,
                          const ProgressCallback& progress);
  ResponseResult PostForm(const std::vector<FormPart>& parts, const std::vector<FormStreamPart>& streamParts,
                          const ProgressCallback& progress);
  ResponseResult PostForm(const std::vector<FormPart>& parts, const ProgressCallback& progress);
};

}  // namespace async_http_client
