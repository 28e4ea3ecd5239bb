#include "vendor_core.h"

#include <windows.h>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstring>
#include <vector>

#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/trust.h"
#include "qx/utf8.h"

namespace qx::vendor {
namespace {

std::mutex settingsLock;
uint32_t speedLimit = 0;  // settingsLock
std::string userAgent;    // settingsLock

// Small enough that a block is still in the processor's cache when it is written out: a buffer of
// 1 MiB halved the speed of a large download.
constexpr size_t kBuffer = 32 << 10;
const wchar_t kTempSuffix[] = L".xltd";
const wchar_t kTotalSuffix[] = L".xltd.cfg";

// The machine's roots join the system's (libcurl's store looks those up in their folder).
CURLcode AddMachineRoots(CURL*, void* sslctx, void*) {
  qx::trust::AddToStore(qx::machine::Root(), SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx)));
  return CURLE_OK;
}

void SetCommon(CURL* curl, const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system's roots come from their hashed folder, read when a chain asks for one: the whole
  // bundle cost every transfer about 80 ms before its first byte.
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddMachineRoots);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  std::lock_guard<std::mutex> lock(settingsLock);
  if (!userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_off_t limit = static_cast<curl_off_t>(speedLimit) * 1024;
  curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, limit);
}

// The total after "/" in "Content-Range: bytes A-B/TOTAL"; -1 when there is none.
int64_t RangeTotal(const char* line, size_t n) {
  std::string text(line, n);
  const char kName[] = "content-range:";
  if (text.size() < sizeof kName || strncasecmp(text.c_str(), kName, sizeof kName - 1) != 0) return -1;
  size_t slash = text.find('/');
  if (slash == std::string::npos) return -1;
  return std::strtoll(text.c_str() + slash + 1, nullptr, 10);
}

bool Write(HANDLE file, const char* data, size_t n) {
  DWORD written = 0;
  return WriteFile(file, data, static_cast<DWORD>(n), &written, nullptr) && written == n;
}

// The total recorded beside the temp file by an earlier pass; -1 when none.
int64_t ReadTotal(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  char text[32] = {};
  DWORD n = 0;
  BOOL ok = ReadFile(h, text, sizeof text - 1, &n, nullptr);
  CloseHandle(h);
  return ok && n ? std::strtoll(text, nullptr, 10) : -1;
}

void WriteTotal(const std::wstring& path, int64_t total) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::string text = std::to_string(total);
  Write(h, text.data(), text.size());
  CloseHandle(h);
}

void MakeFolders(const std::wstring& folder) {
  for (size_t at = folder.find(L'\\', 3);; at = folder.find(L'\\', at + 1)) {
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    if (at == std::wstring::npos) return;
  }
}

bool IsFullPath(const std::wstring& folder) {
  return folder.size() >= 3 && iswalpha(folder[0]) && folder[1] == L':' && folder[2] == L'\\';
}

}  // namespace

// One pass of a task's transfer: the buffered writes and what the reply said of the total.
struct Transfer {
  Task* task;
  HANDLE file;
  int64_t offset;
  int64_t recorded;  // the total of an earlier pass, -1 when none
  std::wstring totalPath;
  std::vector<char> buffer;
  bool writeFailed = false, restart = false, totalKept = false;

  // The total a later resume checks its reply against, written once per pass.
  void KeepTotal(int64_t total) {
    if (totalKept) return;
    WriteTotal(totalPath, total);
    totalKept = true;
  }

  bool Flush() {
    if (buffer.empty()) return true;
    writeFailed = !Write(file, buffer.data(), buffer.size());
    buffer.clear();
    return !writeFailed;
  }

  static size_t OnHeader(char* line, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    int64_t total = RangeTotal(line, size * count);
    if (total < 0) return size * count;
    // Another file behind the same URL: the bytes so far belong to it, so start again.
    if (t->recorded >= 0 && total != t->recorded) {
      t->restart = true;
      return 0;
    }
    t->task->total_ = total;
    if (t->recorded < 0) t->KeepTotal(total);
    return size * count;
  }

  static size_t OnData(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (t->task->stop_) return 0;
    if (t->buffer.size() + n > kBuffer && !t->Flush()) return 0;
    t->buffer.insert(t->buffer.end(), data, data + n);
    t->task->done_ += static_cast<int64_t>(n);
    return n;
  }

  // Reads the stop request while the server sends nothing, so a stall still stops in a second.
  static int OnProgress(void* self, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    if (total > 0 && t->task->total_ == 0) t->task->total_ = t->offset + total;
    // A whole file from the start names no Content-Range: its length is what a resume must find.
    if (total > 0 && t->offset == 0) t->KeepTotal(total);
    return t->task->stop_ ? 1 : 0;
  }
};

void SetSpeedLimit(uint32_t kibPerSecond) {
  std::lock_guard<std::mutex> lock(settingsLock);
  speedLimit = kibPerSecond;
}

void SetUserAgent(const std::string& agent) {
  std::lock_guard<std::mutex> lock(settingsLock);
  userAgent = agent;
}

std::optional<uint32_t> Fault(const char* call) { return qx::faults::Hit(call); }

void Record(const char* module, const char* call, const nlohmann::ordered_json& result) {
  qx::machine::RecordOut("vendor.jsonl", {{"module", module}, {"call", call}, {"result", result}});
}

bool IsPlainName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.back() == L'.' || name.back() == L' ') return false;
  for (wchar_t c : name)
    if (c < 0x20 || c == L'\\' || c == L'/' || c == L':') return false;
  return true;
}

std::optional<int64_t> RemoteSize(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::nullopt;
  SetCommon(curl, url);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_off_t length = -1;
  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_cleanup(curl);
  if (length < 0) return std::nullopt;
  return length;
}

std::unique_ptr<Task> Task::Create(const std::string& url, const std::wstring& folder, const std::wstring& name) {
  const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  if (!web || !IsFullPath(folder) || !IsPlainName(name)) return nullptr;
  return std::unique_ptr<Task>(new Task(url, folder, name));
}

Task::Task(std::string url, std::wstring folder, std::wstring name)
    : url_(std::move(url)), folder_(std::move(folder)), name_(std::move(name)) {
  while (folder_.size() > 3 && folder_.back() == L'\\') folder_.pop_back();
}

Task::~Task() {
  stop_ = true;
  Join();
}

void Task::Join() {
  std::lock_guard<std::mutex> lock(threadLock_);
  if (thread_.joinable()) thread_.join();
}

bool Task::Start() {
  State s = state_.load();
  if (s == State::kStarting || s == State::kDownloading || s == State::kStopping) return false;
  Join();
  stop_ = false;
  state_ = State::kStarting;
  std::lock_guard<std::mutex> lock(threadLock_);
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool Task::Stop() {
  State s = state_.load();
  // A task never started is stopped at once, so a teardown does not wait on it.
  if (s == State::kNew) return state_.compare_exchange_strong(s, State::kStopped);
  if (s != State::kStarting && s != State::kDownloading) return false;
  stop_ = true;
  state_ = State::kStopping;
  return true;
}

void Task::Settle() {
  if (state_ == State::kStopping) Join();
}

void Task::SetHeader(const std::string& line) {
  std::lock_guard<std::mutex> lock(headerLock_);
  header_ = line;
}

int Task::Pass(void* file, int64_t offset) {
  const std::wstring base = folder_ + L"\\" + name_;
  Transfer t{this, static_cast<HANDLE>(file), offset, offset ? ReadTotal(base + kTotalSuffix) : -1, base + kTotalSuffix,
             {}};
  t.buffer.reserve(kBuffer);
  CURL* curl = curl_easy_init();
  if (!curl) return CURLE_FAILED_INIT;
  SetCommon(curl, url_);
  curl_slist* headers = nullptr;
  {
    std::lock_guard<std::mutex> lock(headerLock_);
    if (!header_.empty()) headers = curl_slist_append(nullptr, header_.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Transfer::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Transfer::OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Transfer::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  if (state_ == State::kStarting) state_ = State::kDownloading;
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  if (!t.Flush() || t.writeFailed) return CURLE_WRITE_ERROR;
  // A 200 to a ranged request (libcurl's range error) also means the whole file again.
  if (t.restart || (offset && code == CURLE_RANGE_ERROR)) return -1;
  return code;
}

void Task::Run() {
  MakeFolders(folder_);
  const std::wstring temp = folder_ + L"\\" + name_ + kTempSuffix;
  int code = CURLE_OK;
  for (int pass = 0; pass < 2; ++pass) {
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, pass ? CREATE_ALWAYS : OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      code = CURLE_WRITE_ERROR;
      break;
    }
    LARGE_INTEGER size{}, end{};
    GetFileSizeEx(file, &size);
    SetFilePointerEx(file, end, nullptr, FILE_END);
    done_ = size.QuadPart;
    total_ = 0;
    code = Pass(file, size.QuadPart);
    CloseHandle(file);
    if (code != -1) break;
    DeleteFileW((folder_ + L"\\" + name_ + kTotalSuffix).c_str());
  }
  curlCode_ = code;
  if (stop_) {
    state_ = State::kStopped;
    return;
  }
  const std::wstring target = folder_ + L"\\" + name_;
  if (code == CURLE_OK && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW((target + kTotalSuffix).c_str());
    total_ = done_.load();
    state_ = State::kFinished;
    return;
  }
  state_ = State::kFailed;
}

}  // namespace qx::vendor
