#include "net.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <windows.h>

#include <fstream>

#include "qx/draw.h"
#include "qx/machine.h"
#include "qx/trust.h"
#include "qx/utf8.h"
#include "text.h"
#include "url.h"

namespace qx::wke {

namespace {

// The machine's roots join the system's, as the system store would hold them on Windows.
CURLcode AddMachineRoots(CURL*, void* sslctx, void*) {
  qx::trust::AddToStore(qx::machine::Root(), SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx)));
  return CURLE_OK;
}

struct Transfer {
  NetResult* result;
  const std::atomic<uint64_t>* cancelBelow;
  uint64_t id;
  bool tooLarge = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->result->body.size() + n > kMaxBytes) {
    t->tooLarge = true;
    return 0;
  }
  t->result->body.append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->id < t->cancelBelow->load() ? 1 : 0;
}

// The jar's cookies go to the cookie engine one line at a time. A file named through
// CURLOPT_COOKIEFILE waits in a list for the next transfer to read it, and that list was lost
// when no transfer started.
void LoadJar(CURL* curl, const std::string& jar) {
  std::ifstream in(jar);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Where a redirect leaves the request's method, as libcurl's own following does: 301 and 302
// turn a POST into a GET, 303 anything but a HEAD; 307 and 308 keep method and body.
void Redirect(NetRequest* request, long status, std::string url) {
  request->url = std::move(url);
  const bool toGet =
      status == 303 ? request->method != "HEAD" : (status == 301 || status == 302) && request->method == "POST";
  if (!toGet) return;
  request->method = "GET";
  request->body.clear();
}

}  // namespace

std::wstring FileUrlPath(const std::string& url) {
  if (SchemeOf(url) != "file") return {};
  std::string_view rest = std::string_view(url).substr(5);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::wstring path = qx::utf8::Decode(Unescape(rest));
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  if (path.size() < 2 || path[1] != L':') return {};
  return path;
}

Net::Net(std::function<void(NetResult)> done) : done_(std::move(done)) {
  thread_ = std::thread([this] { Run(); });
}

Net::~Net() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    quit_ = true;
    queue_.clear();
  }
  cancelBelow_ = UINT64_MAX;
  wake_.notify_all();
  thread_.join();
}

void Net::Start(NetRequest request) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.push_back(std::move(request));
  }
  wake_.notify_all();
}

void Net::CancelAll(uint64_t below) {
  std::lock_guard<std::mutex> lock(lock_);
  queue_.clear();
  if (below > cancelBelow_) cancelBelow_ = below;
}

void Net::Run() {
  curl_ = curl_easy_init();
  for (;;) {
    NetRequest request;
    {
      std::unique_lock<std::mutex> lock(lock_);
      wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) break;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    NetResult result = FileUrlPath(request.url).empty() ? Perform(request) : ReadFile(request);
    result.id = request.id;
    if (request.id < cancelBelow_) {
      result.ok = false;
      result.cancelled = true;
    }
    done_(std::move(result));
  }
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

NetResult Net::ReadFile(const NetRequest& request) {
  NetResult result;
  result.url = request.url;
  std::vector<uint8_t> bytes;
  DWORD error = 0;
  if (!qx::draw::ReadWindowsFile(FileUrlPath(request.url), &bytes, &error)) {
    result.error = "file error " + std::to_string(error);
    return result;
  }
  if (bytes.size() > kMaxBytes) {
    result.error = "larger than 8 MiB";
    return result;
  }
  result.body.assign(bytes.begin(), bytes.end());
  result.ok = true;
  return result;
}

NetResult Net::Perform(const NetRequest& request) {
  if (request.origin.empty()) return Exchange(request, true, nullptr);
  // libcurl would ask the next address before anyone saw it: a script's request follows its
  // redirects here, and another origin is never asked, as it is not when named directly.
  NetRequest hop = request;
  for (long redirects = 0;; ++redirects) {
    std::string next;
    NetResult result = Exchange(hop, false, &next);
    if (next.empty()) return result;
    result.body.clear();
    result.contentType.clear();
    if (redirects == kMaxRedirects) {
      result.error = "more than " + std::to_string(kMaxRedirects) + " redirects";
      return result;
    }
    if (OriginOf(next) != request.origin) {
      result.refused = true;
      result.error = "redirected to another origin: " + next;
      return result;
    }
    Redirect(&hop, result.status, std::move(next));
  }
}

NetResult Net::Exchange(const NetRequest& request, bool follow, std::string* next) {
  NetResult result;
  result.url = request.url;
  auto* curl = static_cast<CURL*>(curl_);
  if (!curl) {
    result.error = "no transfer handle";
    return result;
  }
  curl_easy_reset(curl);
  const char* protocols = request.httpsOnly ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddMachineRoots);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBytes));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  Transfer transfer{&result, &cancelBelow_, request.id};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // The cookie engine runs with a jar, read once when the jar changes; the engine and its
  // cookies survive curl_easy_reset, the jar's name does not.
  if (request.cookieJar != jar_) {
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
    jar_ = request.cookieJar;
    if (!jar_.empty()) LoadJar(curl, jar_);
  }
  if (!jar_.empty()) curl_easy_setopt(curl, CURLOPT_COOKIEJAR, jar_.c_str());
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) result.url = effective;
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.contentType = type;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  char* location = nullptr;
  if (next && code == CURLE_OK && result.status >= 300 && result.status <= 399 &&
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    *next = location;
  if (!jar_.empty()) {
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "FLUSH");
    // Login cookies are secrets: the file is the user's alone, whatever the umask made it.
    chmod(jar_.c_str(), 0600);
  }
  if (code != CURLE_OK) {
    result.error = transfer.tooLarge ? "larger than 8 MiB" : curl_easy_strerror(code);
  } else if (result.status < 200 || result.status > 299) {
    result.error = "status " + std::to_string(result.status);
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace qx::wke
