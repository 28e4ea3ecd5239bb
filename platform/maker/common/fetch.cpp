#include "fetch.h"

#include <curl/curl.h>

#include "qx/machine.h"
#include "qx/trust.h"

namespace makermodule {
namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  if (out) static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// curl calls it at least once a second, even while the peer sends nothing.
int Progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return cancel && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

}  // namespace

bool Fetch(const std::string& url, const std::string* post, const char* contentType, std::string* body, long timeoutMs,
           const std::atomic<bool>* cancel) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  std::string roots = qx::trust::Bundle(qx::machine::Root());
  curl_blob blob{roots.data(), roots.size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (cancel) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  }
  if (!roots.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  curl_slist* headers = nullptr;
  if (post) {
    headers = curl_slist_append(headers, (std::string("Content-Type: ") + contentType).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
  }
  // Always a sink: without one curl would print the answer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  long status = 0;
  bool ok = curl_easy_perform(curl) == CURLE_OK &&
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return ok;
}

}  // namespace makermodule
