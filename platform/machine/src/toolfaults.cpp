// Tool fault rules: matching, and "times" counted across processes under the machine's lock.
#include "qx/toolfaults.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "qx/faults.h"
#include "qx/hostfile.h"
#include "qx/hostlock.h"

namespace qx::toolfaults {
namespace {

bool ArgsMatch(const qx::faults::ToolRule& rule, const std::string& args) {
  if (!rule.args) return true;
  try {
    std::regex re(*rule.args, std::regex::icase | std::regex::ECMAScript);
    return std::regex_search(args, re);
  } catch (const std::exception&) {
    return false;
  }
}

// Uses up one run of a counted rule; false when it is already used up.
bool TakeCount(const qx::faults::ToolRule& rule) {
  if (!rule.times) return true;
  const uint64_t times = *rule.times;
  qx::HostLock lock(qx::MachineLockPath("toolfaults.lock"));
  if (!lock.ok()) return false;
  std::string file = qx::MachineLockPath("toolfaults.json");
  std::string text;
  nlohmann::json counts = nlohmann::json::object();
  if (qx::hostfile::Read(file, &text)) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object()) counts = parsed;
  }
  uint64_t used = counts.value(rule.id, uint64_t{0});
  if (used >= times) return false;
  counts[rule.id] = used + 1;
  // A run that cannot be counted is not taken: the rule would otherwise fire past its times.
  std::string error;
  return qx::hostfile::WriteAtomic(file, counts.dump(), 0644, &error);
}

}  // namespace

std::string ToolName(const std::string& pathOrName) {
  std::string name = pathOrName.substr(pathOrName.find_last_of("/\\:") + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* ext : {".exe", ".com"})
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0) name.resize(name.size() - 4);
  return name;
}

std::optional<qx::faults::ToolRule> Match(const std::string& tool, const std::string& args, bool starting) {
  for (const auto& rule : qx::faults::ToolRules()) {
    if (rule.tool != tool || !ArgsMatch(rule, args)) continue;
    if (!starting && rule.nostart) continue;
    if (starting && !rule.nostart) return std::nullopt;  // the tool starts and acts on the rule itself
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
