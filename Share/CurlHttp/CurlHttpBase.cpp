#include "CurlHttp/CurlHttpBase.h"

#include <curl/curl.h>

#include <mutex>

#include "StringConvert.h"
#include "UrlCode.h"
#include "http/HttpClient.h"

namespace {

std::mutex g_globalLock;
bool g_globalDone = false;  // g_globalLock

size_t WriteTrampoline(char* data, size_t size, size_t count, void* self) {
  return static_cast<CCurlHttpBase*>(self)->onWrite(data, size, count);
}

int DebugTrampoline(CURL* handle, curl_infotype type, char* data, size_t size, void* self) {
  return static_cast<CCurlHttpBase*>(self)->onDebug(handle, static_cast<int>(type), data, size);
}

std::wstring CurlText(int code) { return Acsi2WideByteStr(curl_easy_strerror(static_cast<CURLcode>(code))); }

}  // namespace

bool CCurlHttpGlobal::globalInit() {
  std::lock_guard<std::mutex> lock(g_globalLock);
  if (!g_globalDone) g_globalDone = curl_global_init(CURL_GLOBAL_WIN32) == CURLE_OK;
  return g_globalDone;
}

bool CCurlHttpGlobal::globalCleanup() {
  curl_global_cleanup();
  return true;
}

CCurlHttpBase::CCurlHttpBase() { CCurlHttpBase::initMembers(); }

CCurlHttpBase::CCurlHttpBase(const std::string& url, const std::string& caFile, int connectTimeoutMs,
                             int totalTimeoutMs, bool verbose) {
  CCurlHttpBase::initMembers();
  url_ = url;
  caFile_ = caFile;
  connectTimeout_ = connectTimeoutMs;
  totalTimeout_ = totalTimeoutMs;
  verbose_ = verbose;
}

CCurlHttpBase::~CCurlHttpBase() { CCurlHttpBase::cleanup(false); }

void CCurlHttpBase::initMembers() {
  CCurlHttpGlobal::globalInit();
  curl_ = nullptr;
  headers_ = nullptr;
  connectTimeout_ = totalTimeout_ = 0;
  verbose_ = false;
  performing_ = inRequest_ = false;
  finished_ = false;
  lastCode_ = 0;
}

bool CCurlHttpBase::initRequest() {
  reset();
  bool curl = initCurl();
  return initHeaders() && curl;
}

bool CCurlHttpBase::Busy(const wchar_t* method) {
  FormatToMemberBuf(L"request busy,%s", method);
  return false;
}

bool CCurlHttpBase::request() {
  // A flag raised before (by a queue that hands the object to a thread) stays for its owner.
  const bool held = inRequest_.exchange(true);
  bool ok = false;
  try {
    ok = perform();
  } catch (const std::exception& e) {
    performing_ = false;
    FormatToMemberBuf(L"%s", GetExceptionText(e).c_str());
  }
  if (!held) inRequest_ = false;
  return ok;
}

bool CCurlHttpBase::OptionRefused(int code) {
  lastCode_ = code;
  FormatToMemberBuf(L"%s", CurlText(code).c_str());
  return false;
}

bool CCurlHttpBase::TransferFailed(int code) {
  lastCode_ = code;
  std::wstring earlier = GetErrMsg();
  FormatToMemberBuf(L"%s", ((earlier.empty() ? L"" : earlier + L"\r\n") + CurlText(code)).c_str());
  return false;
}

bool CCurlHttpBase::perform() {
  if (performing_) return Busy(L"CCurlHttpBase::perform");
  if (!initRequest()) return false;
  if (!curSetOptPre() || !curSetOptBody() || !curSetOptEnd()) return false;
  performing_ = true;
  CURLcode code = curl_easy_perform(curl_);
  bool ended = onPerformEnd(code);
  if (code != CURLE_OK) {
    performing_ = false;
    return TransferFailed(code);
  }
  performing_ = false;
  if (!ended) return false;
  finished_ = true;
  return true;
}

bool CCurlHttpBase::cleanup(bool keep) {
  if (keep) return true;
  freeHeaders();
  if (curl_) curl_easy_cleanup(curl_);
  curl_ = nullptr;
  return true;
}

bool CCurlHttpBase::curSetOptPre() {
  // Options go in order; the first one libcurl refuses ends the step.
  auto set = [this](CURLcode code) { return code == CURLE_OK || OptionRefused(code); };
  if (!set(curl_easy_setopt(curl_, CURLOPT_PROXY, proxy_.c_str()))) return false;
  if (verbose_) {
    if (!set(curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L)) ||
        !set(curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &DebugTrampoline)) ||
        !set(curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this)))
      return false;
  } else if (!set(curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L)) ||
             !set(curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, nullptr)) ||
             !set(curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, nullptr))) {
    return false;
  }
  std::string url = UrlEncodeUtf8(getEffectiveUrl(), true);
  if (!set(curl_easy_setopt(curl_, CURLOPT_URL, url.c_str())) ||
      !set(curl_easy_setopt(curl_, CURLOPT_READFUNCTION, nullptr)) ||
      !set(curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WriteTrampoline)) ||
      !set(curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this)))
    return false;
  // The peer and its name are always verified: without a CA file of its own the object trusts
  // what every HTTP client of the process trusts.
  std::string ca = caFile_.empty() ? async_http_client::GetDefaultCaInfo() : caFile_;
  std::string pem = caFile_.empty() ? async_http_client::GetDefaultCaPem() : "";
  curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
  if (!set(curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L)) ||
      !set(curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L)) ||
      (!pem.empty() && !set(curl_easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &blob))) ||
      (pem.empty() && !ca.empty() && !set(curl_easy_setopt(curl_, CURLOPT_CAINFO, ca.c_str()))) ||
      !set(curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L)))
    return false;
  if (connectTimeout_ && !set(curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout_))))
    return false;
  if (totalTimeout_ && !set(curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout_))))
    return false;
  return !headers_ || set(curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_));
}

bool CCurlHttpBase::freeHeaders() {
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  return true;
}

bool CCurlHttpBase::addHeader(const std::string& line) {
  curl_slist* grown = curl_slist_append(headers_, line.c_str());
  if (!grown) return false;
  headers_ = grown;
  return true;
}

void CCurlHttpBase::reset() {
  ClearErrMsg();
  cleanup(true);
  response_.clear();
  performing_ = false;
  finished_ = false;
  lastCode_ = 0;
}

bool CCurlHttpBase::initCurl() {
  if (curl_) return true;
  curl_ = curl_easy_init();
  if (curl_) return true;
  FormatToMemberBuf(L"%s", L"Error:无法初始化curl,CCurlHttpBase::initCurl");
  return false;
}

bool CCurlHttpBase::initHeaders() {
  if (headers_) return true;
  return addHeader("Connection: keep-alive") && addHeader("Cache-Control: no-cache");
}

int CCurlHttpBase::onDebug(CURL* handle, int type, char* data, size_t size) {
  (void)handle;
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::wstring text = Acsi2WideByteStr(std::string(data, size));
  std::wstring line = StrFormatW(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                                 t.wSecond, t.wMilliseconds) +
                      StrFormatW(L"Type:%d,%s", type, text.c_str());
  OutputDebugStringW(line.c_str());
  OutputDebugStringW(L"\r\n");
  return 0;
}

size_t CCurlHttpBase::onWrite(void* data, size_t size, size_t count) {
  if (size * count == 0) return 0;
  if (!data) return static_cast<size_t>(-1);
  response_.append(static_cast<const char*>(data), size * count);
  return size * count;
}

double CCurlHttpBase::getSpeed() const {
  if (!curl_) return 0;
  curl_off_t speed = 0;
  curl_easy_getinfo(curl_, CURLINFO_SPEED_DOWNLOAD_T, &speed);
  return static_cast<double>(speed);
}

CCurlHttpQuery::~CCurlHttpQuery() = default;

CCurlHttpPost::~CCurlHttpPost() = default;

bool CCurlHttpPost::curSetOptBody() {
  auto set = [this](CURLcode code) { return code == CURLE_OK || OptionRefused(code); };
  // The size goes with the body: a NUL byte does not end it.
  return set(curl_easy_setopt(curl_, CURLOPT_POST, 1L)) &&
         set(curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()))) &&
         set(curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.c_str()));
}
