// qxdev base64: CBase64Ex over standard input and output.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Base64Ex.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "base64";

std::string ReadStdin() {
  std::cin >> std::noskipws;
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int Write(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Base64(const std::string& command, const std::vector<std::string>& args) {
  if (!args.empty()) return qxdev::Usage(kFamily);
  CBase64Ex codec;
  std::string input = ReadStdin();
  if (command == "encode")
    return Write(codec.Encode(reinterpret_cast<const unsigned char*>(input.data()), input.size()));
  if (command != "decode") return qxdev::Usage(kFamily);
  std::string bytes = codec.Decode(input.data(), input.size());
  if (*codec.GetErrMsg()) {
    qxdev::Err(codec.GetErrMsg());
    return 1;
  }
  return Write(bytes);
}

}  // namespace

QXDEV_FAMILY(kFamily, Base64, "encode | decode  (standard input to standard output)");
