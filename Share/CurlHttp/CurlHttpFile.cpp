#include "CurlHttp/CurlHttpFile.h"

#include <curl/curl.h>
#include <share.h>

#include <boost/regex.hpp>
#include <stdexcept>

#include "StringConvert.h"
#include "UrlCode.h"
#include "WinHelper.h"
#include "http/HttpClient.h"

namespace {

constexpr DWORD kPollMs = 200;

int ProgressTrampoline(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  return static_cast<CCurlHttpFile*>(self)->onProgress(dlTotal, dlNow, ulTotal, ulNow);
}

size_t CollectHeader(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// A probe of the url's headers on a handle of its own, verified as every request is.
class Probe {
 public:
  Probe(const std::string& url, curl_slist* headers, const std::string& caFile) : curl_(curl_easy_init()) {
    if (!curl_) return;
    std::string ca = caFile.empty() ? async_http_client::GetDefaultCaInfo() : caFile;
    curl_easy_setopt(curl_, CURLOPT_URL, UrlEncodeUtf8(url, true).c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, ca.c_str());
    if (headers) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &headerText_);
  }
  ~Probe() {
    if (curl_) curl_easy_cleanup(curl_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Whether the server answered with a 2xx status.
  bool Run() {
    if (!curl_ || curl_easy_perform(curl_) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
  }
  int64_t Length() const {
    curl_off_t length = -1;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? length : 0;
  }
  const std::string& HeaderText() const { return headerText_; }

 private:
  CURL* curl_;
  std::string headerText_;
};

// A name that stays in its folder: no separators, drive letters or control characters, not a dot
// name, no trailing dot or blank (which Windows would drop).
bool IsPlainName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.back() == L'.' || name.back() == L' ') return false;
  for (wchar_t c : name)
    if (c < 0x20 || c == 0x7f || c == L'\\' || c == L'/' || c == L':') return false;
  return true;
}

std::wstring NameFromDisposition(const std::string& headerText) {
  static const boost::regex kPattern("Content-Disposition:.+?filename=([^\\s]+)", boost::regex::perl);
  boost::smatch match;
  if (!boost::regex_search(headerText, match, kPattern, boost::match_default)) return L"";
  std::wstring name = Utf8ToUnicodeStr(match[1].str());
  if (!name.empty() && name.back() == L';') name.pop_back();
  if (!name.empty() && name.back() == L'"') name.pop_back();
  if (!name.empty() && name.front() == L'"') name.erase(0, 1);
  return name;
}

std::wstring NameFromUrl(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::wstring decoded = Utf8ToUnicodeStr(UrlDecode(path));
  size_t slash = decoded.find_last_of(L"/\\");
  return slash == std::wstring::npos ? decoded : decoded.substr(slash + 1);
}

}  // namespace

CCurlHttpFile::CCurlHttpFile() { CCurlHttpFile::initMembers(); }

CCurlHttpFile::CCurlHttpFile(const std::wstring& localPath, const std::string& url, const std::string& caFile,
                             int connectTimeoutMs, int totalTimeoutMs, bool verbose)
    : CCurlHttpBase(url, caFile, connectTimeoutMs, totalTimeoutMs, verbose) {
  CCurlHttpFile::initMembers();
  localPath_ = localPath;
}

CCurlHttpFile::~CCurlHttpFile() {
  setCancel(true);
  while (inRequest_) Sleep(kPollMs);
}

void CCurlHttpFile::initMembers() {
  downloaded_ = 0;
  total_ = 0;
  cancel_ = false;
  resumeOffset_ = 0;
  complete_ = false;
  resume_ = false;
  paused_ = false;
  callback_ = nullptr;
  userData_ = nullptr;
}

void CCurlHttpFile::reset() {
  CCurlHttpBase::reset();
  downloaded_ = 0;
  total_ = 0;
  cancel_ = false;
  resumeOffset_ = 0;
  complete_ = false;
  paused_ = false;
  std::lock_guard<std::mutex> lock(pauseLock_);
  pauseRequest_ = 0;
  localFile_.reset();
}

bool CCurlHttpFile::localFileInit() {
  if (localPath_.empty()) return true;
  FILE* file = _wfsopen(localPath_.c_str(), resume_ ? L"ab" : L"wb", _SH_DENYNO);
  if (!file)
    throw std::runtime_error(
        WideByte2AcsiStr(StrFormatW(L"file can't open,%s,%s", localPath_.c_str(), L"CCurlHttpFile::localFileInit")));
  localFile_.reset(file, &fclose);
  return true;
}

bool CCurlHttpFile::localResumeInit() {
  if (!resume_ || localPath_.empty()) return true;
  struct _stat64 st;
  if (_wstat64(localPath_.c_str(), &st) != 0) return false;
  downloaded_ = resumeOffset_ = st.st_size;
  return true;
}

bool CCurlHttpFile::curSetOptPre() {
  const std::string url = getEffectiveUrl();
  try {
    localFileInit();
  } catch (const std::exception& e) {
    FormatToMemberBuf(L"%s", Acsi2WideByteStr(e.what()).c_str());
    return false;
  }
  localResumeInit();
  total_ = getRemoteFileSize(url, headers_, caFile_);
  if (total_ == 0) {
    FormatToMemberBuf(L"remote file size can't get,%s,%s", Acsi2WideByteStr(url).c_str(),
                      L"CCurlHttpFile::curSetOptPre");
    return false;
  }
  if (downloaded_ == total_) {
    complete_ = true;
    localFile_.reset();
    return true;
  }
  if (!localPath_.empty() && !IsDiskSpaceEnough(localPath_, static_cast<uint64_t>(total_), 0)) {
    FormatToMemberBuf(L"disk not enough space,%s,%s", localPath_.c_str(), L"CCurlHttpFile::curSetOptPre");
    return false;
  }
  if (!CCurlHttpBase::curSetOptPre()) return false;
  auto set = [this](CURLcode code) { return code == CURLE_OK || OptionRefused(code); };
  // An error page is never a finished file: a status of 400 or more fails the transfer.
  return set(curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(downloaded_))) &&
         set(curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &ProgressTrampoline)) &&
         set(curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this)) &&
         set(curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L)) &&
         set(curl_easy_setopt(curl_, CURLOPT_TCP_KEEPALIVE, 1L)) &&
         set(curl_easy_setopt(curl_, CURLOPT_TCP_KEEPIDLE, 120L)) &&
         set(curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L));
}

bool CCurlHttpFile::perform() {
  if (performing_) return Busy(L"CCurlHttpFile::perform");
  if (!initRequest() || !curSetOptPre()) return false;
  if (complete_) return true;
  if (!curSetOptBody() || !curSetOptEnd()) return false;
  performing_ = true;
  CURLcode code = curl_easy_perform(curl_);
  bool ended = onPerformEnd(code);
  {
    std::lock_guard<std::mutex> lock(pauseLock_);
    paused_ = false;
    pauseRequest_ = 0;
  }
  if (code != CURLE_OK) {
    performing_ = false;
    return TransferFailed(code);
  }
  bool ok = ended && downloadChkFinish();
  performing_ = false;
  finished_ = ok;
  return ok;
}

bool CCurlHttpFile::onPerformEnd(int code) {
  (void)code;
  localFile_.reset();
  return true;
}

size_t CCurlHttpFile::onWrite(void* data, size_t size, size_t count) {
  WaitWhilePaused();
  if (!localFile_ || size * count == 0 || !data) return CCurlHttpBase::onWrite(data, size, count);
  if (fwrite(data, size, count, localFile_.get()) != count) {
    FormatToMemberBuf(L"file down size is not match,%s", L"CCurlHttpFile::onWrite");
    return static_cast<size_t>(-1);
  }
  downloaded_ += static_cast<int64_t>(size * count);
  return size * count;
}

// The transfer holds still in its write callback: the server's data waits in the socket, and no
// other thread touches libcurl's handle.
void CCurlHttpFile::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(pauseLock_);
  if (pauseRequest_ != 1) return;
  paused_ = true;
  pauseWake_.wait(lock, [this] { return pauseRequest_ != 1 || cancel_; });
  paused_ = false;
  pauseRequest_ = 0;
}

int CCurlHttpFile::onProgress(int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow) {
  (void)dlTotal, (void)ulTotal, (void)ulNow;
  if (cancel_) return 1;
  if (dlNow > 0 && !localFile_) downloaded_ = dlNow + resumeOffset_;
  return callback_ ? callback_->onFileProgress(this, downloaded_, total_) : 0;
}

bool CCurlHttpFile::downloadChkFinish() {
  if (downloaded_ == total_) return true;
  FormatToMemberBuf(L"file download not finish,%s", L"CCurlHttpFile::downloadChkFinish");
  return false;
}

void CCurlHttpFile::setCancel(bool on) {
  cancel_ = on;
  std::lock_guard<std::mutex> lock(pauseLock_);
  pauseWake_.notify_all();
}

bool CCurlHttpFile::pause() {
  if (!performing_ || !curl_) return false;
  std::lock_guard<std::mutex> lock(pauseLock_);
  pauseRequest_ = 1;
  return true;
}

bool CCurlHttpFile::resume() {
  if (!performing_ || !curl_) return false;
  std::lock_guard<std::mutex> lock(pauseLock_);
  if (pauseRequest_ == 1) pauseRequest_ = 2;
  pauseWake_.notify_all();
  return true;
}

int64_t CCurlHttpFile::getRemoteFileSize(const std::string& url, curl_slist* headers, const std::string& caFile) {
  if (url.empty()) return 0;
  Probe probe(url, headers, caFile);
  return probe.Run() ? probe.Length() : 0;
}

bool CCurlHttpFile::getFileNameFromHeader(const std::string& url, curl_slist* headers, std::wstring& name,
                                          const std::string& caFile) {
  name.clear();
  if (url.empty()) return false;
  Probe probe(url, headers, caFile);
  if (probe.Run()) name = NameFromDisposition(probe.HeaderText());
  if (name.empty()) name = NameFromUrl(url);
  if (!IsPlainName(name)) name.clear();
  return !name.empty();
}

std::wstring CCurlHttpFile::buildLocalPathFromHeader(const std::string& url, curl_slist* headers,
                                                     const std::wstring& folder, const std::string& caFile) {
  std::wstring name;
  if (!getFileNameFromHeader(url, headers, name, caFile)) return L"";
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(folder.empty() ? L".\\" : folder.c_str(), MAX_PATH * 4, full, nullptr);
  if (n == 0 || n >= MAX_PATH * 4) return L"";
  std::wstring path(full, n);
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

bool CCurlHttpFile::setLocalPathFromHeader(const std::string& url, const std::wstring& folder) {
  std::wstring path = buildLocalPathFromHeader(url, headers_, folder, caFile_);
  if (path.empty()) return false;
  std::wstring dir = folder.empty() ? path.substr(0, path.find_last_of(L'\\')) : folder;
  if (MakeDirs(dir.c_str()) != 0) {
    FormatToMemberBuf(L"Create Dir Err,%s", dir.c_str());
    return false;
  }
  localPath_ = path;
  return true;
}

CCurlHttpFileMgr::CCurlHttpFileMgr() {
  waitingLock_.Init();
  runningLock_.Init();
  threadsLock_.Init();
  callbackLock_.Init();
}

CCurlHttpFileMgr::~CCurlHttpFileMgr() {
  queueThread_.stop();
  {
    CAutoCriticalSec lock(&runningLock_);
    for (auto& file : running_) file->setCancel(true);
  }
  {
    CAutoCriticalSec lock(&threadsLock_);
    for (auto& thread : fileThreads_) thread.join();
  }
  running_.clear();
  waiting_.clear();
  fileThreads_.clear();
  waitingLock_.Delete();
  runningLock_.Delete();
  threadsLock_.Delete();
  callbackLock_.Delete();
}

int CCurlHttpFileMgr::onFileProgress(CCurlHttpFile* file, int64_t downloaded, int64_t total) {
  if (!owner_) return 0;
  CAutoCriticalSec lock(&callbackLock_);
  return owner_->onMgrProgress(this, file, downloaded, total);
}

bool CCurlHttpFileMgr::start() {
  if (queueThread_.isRunning(0)) return true;
  queueThread_.setTask([this] { return queueLoop(); });
  queueThread_.setStopFlag(&stop_);
  queueThread_.start();
  return true;
}

std::shared_ptr<CCurlHttpFile> CCurlHttpFileMgr::addTask(const std::string& url) {
  std::shared_ptr<CCurlHttpFile> file;
  {
    CAutoCriticalSec lock(&runningLock_);
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if ((*it)->isBusy()) continue;
      file = *it;
      running_.erase(it);
      break;
    }
  }
  if (!file) file = std::make_shared<CCurlHttpFile>();
  file->setUrl(url);
  file->setCallback(this);
  return file;
}

CCurlHttpFile* CCurlHttpFileMgr::Queue(std::shared_ptr<CCurlHttpFile> file) {
  CAutoCriticalSec lock(&waitingLock_);
  waiting_.push_back(file);
  return file.get();
}

CCurlHttpFile* CCurlHttpFileMgr::addDownload(const std::string& url, const std::wstring& localPath, void* userData) {
  auto file = addTask(url);
  file->setUserData(userData);
  file->setLocalPath(localPath);
  return Queue(file);
}

CCurlHttpFile* CCurlHttpFileMgr::addDownloadToDir(const std::string& url, const std::wstring& folder, void* userData) {
  auto file = addTask(url);
  file->setUserData(userData);
  if (!folder.empty() && !file->setLocalPathFromHeader(url, folder)) return nullptr;
  return Queue(file);
}

CCurlHttpFile* CCurlHttpFileMgr::addDownloadToDirWithHeader(const std::string& url, const std::wstring& folder,
                                                            const std::wstring& header, void* userData) {
  auto file = addTask(url);
  file->freeHeaders();
  file->setUserData(userData);
  file->addHeader(StrW2Utf8(header));
  if (!folder.empty() && !file->setLocalPathFromHeader(url, folder)) return nullptr;
  return Queue(file);
}

size_t CCurlHttpFileMgr::getWaitingCount() {
  CAutoCriticalSec lock(&waitingLock_);
  return waiting_.size();
}

size_t CCurlHttpFileMgr::getRunningCount() {
  CAutoCriticalSec lock(&runningLock_);
  return running_.size();
}

void CCurlHttpFileMgr::clearInRequestFlags() {
  CAutoCriticalSec lock(&runningLock_);
  for (auto& file : running_) file->setInRequest(false);
}

bool CCurlHttpFileMgr::queueLoop() {
  while (!stop_) {
    std::shared_ptr<CCurlHttpFile> file;
    {
      CAutoCriticalSec lock(&waitingLock_);
      if (!waiting_.empty()) {
        file = waiting_.front();
        waiting_.pop_front();
        file->setInRequest(true);
      }
    }
    if (!file) {
      Sleep(kPollMs);
      continue;
    }
    if (connectTimeout_) file->setConnectTimeout(connectTimeout_);
    if (totalTimeout_) file->setTotalTimeout(totalTimeout_);
    threadtask<bool> thread([this, file] { return runFile(file); });
    thread.start();
    {
      CAutoCriticalSec lock(&runningLock_);
      running_.push_back(file);
    }
    CAutoCriticalSec lock(&threadsLock_);
    fileThreads_.remove_if([](const threadtask<bool>& t) { return !t.isRunning(0); });
    fileThreads_.push_back(std::move(thread));
  }
  return true;
}

bool CCurlHttpFileMgr::runFile(std::shared_ptr<CCurlHttpFile> file) {
  bool ok = file->request();
  for (uint64_t attempt = 0; !ok && attempt < retryCount_ && !stop_; ++attempt) {
    auto* owner2 = dynamic_cast<CCurlHttpFileMgrInterface2*>(owner_);
    if (owner2) {
      CAutoCriticalSec lock(&callbackLock_);
      if (owner2->onMgrRetry(this, file.get(), attempt)) break;
    }
    ok = file->request();
  }
  if (owner_) {
    CAutoCriticalSec lock(&callbackLock_);
    owner_->onMgrFinish(this, file.get(), ok);
  }
  file->setInRequest(false);
  return ok;
}
