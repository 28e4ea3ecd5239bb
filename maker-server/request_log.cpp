#include "request_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

namespace maker {
namespace {

std::string UtcNow() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

}  // namespace

RequestLog::~RequestLog() {
  if (file_) std::fclose(file_);
}

bool RequestLog::Open(const std::filesystem::path& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "ae");
  if (!file_) *error = "cannot open the request log " + path.string() + ": " + std::strerror(errno);
  return file_ != nullptr;
}

void RequestLog::Write(const LogEntry& entry) {
  nlohmann::ordered_json line = {{"time", UtcNow()},      {"method", entry.method}, {"target", entry.target},
                                 {"range", entry.range},  {"status", entry.status}, {"sent", entry.sent},
                                 {"result", entry.result}};
  // Targets are raw bytes from the wire: never let a bad byte stop the log.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace maker
