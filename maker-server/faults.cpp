#include "faults.h"

#include <charconv>
#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace maker {
namespace {

const char* const kKeys[] = {"status", "location", "delay_ms", "cut", "corrupt", "slow", "chunked", "drop"};

std::optional<uint64_t> ParseNumber(const std::string& text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// One key's value, as query text or as a faults.json value.
bool Apply(const std::string& key, const nlohmann::json& value, Faults* f, std::string* error) {
  if (key == "location") {
    if (!value.is_string()) return *error = "location must be text", false;
    f->location = value.get<std::string>();
    return true;
  }
  std::optional<uint64_t> number;
  if (value.is_number_unsigned())
    number = value.get<uint64_t>();
  else if (value.is_boolean())
    number = value.get<bool>() ? 1 : 0;
  else if (value.is_string())
    number = ParseNumber(value.get<std::string>());
  if (!number) return *error = key + " must be a number", false;
  if (key == "status") {
    if (*number < 200 || *number > 599) return *error = "status must be 200 to 599", false;
    f->status = static_cast<int>(*number);
  } else if (key == "delay_ms") {
    f->delayMs = std::min(*number, kMaxDelayMs);
  } else if (key == "cut") {
    f->cut = number;
  } else if (key == "corrupt") {
    f->corrupt = number;
  } else if (key == "slow") {
    if (*number == 0) return *error = "slow must be at least 1", false;
    f->slow = number;
  } else if (key == "chunked") {
    f->chunked = *number != 0;
  } else if (key == "drop") {
    f->drop = *number != 0;
  }
  return true;
}

// How often each faults.json rule has fired, by its text: `times` counts for the server's life.
std::mutex g_countsMutex;
std::map<std::string, uint64_t> g_counts;

bool ApplyRules(const std::string& path, const std::filesystem::path& data, Faults* f, std::string* error) {
  std::ifstream in(data / "faults.json");
  if (!in) return true;
  nlohmann::json rules = nlohmann::json::parse(in, nullptr, false);
  if (rules.is_discarded() || !rules.is_array()) return *error = "faults.json is not a JSON array", false;
  for (const auto& rule : rules) {
    if (!rule.is_object() || rule.value("path", "") != path) continue;
    if (rule.contains("times")) {
      if (!rule["times"].is_number_unsigned()) return *error = "times must be a number", false;
      std::lock_guard<std::mutex> lock(g_countsMutex);
      uint64_t& used = g_counts[rule.dump()];
      if (used >= rule["times"].get<uint64_t>()) continue;
      ++used;
    }
    for (const char* key : kKeys)
      if (rule.contains(key) && !Apply(key, rule[key], f, error)) return false;
  }
  return true;
}

}  // namespace

bool TakeFaults(httplib::Request& req, const std::filesystem::path& data, Faults* faults, std::string* error) {
  if (!ApplyRules(req.path, data, faults, error)) return false;
  for (const char* key : kKeys) {
    auto it = req.params.find(key);
    if (it == req.params.end()) continue;
    if (!Apply(key, it->second, faults, error)) return false;
    req.params.erase(key);
  }
  return true;
}

}  // namespace maker
