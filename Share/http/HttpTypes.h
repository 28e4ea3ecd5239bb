// The records, callbacks and errors of the HTTP clients (namespace async_http_client).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace async_http_client {

// Header names compare byte by byte after tolower; a prefix sorts first.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Request headers and received headers; equal names keep the order they were added in.
using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;
// Query parameters and url-encoded form fields, names in byte order.
using QueryParams = std::map<std::string, std::string>;

// One received response.
struct Response {
  std::string version;  // first word of the status line
  int32_t status = -1;  // -1 until a status line was parsed
  std::string reason;   // rest of the status line, as received
  HeaderMap headers;
  std::string body;      // empty when a ReceiveCallback took the body
  std::string location;  // the last "Location" or "location" header

  // Names are found whatever their letter case.
  bool HasHeader(const std::string& name) const;
  size_t GetHeaderValueCount(const std::string& name) const;
  // The index-th line of that name in receiving order; "" when there is none.
  std::string GetHeaderValue(const std::string& name, size_t index = 0) const;
  // The same as a base-10 number; 0 when there is none or it is not a number.
  uint64_t GetHeaderValueU64(const std::string& name, size_t index = 0) const;
};

// What every request returns: the response and the transfer's libcurl code (0: completed,
// whatever the HTTP status).
struct ResponseResult {
  std::unique_ptr<Response> response;
  int32_t code = 0;

  ResponseResult(std::unique_ptr<Response> r, int32_t c) : response(std::move(r)), code(c) {}
  ResponseResult(ResponseResult&&) = default;
  ResponseResult& operator=(ResponseResult&&) = default;
  ResponseResult(const ResponseResult&) = delete;
  ResponseResult& operator=(const ResponseResult&) = delete;

  explicit operator bool() const { return response != nullptr; }
  Response* operator->() const { return response.get(); }
  Response& operator*() const { return *response; }
};

// Each block of the body, in order; false stops the transfer (code 23).
using ReceiveCallback = std::function<bool(const char* data, size_t length)>;
// (bytes done, bytes expected; 0 while unknown); false stops the transfer (code 42).
using ProgressCallback = std::function<bool(uint64_t done, uint64_t total)>;

// Handed to a PartDataProvider: write() or the stream, whichever suits the provider.
class DataSink {
 public:
  DataSink();
  DataSink(const DataSink&) = delete;
  DataSink& operator=(const DataSink&) = delete;

  // Takes (data, length), answers the bytes it accepted.
  std::function<size_t(const char* data, size_t length)> write;

  // Forwards every block written to the stream to write() and reports it fully written.
  class data_sink_streambuf : public std::streambuf {
   public:
    explicit data_sink_streambuf(DataSink& sink) : sink_(sink) {}

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

   private:
    DataSink& sink_;
  };

 private:
  data_sink_streambuf buffer_;

 public:
  std::ostream os;
};

// Writes the bytes of a stream part from `offset` on into the sink; its result is not used.
using PartDataProvider = std::function<bool(uint64_t offset, DataSink& sink)>;

// A multipart part held in memory.
struct FormPart {
  std::string name;
  std::string content;
  std::string filename;  // may be empty
  std::string content_type;
};

// A multipart part produced while it is sent.
struct FormStreamPart {
  std::string name;
  PartDataProvider provider;
  std::string filename;  // may be empty
  std::string content_type;
  int64_t size = 0;     // the part's total length
  uint64_t offset = 0;  // bytes already handed to libcurl; the client advances its own copy
};

class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An option or an information request that libcurl refused.
class LibcurlRuntimeError : public RuntimeError {
 public:
  LibcurlRuntimeError(const std::string& message, int code) : RuntimeError(message), code_(code) {}
  int GetCode() const { return code_; }

 private:
  int code_;
};

}  // namespace async_http_client
