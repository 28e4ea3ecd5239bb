// A resumable file download over the request classes, and a queue that runs each queued file on a
// thread of its own with retries.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CriticalSection.h"
#include "CurlHttp/CurlHttpBase.h"

class CCurlHttpFile;

class CCurlHttpFileInterface {
 public:
  // 0 lets the transfer go on; anything else stops it.
  virtual int onFileProgress(CCurlHttpFile* file, int64_t downloaded, int64_t total) = 0;

 protected:
  ~CCurlHttpFileInterface() = default;
};

class CCurlHttpFile : public CCurlHttpBase {
 public:
  CCurlHttpFile();
  CCurlHttpFile(const std::wstring& localPath, const std::string& url, const std::string& caFile, int connectTimeoutMs,
                int totalTimeoutMs, bool verbose);
  // Cancels a running transfer and waits until its request has ended.
  ~CCurlHttpFile() override;

  void initMembers() override;
  bool perform() override;
  bool curSetOptPre() override;
  bool onPerformEnd(int code) override;
  void reset() override;
  // To the local file when one is open (nothing kept in memory), else to the response.
  size_t onWrite(void* data, size_t size, size_t count) override;
  // Opens the local file: appending in resume mode, emptied otherwise; throws its error text.
  virtual bool localFileInit();
  virtual bool localResumeInit();
  virtual int onProgress(int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

  void setLocalPath(const std::wstring& path) { localPath_ = path; }
  const std::wstring& getLocalPath() const { return localPath_; }
  // The name the server or the url gives, in `folder` (made when missing).
  bool setLocalPathFromHeader(const std::string& url, const std::wstring& folder);

  // One plain name from the Content-Disposition header, else from the url's last component; no
  // folder parts, drive letters, control characters, dot names or query.
  static bool getFileNameFromHeader(const std::string& url, curl_slist* headers, std::wstring& name,
                                    const std::string& caFile = "");
  static std::wstring buildLocalPathFromHeader(const std::string& url, curl_slist* headers, const std::wstring& folder,
                                               const std::string& caFile = "");
  // The length of a 2xx reply to the url; 0 otherwise or without a length.
  static int64_t getRemoteFileSize(const std::string& url, curl_slist* headers, const std::string& caFile = "");

  void setResume(bool on) { resume_ = on; }
  bool isResume() const { return resume_; }
  // A paused transfer wakes to be cancelled at its next report.
  void setCancel(bool on);
  bool isCancel() const { return cancel_; }
  // Each posts a request that the transfer thread applies at its next block (it waits there until
  // resumed or cancelled); true when taken.
  bool pause();
  bool resume();
  int64_t getDownloaded() const { return downloaded_; }
  // The remote size of the last request's probe; 0 when it failed.
  int64_t getTotal() const { return total_; }
  bool downloadChkFinish();
  void setCallback(CCurlHttpFileInterface* callback) { callback_ = callback; }
  void setUserData(void* data) { userData_ = data; }
  void* getUserData() const { return userData_; }

 private:
  void WaitWhilePaused();

  std::atomic<int64_t> downloaded_{0};
  int64_t total_ = 0;
  std::atomic<bool> cancel_{false};
  int64_t resumeOffset_ = 0;
  std::wstring localPath_;
  std::shared_ptr<FILE> localFile_;
  bool complete_ = false;
  bool resume_ = false;
  std::atomic<bool> paused_{false};
  std::mutex pauseLock_;
  std::condition_variable pauseWake_;  // pauseLock_
  int pauseRequest_ = 0;               // pauseLock_: 1 pause, 2 resume, 0 none
  CCurlHttpFileInterface* callback_ = nullptr;
  void* userData_ = nullptr;
};

// A thread that runs one task and keeps its result.
template <typename R>
class threadtask {
 public:
  threadtask() = default;
  explicit threadtask(std::function<R()> task) { setTask(std::move(task)); }
  ~threadtask() { stop(); }
  threadtask(threadtask&& other) noexcept { *this = std::move(other); }
  threadtask& operator=(threadtask&& other) noexcept {
    task_ = std::move(other.task_);
    result_ = std::move(other.result_);
    thread_ = std::move(other.thread_);
    stopFlag_ = other.stopFlag_;
    atomicStop_ = other.atomicStop_;
    threadId_ = other.threadId_;
    other.threadId_ = 0;
    return *this;
  }

  void setTask(std::function<R()> task) {
    Reset(false);
    task_ = std::packaged_task<R()>(std::move(task));
    result_ = task_.get_future();
  }
  void setStopFlag(bool* flag) { stopFlag_ = flag; }
  void setStopFlag(std::atomic<bool>* flag) { atomicStop_ = flag; }
  // True when it runs already or was started; false without a task or a thread.
  bool start() {
    if (isRunning(0)) return true;
    if (!task_.valid()) return false;
    Raise(false);
    try {
      thread_ = std::thread(std::move(task_));
    } catch (const std::exception&) {
      return false;
    }
    threadId_ = std::hash<std::thread::id>()(thread_.get_id());
    return true;
  }
  // True while the result is awaited after waiting `waitMs`.
  bool isRunning(int waitMs = 0) const {
    return threadId_ && result_.valid() &&
           result_.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready;
  }
  void stop() { Reset(true); }
  // A thread cannot join itself: it is told so and nothing is joined.
  void join() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      MessageBoxW(nullptr, L"thread id is same", L"err", MB_SYSTEMMODAL);
      return;
    }
    thread_.join();
  }
  uint64_t getThreadId() const { return threadId_; }

 private:
  void Raise(bool on) {
    if (stopFlag_) *stopFlag_ = on;
    if (atomicStop_) *atomicStop_ = on;
  }
  void Reset(bool raise) {
    if (raise) Raise(true);
    join();
    result_ = std::future<R>();
    stopFlag_ = nullptr;
    atomicStop_ = nullptr;
    threadId_ = 0;
  }

  std::packaged_task<R()> task_;
  std::future<R> result_;
  std::thread thread_;
  bool* stopFlag_ = nullptr;
  std::atomic<bool>* atomicStop_ = nullptr;
  uint64_t threadId_ = 0;
};

class CCurlHttpFileMgr;

class CCurlHttpFileMgrInterface {
 public:
  virtual ~CCurlHttpFileMgrInterface() = default;
  // Non-zero stops that file's transfer.
  virtual int onMgrProgress(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, int64_t downloaded, int64_t total) = 0;
  virtual void onMgrFinish(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, bool success) = 0;
};

class CCurlHttpFileMgrInterface2 : public CCurlHttpFileMgrInterface {
 public:
  // True stops the retries of that file.
  virtual bool onMgrRetry(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, uint64_t attempt) = 0;
};

class CCurlHttpFileMgr : public CCurlHttpFileInterface {
 public:
  CCurlHttpFileMgr();
  // Stops the queue, cancels and joins every file, then drops them.
  virtual ~CCurlHttpFileMgr();
  CCurlHttpFileMgr(const CCurlHttpFileMgr&) = delete;
  CCurlHttpFileMgr& operator=(const CCurlHttpFileMgr&) = delete;

  int onFileProgress(CCurlHttpFile* file, int64_t downloaded, int64_t total) override;

  void setOwner(CCurlHttpFileMgrInterface* owner) { owner_ = owner; }
  void setRetryCount(uint64_t count) { retryCount_ = count; }
  uint64_t getRetryCount() const { return retryCount_; }
  void setConnectTimeout(int ms) { connectTimeout_ = ms; }
  int getConnectTimeout() const { return connectTimeout_; }
  void setTotalTimeout(int ms) { totalTimeout_ = ms; }
  int getTotalTimeout() const { return totalTimeout_; }

  bool start();
  // The queued file, borrowed: the manager owns it and may hand it out again once it is idle.
  CCurlHttpFile* addDownload(const std::string& url, const std::wstring& localPath, void* userData);
  // Null when the name or the folder cannot be made.
  CCurlHttpFile* addDownloadToDir(const std::string& url, const std::wstring& folder, void* userData);
  CCurlHttpFile* addDownloadToDirWithHeader(const std::string& url, const std::wstring& folder,
                                            const std::wstring& header, void* userData);
  size_t getWaitingCount();
  size_t getRunningCount();
  void clearInRequestFlags();

 private:
  std::shared_ptr<CCurlHttpFile> addTask(const std::string& url);
  CCurlHttpFile* Queue(std::shared_ptr<CCurlHttpFile> file);
  bool queueLoop();
  bool runFile(std::shared_ptr<CCurlHttpFile> file);

  std::list<std::shared_ptr<CCurlHttpFile>> waiting_;  // waitingLock_
  CCriticalSection waitingLock_;
  std::list<std::shared_ptr<CCurlHttpFile>> running_;  // runningLock_
  CCriticalSection runningLock_;
  CCurlHttpFileMgrInterface* owner_ = nullptr;
  threadtask<bool> queueThread_;
  std::atomic<bool> stop_{false};
  std::list<threadtask<bool>> fileThreads_;  // threadsLock_
  CCriticalSection threadsLock_;
  CCriticalSection callbackLock_;
  uint64_t retryCount_ = 0;
  int connectTimeout_ = 0;
  int totalTimeout_ = 0;
};
