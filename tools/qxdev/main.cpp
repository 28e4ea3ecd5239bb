#include <curl/curl.h>

#include <cstdio>
#include <map>

#include "qx/utf8.h"
#include "qxdev.h"

namespace qxdev {
namespace {

struct Family {
  Handler handler;
  const char* usage;
};

std::map<std::string, Family>& Families() {
  static std::map<std::string, Family> families;
  return families;
}

void Write(FILE* f, const std::wstring& line) {
  std::string s = qx::utf8::Encode(line) + "\n";
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

}  // namespace

bool Register(const char* family, Handler handler, const char* usage) {
  Families()[family] = {handler, usage};
  return true;
}

std::wstring Wide(const std::string& utf8) { return qx::utf8::Decode(utf8); }
std::string Utf8(const std::wstring& text) { return qx::utf8::Encode(text); }
void Out(const std::wstring& line) { Write(stdout, line); }
void Err(const std::wstring& line) { Write(stderr, line); }

int Usage(const char* family) {
  auto it = Families().find(family);
  if (it != Families().end()) std::fprintf(stderr, "usage: qxdev %s %s\n", family, it->second.usage);
  return 2;
}

}  // namespace qxdev

int main(int argc, char** argv) {
  auto& families = qxdev::Families();
  if (argc < 3 || !families.count(argv[1])) {
    std::fputs("usage: qxdev FAMILY COMMAND ARGS...\nfamilies:", stderr);
    for (auto& [name, f] : families) std::fprintf(stderr, " %s", name.c_str());
    std::fputs("\n", stderr);
    return 2;
  }
  std::vector<std::string> args(argv + 3, argv + argc);
  // As the product's start-up does before the first HTTP client exists.
  curl_global_init(CURL_GLOBAL_ALL);
  int code = families[argv[1]].handler(argv[2], args);
  curl_global_cleanup();
  return code;
}
