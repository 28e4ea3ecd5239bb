// The request log: one JSON object per line, appended and flushed per request.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace maker {

struct LogEntry {
  std::string method;
  std::string target;  // as received, query included
  std::string range;   // the Range header or ""
  int status = 0;
  uint64_t sent = 0;   // body bytes sent
  std::string result;  // ok, cut, dropped, client-closed
};

class RequestLog {
 public:
  ~RequestLog();
  bool Open(const std::filesystem::path& path, std::string* error);
  // Only these fields are ever written: later routes receive tokens in other headers.
  void Write(const LogEntry& entry);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace maker
