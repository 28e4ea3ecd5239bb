#include "ToolDownload.h"

#include <softpub.h>
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>

#include "FileUtility.h"
#include "ToolList.h"
#include "WinHelper.h"
#include "http/HttpClient.h"

namespace {

const long kConnectTimeoutMs = 3000;
const uint64_t kProgressMs = 100;
const uint64_t kSpeedMs = 1000;

// Two tools with one address share the file: the second waits and then finds it whole.
std::shared_ptr<std::mutex> PathLock(const std::wstring& path) {
  static std::mutex mapLock;
  static std::map<std::wstring, std::weak_ptr<std::mutex>> locks;  // mapLock
  std::lock_guard<std::mutex> guard(mapLock);
  std::shared_ptr<std::mutex> lock = locks[path].lock();
  if (!lock) locks[path] = lock = std::make_shared<std::mutex>();
  return lock;
}

// The size a 200 reply announces, read from its head: the transfer ends at the first data.
uint64_t ProbeSize(const std::string& url, const async_http_client::HeaderMap& headers) {
  async_http_client::HttpClient client(url);
  client.SetConnectTimeout(kConnectTimeoutMs);
  auto reply = client.Get(headers, [](const char*, size_t) { return false; });
  if (!reply || reply->status != 200 || !reply->HasHeader("Content-Length")) return 0;
  return reply->GetHeaderValueU64("Content-Length");
}

class PartFile {
 public:
  explicit PartFile(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~PartFile() { Close(); }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  bool Write(const char* data, size_t length) {
    DWORD done = 0;
    return WriteFile(file_, data, static_cast<DWORD>(length), &done, nullptr) && done == length;
  }
  void Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE file_;
};

struct Transfer {
  uint64_t announced = 0;
  uint64_t received = 0;
  uint64_t bytesThisSecond = 0;
  int32_t speed = 0;
  uint64_t lastProgress = 0;
  uint64_t lastSpeed = 0;
  bool writeFailed = false;
};

int32_t Percent(const Transfer& t) {
  if (t.announced == 0) return 0;
  return static_cast<int32_t>(static_cast<double>(t.received) / static_cast<double>(t.announced) * 100.0);
}

bool OnBlock(Transfer& t, PartFile& file, const ToolProgressCallback& progress, const char* data, size_t length) {
  t.received += length;
  t.bytesThisSecond += length;
  // The rest of a body that cannot be written is of no use: the transfer ends.
  if (!file.Write(data, length)) return t.writeFailed = true, false;
  uint64_t now = GetTickCount64();
  bool goOn = true;
  if (now - t.lastProgress >= kProgressMs) {
    t.lastProgress = now;
    goOn = !progress || progress(Percent(t), t.speed);
  }
  if (now - t.lastSpeed >= kSpeedMs) {
    t.lastSpeed = now;
    t.speed = static_cast<int32_t>(t.bytesThisSecond);
    t.bytesThisSecond = 0;
  }
  return goOn;
}

// True when the whole announced body of a 200 reply is in `part`.
bool Fetch(const std::string& url, const async_http_client::HeaderMap& headers, uint64_t announced,
           const std::wstring& part, const ToolProgressCallback& progress) {
  PartFile file(part);
  if (!file.IsOpen()) return false;
  Transfer t;
  t.announced = announced;
  t.lastProgress = t.lastSpeed = GetTickCount64();
  async_http_client::HttpClient client(url);
  client.SetConnectTimeout(kConnectTimeoutMs);
  auto reply =
      client.Get(headers, [&](const char* data, size_t length) { return OnBlock(t, file, progress, data, length); });
  file.Close();
  return reply && reply.code == 0 && reply->status == 200 && !t.writeFailed && t.received == announced;
}

}  // namespace

std::wstring DownloadToolFile(const std::wstring& folder, const std::wstring& name, const std::string& url,
                              const ToolProgressCallback& progress) {
  if (!Utility::IsDirectoryNoRedirect(folder)) MakeDirs(folder.c_str());
  const std::wstring path = Utility::PathJoin(folder, name);
  std::shared_ptr<std::mutex> lock = PathLock(path);
  std::lock_guard<std::mutex> guard(*lock);
  try {
    async_http_client::HeaderMap headers = ToolRequestHeaders();
    uint64_t announced = ProbeSize(url, headers);
    int64_t local = Utility::FileExistsNoRedirect(path) ? Utility::GetFileSize(path) : 0;
    if (announced == 0 || static_cast<uint64_t>(local) == announced) return path;
    const std::wstring part = path + L".part";
    if (Fetch(url, headers, announced, part, progress) &&
        MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return path;
    }
    DeleteFileW(part.c_str());
    // A file of another size than the server's is not the tool: it must not be taken for one.
    DeleteFileW(path.c_str());
  } catch (const std::exception&) {
    // An address the client refuses: nothing to fetch.
  }
  return path;
}

LONG VerifyToolSignature(const std::wstring& path) {
  WINTRUST_FILE_INFO file = {sizeof file, path.c_str(), nullptr, nullptr};
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(nullptr, &action, &data);
}
