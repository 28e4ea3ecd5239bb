// qxdev url: URL percent-coding of the text's bytes as given.
#include <cstdio>
#include <string>
#include <vector>

#include "UrlCode.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "url";

int Print(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Url(const std::string& command, const std::vector<std::string>& args) {
  if (command == "encode" && args.size() == 1) return Print(UrlEncodeUtf8(args[0], true));
  if (command == "encode" && args.size() == 2 && args[0] == "--plain") return Print(UrlEncode(args[1], false));
  if (command == "decode" && args.size() == 1) return Print(UrlDecode(args[0]));
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Url, "encode [--plain] TEXT | decode TEXT");
