// Tool fault rules: matching, and "times" counted across processes under the machine's lock.
#include "qx/toolfaults.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "qx/faults.h"
#include "qx/hostlock.h"

namespace qx::toolfaults {
namespace {

bool ArgsMatch(const nlohmann::json& rule, const std::string& args) {
  if (!rule.contains("args")) return true;
  try {
    std::regex re(rule["args"].get<std::string>(), std::regex::icase | std::regex::ECMAScript);
    return std::regex_search(args, re);
  } catch (const std::exception&) {
    return false;
  }
}

// Uses up one run of a counted rule; false when it is already used up.
bool TakeCount(const nlohmann::json& rule) {
  if (!rule.contains("times")) return true;
  const uint64_t times = rule["times"].get<uint64_t>();
  qx::HostLock lock(qx::MachineLockPath("toolfaults.lock"));
  if (!lock.ok()) return false;
  std::string file = qx::MachineLockPath("toolfaults.json");
  nlohmann::json counts = nlohmann::json::object();
  {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    auto parsed = nlohmann::json::parse(ss.str(), nullptr, false);
    if (parsed.is_object()) counts = parsed;
  }
  std::string key = rule.dump();
  uint64_t used = counts.value(key, uint64_t{0});
  bool ok = used < times;
  if (ok) {
    counts[key] = used + 1;
    std::string tmp = file + ".tmp";
    std::ofstream(tmp) << counts.dump();
    ::rename(tmp.c_str(), file.c_str());
  }
  return ok;
}

}  // namespace

std::string ToolName(const std::string& pathOrName) {
  std::string name = pathOrName.substr(pathOrName.find_last_of("/\\:") + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* ext : {".exe", ".com"})
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0) name.resize(name.size() - 4);
  return name;
}

std::optional<nlohmann::json> Match(const std::string& tool, const std::string& args, bool starting) {
  for (const auto& rule : qx::faults::Rules()) {
    if (!rule.is_object() || !rule.contains("tool") || !rule["tool"].is_string()) continue;
    if (ToolName(rule["tool"].get<std::string>()) != tool || !ArgsMatch(rule, args)) continue;
    bool nostart = rule.value("nostart", false);
    if (!starting && nostart) continue;
    if (starting && !nostart) return std::nullopt;  // the tool starts and acts on the rule itself
    if (!TakeCount(rule)) continue;
    return rule;
  }
  return std::nullopt;
}

bool Validate(const nlohmann::ordered_json& rule, std::string* error) {
  auto count = [](const nlohmann::ordered_json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
  };
  for (auto it = rule.begin(); it != rule.end(); ++it) {
    const std::string& k = it.key();
    const auto& v = it.value();
    bool ok = true;
    if (k == "tool" || k == "output") {
      ok = v.is_string() && (k != "tool" || !v.get<std::string>().empty());
    } else if (k == "args") {
      ok = v.is_string();
      if (ok) {
        try {
          std::regex re(v.get<std::string>(), std::regex::icase | std::regex::ECMAScript);
        } catch (const std::exception&) {
          *error = "tool fault: \"args\" is not a valid regular expression";
          return false;
        }
      }
    } else if (k == "hang" || k == "nostart") {
      ok = v.is_boolean();
    } else if (k == "exit" || k == "error" || k == "chunk_ms" || k == "times") {
      ok = count(v);
    } else if (k == "chunk") {
      ok = count(v) && v.get<uint64_t>() > 0;
    } else {
      *error = "tool fault: unknown key " + k;
      return false;
    }
    if (!ok) {
      *error = "tool fault: bad value for " + k;
      return false;
    }
  }
  return true;
}

}  // namespace qx::toolfaults
