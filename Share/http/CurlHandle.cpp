#include "http/CurlHandle.h"

#include <algorithm>
#include <cstring>

namespace async_http_client {
namespace internal {

CurlHandle::CurlHandle() : CurlHandle(curl_easy_init()) {}

CurlHandle::CurlHandle(CURL* handle) : handle_(handle) {
  if (!handle_) throw RuntimeError("Error when trying to curl_easy_init() a handle");
  SetErrorBuffer();
}

CurlHandle::~CurlHandle() { curl_easy_cleanup(handle_); }

std::unique_ptr<CurlHandle> CurlHandle::Duplicate() const {
  CURL* copy = curl_easy_duphandle(handle_);
  if (!copy) throw RuntimeError("Error when trying to curl_easy_duphandle() a handle");
  return std::make_unique<CurlHandle>(copy);
}

void CurlHandle::Reset() {
  curl_easy_reset(handle_);
  SetErrorBuffer();
}

CURLcode CurlHandle::Perform() { return curl_easy_perform(handle_); }

void CurlHandle::SetErrorBuffer() {
  std::memset(error_, 0, sizeof error_);
  SetOpt(CURLOPT_ERRORBUFFER, static_cast<char*>(error_));
}

void CurlHandle::Check(CURLcode code) const {
  if (code != CURLE_OK) throw LibcurlRuntimeError(error_, code);
}

void CurlHandle::SetOpt(CURLoption option, const char* text) { Check(curl_easy_setopt(handle_, option, text)); }
void CurlHandle::SetOpt(CURLoption option, const std::string& text) { SetOpt(option, text.c_str()); }
void CurlHandle::SetOpt(CURLoption option, long number) { Check(curl_easy_setopt(handle_, option, number)); }
void CurlHandle::SetOpt(CURLoption option, long long number) {
  Check(curl_easy_setopt(handle_, option, static_cast<curl_off_t>(number)));
}
void CurlHandle::SetOpt(CURLoption option, bool on) { SetOpt(option, on ? 1L : 0L); }
void CurlHandle::SetOpt(CURLoption option, curl_slist* headers) { Check(curl_easy_setopt(handle_, option, headers)); }
void CurlHandle::SetOpt(CURLoption option, curl_mime* mime) { Check(curl_easy_setopt(handle_, option, mime)); }
void CurlHandle::SetOpt(CURLoption option, void* data) { Check(curl_easy_setopt(handle_, option, data)); }

void CurlHandle::GetInfo(CURLINFO info, std::string& text) const {
  char* value = nullptr;
  Check(curl_easy_getinfo(handle_, info, &value));
  text = value ? value : "";
}
void CurlHandle::GetInfo(CURLINFO info, long& number) const { Check(curl_easy_getinfo(handle_, info, &number)); }

}  // namespace internal

namespace {

// Bodies up to this size are sized once from the reply's length; larger ones grow as they come.
constexpr curl_off_t kReserveLimit = curl_off_t(1) << 30;

// A body grown block by block is copied again at every doubling, each copy into fresh pages: for
// a large download that costs more than the transfer. The announced length sizes it once; a
// length that cannot be had leaves it to grow.
void ReserveBody(const internal::BodyTarget& t) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
  if (length <= 0 || length > kReserveLimit) return;
  try {
    t.response->body.reserve(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

size_t OnReceiveToString(char* data, size_t size, size_t count, void* target) {
  auto& t = *static_cast<internal::BodyTarget*>(target);
  if (t.response->body.empty()) ReserveBody(t);
  t.response->body.append(data, size * count);
  return size * count;
}

size_t OnReceiveToSink(char* data, size_t size, size_t count, void* receive) {
  return (*static_cast<ReceiveCallback*>(receive))(data, size * count) ? size * count : 0;
}

size_t OnReceiveHeader(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

int OnXferInfo(void* progress, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto& callback = *static_cast<ProgressCallback*>(progress);
  if (dltotal != dlnow) return callback(static_cast<uint64_t>(dlnow), static_cast<uint64_t>(dltotal)) ? 0 : 1;
  if (ultotal != ulnow) return callback(static_cast<uint64_t>(ulnow), static_cast<uint64_t>(ultotal)) ? 0 : 1;
  return 0;
}

size_t OnReadStreamPart(char* buffer, size_t size, size_t count, void* state) {
  auto& s = *static_cast<internal::StreamPartState*>(state);
  const size_t capacity = size * count;
  size_t copied = 0;
  auto take = [&](const char* data, size_t length) {
    size_t n = std::min(length, capacity - copied);
    std::memcpy(buffer + copied, data, n);
    copied += n;
    s.part.offset += n;
    return n;
  };
  if (!s.carry.empty()) {
    // What the provider wrote beyond the last buffer goes first; the provider waits its turn.
    size_t n = take(s.carry.data(), s.carry.size());
    s.carry.erase(0, n);
    return copied;
  }
  DataSink sink;
  sink.write = [&](const char* data, size_t length) {
    size_t n = take(data, length);
    s.carry.append(data + n, length - n);
    return length;
  };
  s.part.provider(s.part.offset, sink);
  return copied;
}

}  // namespace async_http_client

namespace async_http_client::internal {

HeaderList::HeaderList(const HeaderMap& headers) {
  for (const auto& [name, value] : headers) Append(name + ": " + value);
}

void HeaderList::Append(const std::string& line) {
  curl_slist* grown = curl_slist_append(list_, line.c_str());
  if (!grown) throw RuntimeError("Error when trying to curl_slist_append() a header");
  list_ = grown;
}

std::unique_ptr<Mime> BuildMime(CURL* handle, const std::vector<FormPart>& parts,
                                std::vector<StreamPartState>& states) {
  if (parts.empty() && states.empty()) return nullptr;
  auto mime = std::make_unique<Mime>(handle);
  for (const auto& part : parts) {
    curl_mimepart* p = curl_mime_addpart(mime->get());
    curl_mime_name(p, part.name.c_str());
    curl_mime_type(p, part.content_type.c_str());
    curl_mime_data(p, part.content.data(), part.content.size());
    if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
  }
  for (auto& state : states) {
    curl_mimepart* p = curl_mime_addpart(mime->get());
    curl_mime_name(p, state.part.name.c_str());
    curl_mime_type(p, state.part.content_type.c_str());
    curl_mime_data_cb(p, state.part.size, &OnReadStreamPart, nullptr, nullptr, &state);
    if (!state.part.filename.empty()) curl_mime_filename(p, state.part.filename.c_str());
  }
  return mime;
}

void SetReceivers(CurlHandle& handle, const ReceiveCallback* receive, Response* response, std::string* headerText) {
  if (receive && *receive) {
    handle.SetOpt(CURLOPT_WRITEFUNCTION, &OnReceiveToSink);
    handle.SetOpt(CURLOPT_WRITEDATA, const_cast<void*>(static_cast<const void*>(receive)));
  } else {
    handle.SetOpt(CURLOPT_WRITEFUNCTION, &OnReceiveToString);
    handle.SetOpt(CURLOPT_WRITEDATA, static_cast<void*>(handle.Body(response)));
  }
  handle.SetOpt(CURLOPT_HEADERFUNCTION, &OnReceiveHeader);
  handle.SetOpt(CURLOPT_HEADERDATA, static_cast<void*>(headerText));
}

void SetProgress(CurlHandle& handle, const ProgressCallback* progress) {
  if (!progress || !*progress) return;
  handle.SetOpt(CURLOPT_NOPROGRESS, false);
  handle.SetOpt(CURLOPT_XFERINFOFUNCTION, &OnXferInfo);
  handle.SetOpt(CURLOPT_XFERINFODATA, const_cast<void*>(static_cast<const void*>(progress)));
}

}  // namespace async_http_client::internal
