// qxmachine: makes and edits simulated machines.
//   qxmachine init DIR [--acp N] [--oemcp N]
//   qxmachine show DIR
//   qxmachine set DIR KEY VALUE     (VALUE is JSON when it parses, else a string; null removes)
//   qxmachine reg import DIR FILE   (a .reg file into the machine's registry, all or nothing)
//   qxmachine reg export DIR KEY    (the key and everything below it as .reg text, UTF-8)
// Exit codes: 0 done, 1 failed, 2 usage or a refused value.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qx/machine.h"
#include "qx/registry.h"
#include "qx/utf8.h"

namespace {

int Usage() {
  std::fputs(
      "usage: qxmachine init DIR [--acp N] [--oemcp N]\n"
      "       qxmachine show DIR\n"
      "       qxmachine set DIR KEY VALUE\n"
      "       qxmachine reg import DIR FILE\n"
      "       qxmachine reg export DIR KEY\n",
      stderr);
  return 2;
}

std::optional<unsigned> ParsePage(const std::string& s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(s));
}

int Init(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::optional<unsigned> acp, oemcp;
  for (size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--acp" || args[i] == "--oemcp") && i + 1 < args.size()) {
      auto page = ParsePage(args[i + 1]);
      if (!page || !qx::machine::IsSupportedCodePage(*page)) {
        std::fprintf(stderr, "qxmachine: unsupported code page %s\n", args[i + 1].c_str());
        return 2;
      }
      (args[i] == "--acp" ? acp : oemcp) = page;
      ++i;
    } else {
      return Usage();
    }
  }
  std::string error;
  if (!qx::machine::Init(args[0], acp, oemcp, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Show(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::ifstream in(args[0] + "/machine.json", std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qxmachine: %s holds no machine.json\n", args[0].c_str());
    return 1;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  qx::machine::Json value = qx::machine::Json::parse(args[2], nullptr, false);
  if (value.is_discarded()) value = args[2];
  std::string error;
  std::string file = args[0] + "/machine.json";
  if (!std::ifstream(file)) {
    std::fprintf(stderr, "qxmachine: %s holds no machine.json\n", args[0].c_str());
    return 1;
  }
  if (!value.is_null() && !qx::machine::ValidateKey(args[1], value, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return 2;
  }
  if (!qx::machine::SetKey(args[0], args[1], value, &error)) {
    std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
    return error.rfind("unknown key", 0) == 0 ? 2 : 1;
  }
  return 0;
}

int Reg(const std::vector<std::string>& args) {
  if (args.size() != 3 || (args[0] != "import" && args[0] != "export")) return Usage();
  if (!std::ifstream(args[1] + "/machine.json")) {
    std::fprintf(stderr, "qxmachine: %s holds no machine.json\n", args[1].c_str());
    return 1;
  }
  std::string error;
  if (args[0] == "import") {
    if (qx::registry::ImportRegFile(args[1], args[2], &error)) return 0;
  } else {
    std::string out;
    if (qx::registry::ExportRegKey(args[1], qx::utf8::Decode(args[2]), &out, &error))
      return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
  }
  std::fprintf(stderr, "qxmachine: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "init") return Init(args);
  if (command == "show") return Show(args);
  if (command == "set") return Set(args);
  if (command == "reg") return Reg(args);
  return Usage();
}
