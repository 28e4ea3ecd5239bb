// The engine thread of a view: its requests run one after another over one libcurl handle (one
// connection kept), under the engine's network rules. Results go to a callback on that thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qx::wke {

// Limits every request keeps.
inline constexpr long kConnectSeconds = 15;
inline constexpr long kStallSeconds = 30;
inline constexpr long kMaxRedirects = 5;
inline constexpr size_t kMaxBytes = 8u << 20;

struct NetRequest {
  uint64_t id = 0;
  std::string url;  // http(s) or file: (a machine path)
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool httpsOnly = false;  // a sub-resource of an https page: no http, redirects included
  // A script's request: every address it reaches, redirects included, has this origin; empty: any.
  std::string origin;
  std::string cookieJar;  // host path of the cookie file; empty: cookies kept in memory only
};

struct NetResult {
  uint64_t id = 0;
  bool ok = false;  // transferred, and for http(s) a status of 2xx
  bool cancelled = false;
  bool refused = false;  // a rule of the engine stopped it; error says which
  long status = 0;
  std::string url;  // where it ended after redirects
  std::string contentType;
  std::string body;
  std::string error;  // why it failed, for the console
};

class Net {
 public:
  explicit Net(std::function<void(NetResult)> done);
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  void Start(NetRequest request);
  // Drops the queued requests and stops the running one if its id is below `below` (its result
  // comes back cancelled). Ids rise with each request, so the caller passes its next id.
  void CancelAll(uint64_t below);

 private:
  void Run();
  NetResult Perform(const NetRequest& request);
  // One transfer over curl_; libcurl follows redirects when `follow`, else `next` names the
  // address a 3xx answer points to.
  NetResult Exchange(const NetRequest& request, bool follow, std::string* next);
  NetResult ReadFile(const NetRequest& request);

  std::function<void(NetResult)> done_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<NetRequest> queue_;          // lock_
  bool quit_ = false;                     // lock_
  std::atomic<uint64_t> cancelBelow_{0};  // requests with a lower id stop
  void* curl_ = nullptr;                  // the worker's own
  std::string jar_;                       // the worker's: the cookie file curl_ reads and writes
  std::thread thread_;
};

// The machine path a file: URL names ("file:///C:/a/b.html" → "C:\a\b.html"); empty if none.
std::wstring FileUrlPath(const std::string& url);

}  // namespace qx::wke
