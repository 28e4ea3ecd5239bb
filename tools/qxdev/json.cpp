// qxdev json: the JSON writers, the jsoncpp reader and the object wrapper.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "JsonCpp.h"
#include "JsonCppReader.h"
#include "ObjJson.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "json";

int Rewrite(bool styled) {
  std::cin >> std::noskipws;
  std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  CJsonCppReader reader;
  Json::Value value;
  std::string errors;
  if (!reader.GetReader()->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    qxdev::Err(qxdev::Wide(errors));
    return 1;
  }
  std::string out = JsonValueToText(value, styled) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int JsonFamily(const std::string& command, const std::vector<std::string>& args) {
  if ((command == "compact" || command == "pretty") && args.empty()) return Rewrite(command == "pretty");
  if (command == "data" && !args.empty()) {
    CJsonCppData data;
    for (const auto& arg : args) {
      auto eq = arg.find('=');
      if (eq == std::string::npos) return qxdev::Usage(kFamily);
      data.SetValue(qxdev::Wide(arg.substr(0, eq)), qxdev::Wide(arg.substr(eq + 1)));
    }
    qxdev::Out(data.ToJsonString());
    return 0;
  }
  if (command == "obj" && args.size() == 2) {
    try {
      qxdev::Out(CObjJson(args[0]).GetWString(args[1], L""));
      return 0;
    } catch (const std::exception& e) {
      qxdev::Err(qxdev::Wide(e.what()));
      return 1;
    }
  }
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, JsonFamily, "compact | pretty  (standard input) | data KEY=VALUE... | obj TEXT KEY");
