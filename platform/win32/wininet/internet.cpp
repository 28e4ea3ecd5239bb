// Sessions and URL requests: one libcurl transfer per request on a worker thread of its own,
// which raises the request's status callbacks and completes its pending reads.
#include <windows.h>
#include <wininet.h>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qx/fixme.h"
#include "qx/handles.h"
#include "qx/machine.h"
#include "qx/trust.h"
#include "qx/utf8.h"

namespace {

// Above this much unread body the transfer pauses until the reader catches up.
constexpr size_t kHeldBytes = 1 << 20;
// How long the worker sleeps in libcurl when nothing wakes it.
constexpr int kPollMs = 1000;

struct Settings {
  INTERNET_STATUS_CALLBACK callback = nullptr;
  DWORD connectTimeoutMs = 60000;
  DWORD sendTimeoutMs = 0;
  DWORD receiveTimeoutMs = 0;
  DWORD connectRetries = 5;
  DWORD connectBackoff = 0;
  bool async = false;
};

class Session : public qx::handles::Object {
 public:
  bool ClosableByCloseHandle() const override { return false; }
  std::mutex lock;
  Settings settings;  // lock
};

DWORD MapCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    default:
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// The machine's roots join the system's, which libcurl has already put in the store.
CURLcode AddMachineRoots(CURL*, void* sslctx, void*) {
  qx::trust::AddToStore(qx::machine::Root(), SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx)));
  return CURLE_OK;
}

class Request : public qx::handles::Object, public std::enable_shared_from_this<Request> {
 public:
  Request(const Settings& settings, std::string url, std::vector<std::string> headers, DWORD_PTR context)
      : settings_(settings), url_(std::move(url)), headers_(std::move(headers)), context_(context) {}
  bool ClosableByCloseHandle() const override { return false; }

  void Start(HINTERNET handle) {
    handle_ = handle;
    std::thread([self = shared_from_this()] { self->Run(); }).detach();
  }

  // The open's result once the reply starts: 0, or the error that ended the request.
  DWORD WaitStarted() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return opened_ || closed_; });
    return openError_;
  }

  // A read on an asynchronous session with IRF_ASYNC may be left pending; others wait.
  uint32_t Read(INTERNET_BUFFERSW* record, bool asyncRead) {
    bool async = asyncRead && settings_.async;
    uint32_t error = 0;
    bool resume = false;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (pending_) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
      if (!async) changed_.wait(hold, [&] { return Ready() || closed_; });
      if (closed_) return ERROR_INVALID_HANDLE;
      if (!Ready()) {
        pending_ = record;
        return ERROR_IO_PENDING;
      }
      error = Fill(record);
      resume = resume_;
    }
    if (resume) Wake();
    return error;
  }

  void Close() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closed_ = true;
      pending_ = nullptr;
    }
    Wake();
  }

 private:
  // lock_ held: a read can be answered now.
  bool Ready() const { return started_ && (!body_.empty() || done_); }

  // lock_ held: hands out what was received, the end (0 bytes) or the transfer's error.
  uint32_t Fill(INTERNET_BUFFERSW* record) {
    if (body_.empty()) {
      record->dwBufferLength = 0;
      return error_;
    }
    size_t n = std::min<size_t>(record->dwBufferLength, body_.size());
    if (n && record->lpvBuffer) std::memcpy(record->lpvBuffer, body_.data(), n);
    body_.erase(0, n);
    record->dwBufferLength = static_cast<DWORD>(n);
    if (paused_ && body_.size() < kHeldBytes) resume_ = true;
    return 0;
  }

  void Wake() {
    changed_.notify_all();
    std::lock_guard<std::mutex> hold(multiLock_);
    if (multi_) curl_multi_wakeup(multi_);
  }

  void Raise(DWORD status, DWORD_PTR result, DWORD error) {
    if (!settings_.callback) return;
    INTERNET_ASYNC_RESULT info{result, error};
    settings_.callback(handle_, context_, status, &info, sizeof info);
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<Request*>(self);
    std::lock_guard<std::mutex> hold(request->lock_);
    if (request->closed_) return 0;
    if (request->body_.size() >= kHeldBytes) {
      request->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    request->body_.append(data, size * count);
    request->started_ = true;
    request->changed_.notify_all();
    return size * count;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* request = static_cast<Request*>(self);
    std::lock_guard<std::mutex> hold(request->lock_);
    return request->closed_ ? 1 : 0;
  }

  CURL* MakeEasy(curl_slist** list) {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, AddMachineRoots);
    if (settings_.connectTimeoutMs) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.connectTimeoutMs));
    if (settings_.receiveTimeoutMs) {
      // A body that stalls that long ends the request; libcurl measures whole seconds.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long((settings_.receiveTimeoutMs + 999) / 1000));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    for (const std::string& line : headers_) *list = curl_slist_append(*list, line.c_str());
    if (*list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, *list);
    return easy;
  }

  // What the worker owes the caller now: the open's completion, then a pending read's.
  struct Due {
    bool opened = false, failed = false, read = false;
    DWORD openError = 0, readError = 0;
  };
  Due Collect() {
    std::lock_guard<std::mutex> hold(lock_);
    Due due;
    if (closed_) return due;
    if (!opened_ && (started_ || done_)) {
      opened_ = due.opened = true;
      started_ = true;
      due.failed = body_.empty() && error_ != 0 && !replied_;
      due.openError = openError_ = due.failed ? error_ : 0;
      changed_.notify_all();
    }
    if (pending_ && opened_ && Ready()) {
      due.read = true;
      due.readError = Fill(pending_);
      pending_ = nullptr;
    }
    return due;
  }

  void Deliver() {
    for (;;) {
      Due due = Collect();
      if (due.opened) Raise(INTERNET_STATUS_REQUEST_COMPLETE, due.failed ? 0 : DWORD_PTR(handle_), due.openError);
      if (due.read) Raise(INTERNET_STATUS_REQUEST_COMPLETE, due.readError ? FALSE : TRUE, due.readError);
      if (!due.opened && !due.read) return;
    }
  }

  void Transfer() {
    curl_slist* list = nullptr;
    CURL* easy = MakeEasy(&list);
    CURLM* multi = curl_multi_init();
    {
      std::lock_guard<std::mutex> hold(multiLock_);
      multi_ = multi;
    }
    curl_multi_add_handle(multi, easy);
    int running = 1;
    while (running) {
      bool resume = false;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (closed_) break;
        resume = resume_;
        resume_ = paused_ = false;
      }
      if (resume) curl_easy_pause(easy, CURLPAUSE_CONT);
      curl_multi_perform(multi, &running);
      if (!running) Finish(multi, easy);
      Deliver();
      if (running) curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    {
      std::lock_guard<std::mutex> hold(multiLock_);
      multi_ = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(list);
  }

  void Finish(CURLM* multi, CURL* easy) {
    int left = 0;
    CURLcode code = CURLE_OK;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
      if (message->msg == CURLMSG_DONE) code = message->data.result;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
    replied_ = code == CURLE_OK || status != 0;
    error_ = MapCurl(code);
    changed_.notify_all();
  }

  void Run() {
    Raise(INTERNET_STATUS_HANDLE_CREATED, DWORD_PTR(handle_), 0);
    Transfer();
    // The rest of the body stays readable until the handle is closed.
    for (;;) {
      Deliver();
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return closed_ || (pending_ && opened_); });
      if (closed_) break;
    }
    Raise(INTERNET_STATUS_HANDLE_CLOSING, DWORD_PTR(handle_), 0);
  }

  const Settings settings_;
  const std::string url_;
  const std::vector<std::string> headers_;
  const DWORD_PTR context_;
  HINTERNET handle_ = nullptr;

  std::mutex lock_;
  std::condition_variable changed_;       // lock_
  std::string body_;                      // lock_: received, not read yet
  INTERNET_BUFFERSW* pending_ = nullptr;  // lock_: the caller's record of a pending read
  bool started_ = false;                  // lock_: the body began or the transfer ended
  bool opened_ = false;                   // lock_: the open's completion was raised
  bool done_ = false;                     // lock_
  bool replied_ = false;                  // lock_: the server answered at all
  bool closed_ = false;                   // lock_
  bool paused_ = false;                   // lock_
  bool resume_ = false;                   // lock_
  DWORD error_ = 0;                       // lock_: the transfer's end
  DWORD openError_ = 0;                   // lock_
  std::mutex multiLock_;
  CURLM* multi_ = nullptr;  // multiLock_
};

template <class T>
T Fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

bool IsWebUrl(const std::wstring& url) {
  std::wstring head = url.substr(0, 8);
  for (wchar_t& c : head) c = (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
  return head.rfind(L"http://", 0) == 0 || head.rfind(L"https://", 0) == 0;
}

// "Name: value" lines separated by CR LF.
std::vector<std::string> HeaderLines(LPCWSTR headers, DWORD length) {
  std::vector<std::string> lines;
  if (!headers) return lines;
  std::wstring text = length == DWORD(-1) ? std::wstring(headers) : std::wstring(headers, length);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(L"\r\n", at);
    if (end == std::wstring::npos) end = text.size();
    if (end > at) lines.push_back(qx::utf8::Encode(text.substr(at, end - at)));
    at = end + 2;
  }
  return lines;
}

constexpr DWORD kCacheFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NEED_FILE;

}  // namespace

HINTERNET InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                        DWORD dwFlags) {
  (void)lpszAgent;
  if (dwAccessType == INTERNET_OPEN_TYPE_PROXY || (lpszProxy && *lpszProxy) || (lpszProxyBypass && *lpszProxyBypass))
    qx::Fixme("InternetOpenW", "proxy settings ignored (type %u)", dwAccessType);
  if (DWORD rest = dwFlags & ~DWORD(INTERNET_FLAG_ASYNC)) qx::Fixme("InternetOpenW", "flags 0x%08x ignored", rest);
  auto session = std::make_shared<Session>();
  session->settings.async = (dwFlags & INTERNET_FLAG_ASYNC) != 0;
  return qx::handles::Insert(session);
}

BOOL InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
  auto session = qx::handles::Get<Session>(hInternet);
  if (!session) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpBuffer || dwBufferLength != sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  DWORD value = *static_cast<DWORD*>(lpBuffer);
  std::lock_guard<std::mutex> hold(session->lock);
  Settings& s = session->settings;
  DWORD* slot = dwOption == INTERNET_OPTION_CONNECT_TIMEOUT   ? &s.connectTimeoutMs
                : dwOption == INTERNET_OPTION_SEND_TIMEOUT    ? &s.sendTimeoutMs
                : dwOption == INTERNET_OPTION_RECEIVE_TIMEOUT ? &s.receiveTimeoutMs
                : dwOption == INTERNET_OPTION_CONNECT_RETRIES ? &s.connectRetries
                : dwOption == INTERNET_OPTION_CONNECT_BACKOFF ? &s.connectBackoff
                                                              : nullptr;
  if (!slot) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *slot = value;
  return TRUE;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET hInternet,
                                                    INTERNET_STATUS_CALLBACK lpfnInternetCallback) {
  auto session = qx::handles::Get<Session>(hInternet);
  if (!session) return Fail(ERROR_INVALID_HANDLE, INTERNET_INVALID_STATUS_CALLBACK);
  std::lock_guard<std::mutex> hold(session->lock);
  return std::exchange(session->settings.callback, lpfnInternetCallback);
}

HINTERNET InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                           DWORD dwFlags, DWORD_PTR dwContext) {
  auto session = qx::handles::Get<Session>(hInternet);
  if (!session) return Fail(ERROR_INVALID_HANDLE, HINTERNET(nullptr));
  if (!lpszUrl || !IsWebUrl(lpszUrl)) return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME, HINTERNET(nullptr));
  if (DWORD rest = dwFlags & ~kCacheFlags) qx::Fixme("InternetOpenUrlW", "flags 0x%08x ignored", rest);
  Settings settings;
  {
    std::lock_guard<std::mutex> hold(session->lock);
    settings = session->settings;
  }
  auto request = std::make_shared<Request>(settings, qx::utf8::Encode(lpszUrl),
                                           HeaderLines(lpszHeaders, dwHeadersLength), dwContext);
  HINTERNET handle = qx::handles::Insert(request);
  request->Start(handle);
  if (settings.async) return Fail(ERROR_IO_PENDING, HINTERNET(nullptr));
  if (DWORD error = request->WaitStarted()) {
    InternetCloseHandle(handle);
    return Fail(error, HINTERNET(nullptr));
  }
  return handle;
}

BOOL InternetReadFileExW(HINTERNET hFile, LPINTERNET_BUFFERSW lpBuffersOut, DWORD dwFlags, DWORD_PTR dwContext) {
  (void)dwContext;
  auto request = qx::handles::Get<Request>(hFile);
  if (!request) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpBuffersOut) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  bool async = (dwFlags & IRF_ASYNC) != 0 && (dwFlags & IRF_SYNC) == 0;
  if (uint32_t error = request->Read(lpBuffersOut, async)) return Fail(error, FALSE);
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET hInternet) {
  auto object = qx::handles::Lookup(hInternet);
  if (!object || !(std::dynamic_pointer_cast<Session>(object) || std::dynamic_pointer_cast<Request>(object)))
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  qx::handles::Remove(hInternet);
  if (auto request = std::dynamic_pointer_cast<Request>(object)) request->Close();
  return TRUE;
}
