// qxdev cmdline: the "/name=value" command-line parser.
#include <string>
#include <vector>

#include "RegEx.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "cmdline";

int CmdLine(const std::string& command, const std::vector<std::string>& args) {
  CCmdLineParse parser;
  if (command == "parse" && args.size() == 1) {
    if (!parser.Parse(qxdev::Wide(args[0]))) {
      qxdev::Err(parser.GetErrMsg());
      return 1;
    }
    for (const auto& [name, value] : parser.Switches())
      qxdev::Out(name + L"\t" + value + L"\t" + parser.GetValue(name));
    return 0;
  }
  if (command == "build" && !args.empty()) {
    for (const auto& arg : args) {
      auto eq = arg.find('=');
      if (eq == std::string::npos) return qxdev::Usage(kFamily);
      parser.SetValue(qxdev::Wide(arg.substr(0, eq)), qxdev::Wide(arg.substr(eq + 1)));
    }
    qxdev::Out(parser.BuildCmdLine());
    return 0;
  }
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, CmdLine, "parse LINE | build NAME=VALUE...");
