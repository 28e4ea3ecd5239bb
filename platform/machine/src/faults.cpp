// Fault rules: machine.json "faults" plus the rules a test adds.
#include "qx/faults.h"

#include <mutex>
#include <string>

#include "qx/machine.h"

namespace qx::faults {
namespace {

struct Active {
  nlohmann::json rule;
  uint64_t count = 0;  // matching calls since the rule came into force
};

struct State {
  std::mutex mutex;
  std::string loadedRoot;
  bool loaded = false;
  std::vector<Active> machineRules;
  std::vector<Active> added;
};

State& TheState() {
  static State* state = new State;
  return *state;
}

// Machine rules are (re)read when the process first asks or switches machine.
void EnsureLoaded(State& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.machineRules.clear();
  auto snap = qx::machine::Current();
  if (snap->desc.contains("faults") && snap->desc["faults"].is_array())
    for (const auto& r : snap->desc["faults"]) s.machineRules.push_back({nlohmann::json::parse(r.dump()), 0});
}

const bool kRegistered = [] {
  qx::machine::OnReload([] {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = false;
    s.added.clear();
  });
  return true;
}();

std::optional<uint32_t> Apply(Active& a, const char* call) {
  const auto& r = a.rule;
  if (!r.is_object() || !r.contains("call") || !r["call"].is_string() || r["call"] != call)
    return std::nullopt;
  ++a.count;
  if (r.contains("nth") && r["nth"].is_number_integer() && r["nth"].get<int64_t>() != static_cast<int64_t>(a.count))
    return std::nullopt;
  return r.value("error", 31u);
}

}  // namespace

void Add(const nlohmann::json& rule) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  s.added.push_back({rule, 0});
}

void Clear() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.added.clear();
  s.loaded = false;
}

std::optional<uint32_t> Hit(const char* call) {
  (void)kRegistered;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  std::optional<uint32_t> result;
  for (auto* list : {&s.machineRules, &s.added})
    for (auto& a : *list) {
      auto e = Apply(a, call);
      if (e && !result) result = e;
    }
  return result;
}

std::vector<nlohmann::json> Rules() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  std::vector<nlohmann::json> out;
  for (auto* list : {&s.machineRules, &s.added})
    for (auto& a : *list) out.push_back(a.rule);
  return out;
}

}  // namespace qx::faults
