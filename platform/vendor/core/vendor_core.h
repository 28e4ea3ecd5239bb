// The download core that every vendor module links: one task per file, each on its own thread over
// libcurl, growing NAME.xltd beside the target and renaming it when complete. Calls count in the
// machine's call rules and are recorded in out/vendor.jsonl.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace qx::vendor {

// The values the engines report; their callers compare them as numbers.
enum class State : int32_t {
  kNew = 0,
  kStopped = 1,
  kFailed = 2,
  kDownloading = 3,
  kFinished = 4,
  kStarting = 5,
  kStopping = 6,
};

// Process-wide transfer settings, read when a transfer starts.
void SetSpeedLimit(uint32_t kibPerSecond);  // 0: none
void SetUserAgent(const std::string& agent);

// The code that a call rule gives this exported call, counting the call.
std::optional<uint32_t> Fault(const char* call);
// One line {"module", "call", "result"} in out/vendor.jsonl.
void Record(const char* module, const char* call, const nlohmann::ordered_json& result);

// A plain file name: no separators, drive colon or control characters, not "." or "..", no
// trailing dot or blank.
bool IsPlainName(const std::wstring& name);

// The size a HEAD request reports; nullopt when the request fails or gives no length.
std::optional<int64_t> RemoteSize(const std::string& url);

class Task {
 public:
  // Null unless the URL is http(s), the folder a full Windows path and the name plain.
  static std::unique_ptr<Task> Create(const std::string& url, const std::wstring& folder, const std::wstring& name);
  // Stops the transfer and waits for its thread.
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Starts (or restarts) the transfer; false while one runs.
  bool Start();
  // Asks a running transfer to stop; it ends within a second. A new task is stopped at once.
  // False when none runs.
  bool Stop();
  // Waits for a stopping transfer's thread (it ends within a second), so Start can follow.
  void Settle();
  // One "Name: value" line sent with every later request of the task; empty sends none.
  void SetHeader(const std::string& line);
  State state() const { return state_.load(); }
  int64_t done() const { return done_.load(); }
  int64_t total() const { return total_.load(); }
  int curlCode() const { return curlCode_.load(); }

 private:
  Task(std::string url, std::wstring folder, std::wstring name);
  void Run();
  // The libcurl result of one pass from `offset`; sets restart_ when the file must start again.
  int Pass(void* file, int64_t offset);
  void Join();

  const std::string url_;
  std::wstring folder_;  // without trailing separators
  const std::wstring name_;
  std::atomic<State> state_{State::kNew};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> done_{0}, total_{0};
  std::atomic<int> curlCode_{0};
  std::mutex threadLock_;
  std::thread thread_;  // threadLock_
  mutable std::mutex headerLock_;
  std::string header_;  // headerLock_

  friend struct Transfer;
};

}  // namespace qx::vendor
