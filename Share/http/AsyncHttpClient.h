// The asynchronous HTTP(S) client: requests prepare a client's easy handle and hand it to a
// CurlMultiLoop, which drives every transfer on the thread that runs it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpClient.h"

namespace async_http_client {

class AsyncHttpClient;

namespace internal {
class HeaderList;
class Mime;
struct StreamPartState;
}  // namespace internal

// A finished transfer: the client and what it received (code 0: completed, whatever the status).
using CompletionCallback = std::function<void(std::shared_ptr<AsyncHttpClient> client, ResponseResult result)>;

class CurlMultiLoop {
 public:
  // Throws RuntimeError when libcurl gives no multi handle.
  CurlMultiLoop();
  // Removes every transfer from the multi handle before cleaning it up, then releases the clients.
  ~CurlMultiLoop();
  CurlMultiLoop(const CurlMultiLoop&) = delete;
  CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

  // From the Run thread or while no Run is going: the transfer joins the multi handle at once.
  // From another thread while Run waits: it is queued and Run adds it when it wakes.
  void Add(std::shared_ptr<AsyncHttpClient> client);
  // Drives the transfers until none is left, Stop is called or waiting fails; pending transfers
  // stay for the next Run.
  void Run();
  // From any thread; Run returns after its current step.
  void Stop();
  bool IsRunning() const { return running_; }

 private:
  void AddNow(std::shared_ptr<AsyncHttpClient> client);  // lock_ held
  bool TakeQueued();                                     // lock_ held; false when nothing is left
  void Finish(void* easy, int32_t code);

  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::map<void*, std::shared_ptr<AsyncHttpClient>> clients_;  // lock_
  std::vector<std::shared_ptr<AsyncHttpClient>> queued_;       // lock_
  std::thread::id runner_;                                     // lock_
  void* multi_ = nullptr;
};

class AsyncHttpClient : public CurlClient, public std::enable_shared_from_this<AsyncHttpClient> {
 public:
  // As the HttpClient constructors; the loop must outlive the client's transfer.
  AsyncHttpClient(CurlMultiLoop& loop, const std::string& url);
  AsyncHttpClient(CurlMultiLoop& loop, const std::string& url, long port);
  virtual ~AsyncHttpClient();

  void SetCompletionCallback(CompletionCallback completion) { completion_ = std::move(completion); }
  Response& GetResponse() { return *response_; }
  CurlMultiLoop& GetLoop() { return loop_; }

  // Each starts the client's one request and answers the client; a second request on the same
  // client throws RuntimeError. Throws std::bad_weak_ptr when no shared owner holds the client.
  AsyncHttpClient& Get(const QueryParams& query, const HeaderMap& headers, const ReceiveCallback& receive,
                       const ProgressCallback& progress);
  AsyncHttpClient& Get(const HeaderMap& headers, const ReceiveCallback& receive, const ProgressCallback& progress);
  AsyncHttpClient& Get(const ReceiveCallback& receive, const ProgressCallback& progress);
  AsyncHttpClient& Get(const HeaderMap& headers, const ReceiveCallback& receive);
  AsyncHttpClient& Get(const ReceiveCallback& receive);
  AsyncHttpClient& Get(const QueryParams& query, const HeaderMap& headers, const ProgressCallback& progress);
  AsyncHttpClient& Get(const HeaderMap& headers, const ProgressCallback& progress);
  AsyncHttpClient& Get(const ProgressCallback& progress);
  AsyncHttpClient& Get(const QueryParams& query);
  AsyncHttpClient& Get(const HeaderMap& headers);
  AsyncHttpClient& Get();

  // The body is copied into the client, which libcurl reads during the transfer.
  AsyncHttpClient& Post(const HeaderMap& headers, const char* data, size_t length, const std::string& contentType,
                        const ReceiveCallback& receive, const ProgressCallback& progress);
  AsyncHttpClient& Post(const HeaderMap& headers, const char* data, size_t length, const std::string& contentType,
                        const ProgressCallback& progress);
  AsyncHttpClient& Post(const HeaderMap& headers, const char* data, size_t length, const std::string& contentType,
                        const ReceiveCallback& receive);
  AsyncHttpClient& Post(const HeaderMap& headers, const char* data, size_t length, const std::string& contentType);
  AsyncHttpClient& Post(const char* data, size_t length, const std::string& contentType);
  AsyncHttpClient& Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                        const ReceiveCallback& receive, const ProgressCallback& progress);
  AsyncHttpClient& Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                        const ProgressCallback& progress);
  AsyncHttpClient& Post(const HeaderMap& headers, const std::string& body, const std::string& contentType,
                        const ReceiveCallback& receive);
  AsyncHttpClient& Post(const HeaderMap& headers, const std::string& body, const std::string& contentType);
  AsyncHttpClient& Post(const std::string& body, const std::string& contentType, const ReceiveCallback& receive,
                        const ProgressCallback& progress);
  AsyncHttpClient& Post(const std::string& body, const std::string& contentType, const ProgressCallback& progress);
  AsyncHttpClient& Post(const std::string& body, const std::string& contentType, const ReceiveCallback& receive);
  AsyncHttpClient& Post(const std::string& body, const std::string& contentType);
  AsyncHttpClient& Post(const HeaderMap& headers);
  AsyncHttpClient& Post();

  AsyncHttpClient& PostForm(const HeaderMap& headers, const QueryParams& fields, const ProgressCallback& progress);
  AsyncHttpClient& PostForm(const HeaderMap& headers, const QueryParams& fields);
  AsyncHttpClient& PostForm(const QueryParams& fields, const ReceiveCallback& receive);
  AsyncHttpClient& PostForm(const QueryParams& fields);
  AsyncHttpClient& PostForm(const HeaderMap& headers, const std::vector<FormPart>& parts,
                            const std::vector<FormStreamPart>& streamParts, const ReceiveCallback& receive,
                            const ProgressCallback& progress);
  AsyncHttpClient& PostForm(const HeaderMap& headers, const std::vector<FormPart>& parts,
                            const ProgressCallback& progress);
  AsyncHttpClient& PostForm(const std::vector<FormPart>& parts, const std::vector<FormStreamPart>& streamParts,
                            const ProgressCallback& progress);
  AsyncHttpClient& PostForm(const std::vector<FormPart>& parts, const ProgressCallback& progress);

  // Called by the loop on its thread when the transfer has ended.
  void OnTransferDone(int32_t code);
  void* GetEasyHandle() const;

 private:
  // Takes the callbacks, replaces the header list (with "Expect:" last when asked) and sets
  // the url, headers and receivers.
  void Begin(const std::string& url, const HeaderMap& headers, bool noExpect, const ReceiveCallback& receive,
             const ProgressCallback& progress);
  AsyncHttpClient& Hand();

  std::unique_ptr<internal::Mime> mime_;
  std::string body_;
  std::unique_ptr<Response> response_;
  std::string headerText_;
  std::unique_ptr<internal::HeaderList> headerList_;
  std::vector<internal::StreamPartState> streamParts_;
  ReceiveCallback receive_;
  ProgressCallback progress_;
  CompletionCallback completion_;
  CurlMultiLoop& loop_;
  bool started_ = false;
};

}  // namespace async_http_client
