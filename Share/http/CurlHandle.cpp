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

size_t OnReceiveToString(char* data, size_t size, size_t count, void* response) {
  static_cast<Response*>(response)->body.append(data, size * count);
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
