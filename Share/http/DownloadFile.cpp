#include "http/DownloadFile.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "FileUtility.h"
#include "MD5.h"
#include "StringConvert.h"
#include "WinHelper.h"
#include "http/CurlHandle.h"
#include "http/HttpClient.h"

namespace {

constexpr int32_t kMissing = -2;
constexpr int32_t kWriteFailed = -3;
constexpr int32_t kCancelled = -99;
constexpr int32_t kNoResponse = -1;

// The target as it grows: blocks are gathered and written kBlock at a time (each write through
// the layer also takes the drive's space), closed with the object.
class Target {
 public:
  // Truncates: a file of another size is replaced, so the digest describes the whole file.
  explicit Target(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Target() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  bool Add(const char* data, size_t length) {
    if (pending_.size() + length > kBlock && !Flush()) return false;
    if (length >= kBlock) return Write(data, length);
    pending_.append(data, length);
    return true;
  }
  // Writes what was gathered; false when the file takes less than all of it.
  bool Flush() {
    bool ok = Write(pending_.data(), pending_.size());
    pending_.clear();
    return ok;
  }

 private:
  static constexpr size_t kBlock = 64 << 10;

  bool Write(const char* data, size_t length) {
    while (length > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, 1u << 30)), done = 0;
      if (!WriteFile(file_, data, chunk, &done, nullptr) || done != chunk) return false;
      data += chunk;
      length -= chunk;
    }
    return true;
  }

  HANDLE file_;
  std::string pending_;
};

// The digest of the received bytes, taken on a thread of its own: on the transfer's thread MD5
// held a local download to its own speed. At most kBacklog blocks wait; beyond that the transfer
// waits for the digest.
class BackgroundDigest {
 public:
  BackgroundDigest() {
    MD5Init(&md5_);
    thread_ = std::thread([this] { Run(); });
  }
  ~BackgroundDigest() { Close(); }
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  void Add(const char* data, size_t length) {
    block_.append(data, length);
    if (block_.size() >= kBlock) Hand();
  }
  // The digest of every byte added, in capitals.
  std::wstring Finish() {
    Close();
    unsigned char sum[16];
    MD5Final(sum, &md5_);
    char hex[33];
    MD5DigestToHex(sum, hex, sizeof hex, 0);
    return Utf8ToUnicodeStr(hex);
  }

 private:
  static constexpr size_t kBlock = 64 << 10;
  static constexpr size_t kBacklog = 64;

  void Hand() {
    std::unique_lock<std::mutex> lock(lock_);
    room_.wait(lock, [this] { return blocks_.size() < kBacklog; });
    blocks_.push_back(std::move(block_));
    ready_.notify_one();
    // The blocks go round: fresh memory for each would cost more in page faults than the digest.
    if (spare_.empty()) {
      block_ = std::string();
      block_.reserve(2 * kBlock);  // a block ends past kBlock: no growing on the way
      return;
    }
    block_ = std::move(spare_.back());
    spare_.pop_back();
  }
  void Close() {
    if (!thread_.joinable()) return;
    if (!block_.empty()) Hand();
    {
      std::lock_guard<std::mutex> lock(lock_);
      closed_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  void Run() {
    for (;;) {
      std::string block;
      {
        std::unique_lock<std::mutex> lock(lock_);
        ready_.wait(lock, [this] { return !blocks_.empty() || closed_; });
        if (blocks_.empty()) return;
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
      room_.notify_one();
      MD5Update(&md5_, reinterpret_cast<const unsigned char*>(block.data()), static_cast<unsigned int>(block.size()));
      block.clear();
      std::lock_guard<std::mutex> lock(lock_);
      spare_.push_back(std::move(block));
    }
  }

  MD5Context md5_;     // the digest thread's until Close
  std::string block_;  // the transfer thread's
  std::mutex lock_;
  std::condition_variable ready_, room_;  // lock_
  std::deque<std::string> blocks_;        // lock_
  std::vector<std::string> spare_;        // lock_: digested blocks, kept for reuse
  bool closed_ = false;                   // lock_
  std::thread thread_;
};

int OnCancelCheck(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

// The blocking client that also reads the cancel flag in libcurl's progress reports, which come
// about once a second while nothing arrives: a stalled server is left within about a second.
class CancellableClient : public async_http_client::HttpClient {
 public:
  CancellableClient(const std::string& url, const std::atomic<bool>* cancelled) : HttpClient(url) {
    handle_->SetOpt(CURLOPT_NOPROGRESS, false);
    handle_->SetOpt(CURLOPT_XFERINFOFUNCTION, &OnCancelCheck);
    handle_->SetOpt(CURLOPT_XFERINFODATA, const_cast<void*>(static_cast<const void*>(cancelled)));
  }
};

// Whole percent of the expected size: none while the size is unknown, never above 100.
void Report(const DownloadFileTask::ProgressCallback& progress, uint64_t received, uint64_t expected) {
  if (!progress || expected == 0) return;
  double percent = static_cast<double>(received) / static_cast<double>(expected) * 100.0;
  progress(static_cast<int32_t>(std::min(percent, 100.0)));
}

int32_t Fail(std::wstring* error, const wchar_t* text, int32_t code) {
  *error = text;
  return code;
}

}  // namespace

void DownloadFileTask::Reset() {
  folder_.clear();
  name_.clear();
  cancelled_ = false;
  progress_ = nullptr;
}

void DownloadFileTask::SetSaveDir(const std::wstring& folder) {
  folder_ = folder;
  if (!folder_.empty() && folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
}

int32_t DownloadFileByHttp(DownloadFileTask& task, std::wstring& digest) {
  if (task.url_.empty()) return Fail(&task.error_, L"未设置下载链接", kMissing);
  if (task.folder_.empty()) return Fail(&task.error_, L"未设置保存路径", kMissing);
  if (task.name_.empty()) return Fail(&task.error_, L"未设置保存文件名", kMissing);
  MakeDirs(task.folder_.c_str());
  const std::wstring path = task.folder_ + task.name_;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && Utility::GetFirstMatchSize(path) == task.size_) {
    if (!digest.empty()) {
      if (task.progress_) task.progress_(100);
      return 0;
    }
    DeleteFileW(path.c_str());
  }
  CancellableClient client(StrW2Utf8(task.url_), &task.cancelled_);
  uint64_t received = 0;
  bool writeFailed = false;
  BackgroundDigest md5;
  Target target(path);
  auto receive = [&](const char* data, size_t length) {
    if (!target.IsOpen() || !target.Add(data, length)) {
      writeFailed = true;
      return false;
    }
    received += length;
    md5.Add(data, length);
    Report(task.progress_, received, task.size_);
    return !task.cancelled_;
  };
  auto result = client.Get(receive);
  if (!writeFailed && target.IsOpen() && !target.Flush()) writeFailed = true;
  if (task.cancelled_) return Fail(&task.error_, L"用户取消", kCancelled);
  if (writeFailed || !target.IsOpen()) return Fail(&task.error_, L"写入文件失败", kWriteFailed);
  if (result.code != 0) return Fail(&task.error_, L"网络异常", result.code);
  if (!result) return Fail(&task.error_, L"HTTP响应无效", kNoResponse);
  if (result->status != 200) return Fail(&task.error_, L"网页访问失败", result->status);
  digest = md5.Finish();
  if (task.progress_) task.progress_(100);
  return 0;
}
