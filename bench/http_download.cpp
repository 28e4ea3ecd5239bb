// bench-http-download URL CA FILE: downloads URL into FILE with the HTTP client, as curl -o does.
#include <curl/curl.h>

#include <cstdio>
#include <string_view>

#include "http/HttpClient.h"

const char kUsage[] = "usage: bench-http-download URL CA FILE\n";

int main(int argc, char** argv) {
  if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::printf("%sDownloads URL into FILE with the HTTP client, trusting CA (bench/http-download.sh runs it).\n",
                kUsage);
    return 0;
  }
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_ALL);
  async_http_client::SetDefaultCaInfo(argv[2]);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  async_http_client::HttpClient client(argv[1]);
  auto result = client.Get([out](const char* data, size_t n) { return std::fwrite(data, 1, n, out) == n; });
  bool closed = std::fclose(out) == 0;
  curl_global_cleanup();
  if (result.code != 0 || result->status != 200 || !closed) {
    std::fprintf(stderr, "status=%d code=%d\n", result->status, result.code);
    return 1;
  }
  return 0;
}
