// What the download pipeline's stages share: one run's working set, the data sinks' captures and
// the transfer of a file's remaining bytes.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "OnlineRenewBootEntry.h"
#include "OnlineRenewDownloadHandler.h"
#include "http/HttpClient.h"

constexpr uint64_t kOneGiB = 1073741824ull;

// The inputs a run takes on the UI thread when it starts, the folders formed from them, and what
// the stages share while it runs.
struct OnlineRenewDownloadHandler::Run {
  std::shared_ptr<task_scheduler::Context> context;
  ResourceMap resources;
  SelectedSystemImageInfo system;
  std::wstring work;  // W
  std::wstring pe;    // P
  std::wstring peStage, mainDir, configDir, driverDir, guidDir, upgradesDir, peGuidDir, wifiDir;
  std::pair<uint64_t, uint64_t> counter;  // number of resources, current one (from 1)
  std::shared_ptr<std::atomic<bool>> peReady = std::make_shared<std::atomic<bool>>(false);
  std::shared_future<int> preparation;  // valid once the preparation was launched

  // The folders of the working set below W and P.
  void FormFolders();
};

// A file opened for appending raw bytes (created when missing).
class AppendFile {
 public:
  explicit AppendFile(const std::wstring& path);
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  // False, the last error kept, when the file took less than all of it; later writes fail too.
  bool Write(const char* data, size_t size);
  bool Good() const { return IsOpen() && good_; }
  void Close();

 private:
  HANDLE file_;
  bool good_ = true;
};

struct OnlineRenewDownloadHandler::ResourceWrite {
  ResourceFileInfo file;
  uint64_t& received;
  AppendFile& stream;
  std::wstring folder;
  std::wstring target;
  const Run& run;
  bool spaceReported = false;  // the low-space page is already shown
};

struct OnlineRenewDownloadHandler::ImageWrite {
  uint64_t& received;
  uint64_t& logged;
  AppendFile& stream;
  const Run& run;
};

// One GET into `sink`, from `offset` on. Only the body asked for reaches it (200 from the start,
// 206 from an offset): any other answer writes nothing and fails the transfer. No byte for the
// service's stall_seconds fails it like a cut; `stopped` is asked while it runs. libcurl's code.
int32_t GetFileBody(async_http_client::HttpClient& client, uint64_t offset,
                    const std::function<bool(const char*, size_t)>& sink, const std::function<bool()>& stopped);
// 32 hex digits without regard to case; false when the digest cannot be computed (or a stop).
bool FileMd5Equals(const std::wstring& path, const std::string& md5, const std::function<bool()>& stopped,
                   bool* computed);
// The seconds since 1970.
int64_t NowSeconds();
