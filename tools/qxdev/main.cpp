#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <map>

#include "../common/args.h"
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

// The family being run, for the refusals' "qxdev FAMILY:".
std::string& Current() {
  static std::string family;
  return family;
}

void Write(FILE* f, const std::wstring& line) {
  std::string s = qx::utf8::Encode(line) + "\n";
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

int GeneralUsage() {
  std::string names;
  for (auto& [name, f] : Families()) names += " " + name;
  std::fprintf(stderr, "usage: qxdev FAMILY COMMAND ARGS... (families:%s)\n", names.c_str());
  return kRefused;
}

// Every family's usage, on stdout.
int Help() {
  std::printf("usage: qxdev FAMILY COMMAND ARGS...: runs library functions on the machine named by QX_MACHINE\n");
  for (auto& [name, f] : Families()) std::printf("  qxdev %s %s\n", name.c_str(), f.usage);
  std::printf("Exit codes: 0 done, 1 failed, 2 usage or a refused value.\n");
  return 0;
}

}  // namespace

bool Register(const char* family, Handler handler, const char* usage) {
  Families()[family] = {handler, usage};
  return true;
}

std::wstring Wide(const std::string& utf8) { return qx::utf8::Decode(utf8); }
std::string Utf8(const std::wstring& text) { return qx::utf8::Encode(text); }
void Out(const std::wstring& line) { Write(stdout, line); }
// A library's own message is shown as it is (some hold a line break), only cut when long.
void Err(const std::wstring& line) { Write(stderr, Wide(qxtools::Cut(Utf8(line)))); }

// Hex digits, blanks between bytes allowed: "D6D0 CEC4".
bool ParseHex(const std::string& text, std::string* bytes) {
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits.push_back(c);
  }
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes->push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return true;
}

int Usage(const char* family) {
  auto it = Families().find(family);
  if (it != Families().end()) std::fprintf(stderr, "usage: qxdev %s %s\n", family, it->second.usage);
  return kRefused;
}

int Refuse(const std::wstring& what) {
  Err(Wide(qxtools::OneLine("qxdev " + Current() + ": " + Utf8(what))));
  return kRefused;
}

std::wstring Shown(const std::string& arg) { return Wide(qxtools::Shown(arg)); }

std::optional<uint64_t> Number(const char* what, const std::string& text, uint64_t max, uint64_t min) {
  std::string why;
  std::optional<uint64_t> value = qxtools::ParseNumber(what, text, max, min, &why);
  if (!value) Refuse(Wide(why));
  return value;
}

bool Given(const char* what, const std::string& text) {
  if (!text.empty()) return true;
  Refuse(Wide(what) + L" is empty");
  return false;
}

bool ParseSize(const std::string& text, int* w, int* h) {
  size_t x = text.find('x');
  if (x == std::string::npos) {
    Refuse(L"the --size " + Shown(text) + L" is not WIDTHxHEIGHT");
    return false;
  }
  auto width = Number("the width", text.substr(0, x), 32767);
  auto height = width ? Number("the height", text.substr(x + 1), 32767) : std::nullopt;
  if (!height) return false;
  *w = static_cast<int>(*width);
  *h = static_cast<int>(*height);
  return true;
}

}  // namespace qxdev

int main(int argc, char** argv) {
  auto& families = qxdev::Families();
  if (qxtools::HelpAsked(argc, argv)) return qxdev::Help();
  if (argc < 2 || !families.count(argv[1])) return qxdev::GeneralUsage();
  qxdev::Current() = argv[1];
  if (argc < 3) return qxdev::Usage(argv[1]);
  std::vector<std::string> args(argv + 3, argv + argc);
  // As the product's start-up does before the first HTTP client exists.
  curl_global_init(CURL_GLOBAL_ALL);
  int code = 1;
  try {
    code = families[argv[1]].handler(argv[2], args);
  } catch (const std::exception& e) {
    // A library's exception is a failed operation, reported on one line rather than an abort.
    qxdev::Err(qxdev::Wide(std::string("qxdev ") + argv[1] + ": " + e.what()));
  }
  curl_global_cleanup();
  return code;
}
