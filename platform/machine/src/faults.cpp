// Fault rules: machine.json "faults" plus the rules a test adds, read into one list per kind.
#include "qx/faults.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "qx/disks.h"
#include "qx/machine.h"
#include "qx/toolfaults.h"

namespace qx::faults {
namespace {

using Json = nlohmann::ordered_json;

bool IsCount(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0); }

template <class T>
std::optional<T> Count(const Json& rule, const char* key) {
  if (!rule.contains(key) || !IsCount(rule[key])) return std::nullopt;
  return rule[key].get<T>();
}

std::optional<std::string> Text(const Json& rule, const char* key) {
  if (!rule.contains(key) || !rule[key].is_string()) return std::nullopt;
  return rule[key].get<std::string>();
}

// Counted firings are keyed by the rule's text with its keys sorted, however it was written.
std::string Id(const Json& rule) { return nlohmann::json::parse(rule.dump()).dump(); }

bool ValidateFileRule(const Json& rule, std::string* e) {
  bool ok = rule["path"].is_string() && rule.contains("write_fails_after") != rule.contains("read_error_at");
  for (auto it = rule.begin(); ok && it != rule.end(); ++it)
    ok = it.key() == "path" ||
         ((it.key() == "write_fails_after" || it.key() == "read_error_at" || it.key() == "error") &&
          IsCount(it.value()));
  if (ok) return true;
  *e = "a file fault rule is {\"path\": PATTERN, \"write_fails_after\" or \"read_error_at\": N, \"error\": CODE}";
  return false;
}

bool ValidateFormatRule(const Json& rule, std::string* e) {
  const Json& f = rule["format"];
  bool ok = f.is_string() && (f == "FAT" || f == "NTFS" || f == "*") && rule.contains("command");
  for (auto it = rule.begin(); ok && it != rule.end(); ++it)
    ok = it.key() == "format" || (it.key() == "text" && it.value().is_string()) ||
         ((it.key() == "command" || it.key() == "times") && IsCount(it.value()));
  if (ok) return true;
  *e = "a format fault rule is {\"format\": \"FAT\" | \"NTFS\" | \"*\", \"command\": N, \"text\": T, \"times\": K}";
  return false;
}

// Which keys each kind of disk-service rule takes besides "vds".
bool ValidateVdsRule(const Json& rule, std::string* e) {
  static const std::pair<const char*, std::vector<std::string>> kKinds[] = {
      {"unavailable", {"times"}}, {"lost", {"disk"}}, {"delete_error", {"disk", "offset", "error", "times"}}};
  const Json& v = rule["vds"];
  for (const auto& [kind, keys] : kKinds) {
    if (v != kind) continue;
    bool ok = std::string(kind) == "unavailable" || rule.contains("disk");
    for (auto it = rule.begin(); ok && it != rule.end(); ++it)
      ok = it.key() == "vds" || (std::find(keys.begin(), keys.end(), it.key()) != keys.end() && IsCount(it.value()));
    if (ok) return true;
  }
  *e = "a vds fault rule is {\"vds\": \"unavailable\", \"times\": T}, {\"vds\": \"lost\", \"disk\": N} or "
       "{\"vds\": \"delete_error\", \"disk\": N, \"offset\": O, \"error\": HRESULT, \"times\": T}";
  return false;
}

bool ValidateCompanionRule(const Json& rule, std::string* e) {
  bool ok = rule["companion"].is_string() && !rule["companion"].get<std::string>().empty();
  for (auto it = rule.begin(); ok && it != rule.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = it.value();
    ok = k == "companion" || (k == "greeting" && v.is_string()) || (k == "hang" && v.is_boolean()) ||
         (k == "exit_after_ms" && IsCount(v)) ||
         (k == "greeting_parts" && IsCount(v) && v.get<uint64_t>() >= 1 && v.get<uint64_t>() <= 1024);
  }
  if (ok) return true;
  *e = "a companion fault rule is {\"companion\": NAME, \"greeting\": TEXT, \"greeting_parts\": 1..1024, "
       "\"exit_after_ms\": T, \"hang\": true}";
  return false;
}

bool ValidateCallRule(const Json& rule, std::string* e) {
  bool ok = rule["call"].is_string() && !rule["call"].get<std::string>().empty();
  for (auto it = rule.begin(); ok && it != rule.end(); ++it)
    ok = it.key() == "call" ||
         ((it.key() == "nth" || it.key() == "error" || it.key() == "delay_ms") && IsCount(it.value()));
  if (ok) return true;
  *e = "a call fault rule is {\"call\": NAME, \"nth\": N, \"error\": CODE, \"delay_ms\": T}";
  return false;
}

CompanionRule CompanionOf(const Json& r) {
  CompanionRule c;
  c.companion = r["companion"].get<std::string>();
  c.greeting = Text(r, "greeting");
  c.greetingParts = Count<uint32_t>(r, "greeting_parts").value_or(1);
  c.exitAfterMs = Count<uint64_t>(r, "exit_after_ms");
  c.hang = r.value("hang", false);
  return c;
}

VdsRule VdsOf(const Json& r) {
  VdsRule v;
  const std::string kind = r["vds"].get<std::string>();
  v.kind = kind == "lost"           ? VdsRule::Kind::Lost
           : kind == "delete_error" ? VdsRule::Kind::DeleteError
                                    : VdsRule::Kind::Unavailable;
  v.disk = Count<uint32_t>(r, "disk");
  v.offset = Count<uint64_t>(r, "offset").value_or(0);
  if (auto e = Count<uint32_t>(r, "error")) v.error = *e;
  v.times = Count<uint64_t>(r, "times");
  v.id = Id(r);
  return v;
}

DiskRule DiskOf(const Json& r) {
  struct Key {
    const char* name;
    DiskRule::Kind kind;
  };
  static const Key kKeys[] = {{"write_error", DiskRule::Kind::WriteError},  {"read_error", DiskRule::Kind::ReadError},
                              {"short_write", DiskRule::Kind::ShortWrite},  {"open_busy", DiskRule::Kind::OpenBusy},
                              {"hang_on_open", DiskRule::Kind::HangOnOpen}, {"extents", DiskRule::Kind::Extents},
                              {"holder_at", DiskRule::Kind::HolderAt},      {"unplug_at", DiskRule::Kind::UnplugAt},
                              {"unplug_on", DiskRule::Kind::UnplugOn},      {"free", DiskRule::Kind::Free}};
  DiskRule d;
  for (const Key& k : kKeys)
    if (r.contains(k.name)) {
      d.kind = k.kind;
      d.value = Count<uint64_t>(r, k.name).value_or(0);
    }
  d.disk = Count<uint32_t>(r, "disk");
  d.volume = Text(r, "volume").value_or("");
  d.error = Count<uint32_t>(r, "error");
  d.times = Count<uint64_t>(r, "times");
  // Once per process: a stick put back stays in.
  if (d.kind == DiskRule::Kind::UnplugAt || d.kind == DiskRule::Kind::UnplugOn) d.times = 1;
  d.pattern = Text(r, "unplug_on").value_or("");
  d.partition = Count<uint32_t>(r, "partition").value_or(0);
  d.after = Count<uint64_t>(r, "after").value_or(0);
  d.pid = Count<uint32_t>(r, "pid").value_or(0);
  d.process = Text(r, "process").value_or("");
  d.id = Id(r);
  return d;
}

ToolRule ToolOf(const Json& r) {
  ToolRule t;
  t.tool = qx::toolfaults::ToolName(r["tool"].get<std::string>());
  t.args = Text(r, "args");
  t.exit = Count<uint32_t>(r, "exit");
  t.output = Text(r, "output");
  t.hang = r.value("hang", false);
  t.nostart = r.value("nostart", false);
  if (auto e = Count<uint32_t>(r, "error")) t.error = *e;
  t.chunk = Count<size_t>(r, "chunk").value_or(0);
  t.chunkMs = Count<uint32_t>(r, "chunk_ms").value_or(0);
  t.times = Count<uint64_t>(r, "times");
  t.id = Id(r);
  return t;
}

std::atomic<void (*)(uint32_t)> g_sleepMs{nullptr};

struct Counted {
  CallRule rule;
  uint64_t count = 0;  // matching calls since the rule came into force
};

struct State {
  std::mutex mutex;
  bool loaded = false;  // mutex held: machine and its counts are those of the current machine
  RuleSet machine;
  RuleSet added;
  std::vector<Counted> calls;  // the call rules of both, machine rules first
};

State& TheState() {
  static State* state = new State;
  return *state;
}

void CountCalls(State& s) {
  s.calls.clear();
  for (const RuleSet* set : {&s.machine, &s.added})
    for (const auto& rule : set->calls) s.calls.push_back({rule, 0});
}

// Machine rules come in force when the process first asks or switches machine.
void EnsureLoaded(State& s) {
  if (s.loaded) return;
  s.loaded = true;
  s.machine = qx::machine::Current()->faults;
  CountCalls(s);
}

const bool kRegistered = [] {
  qx::machine::OnReload([] {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = false;
    s.added = RuleSet();
  });
  return true;
}();

template <class T>
std::vector<T> Both(std::vector<T> RuleSet::*list) {
  (void)kRegistered;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  std::vector<T> out = s.machine.*list;
  out.insert(out.end(), (s.added.*list).begin(), (s.added.*list).end());
  return out;
}

}  // namespace

bool Validate(const Json& rule, std::string* error) {
  if (!rule.is_object()) {
    *error = "each fault rule must be an object";
    return false;
  }
  if (rule.contains("vds")) return ValidateVdsRule(rule, error);
  if (rule.contains("companion")) return ValidateCompanionRule(rule, error);
  if (!qx::disks::ValidateFault(rule, error)) return false;
  if (rule.contains("tool")) return qx::toolfaults::Validate(rule, error);
  if (rule.contains("path")) return ValidateFileRule(rule, error);
  if (rule.contains("format")) return ValidateFormatRule(rule, error);
  if (rule.contains("call")) return ValidateCallRule(rule, error);
  // A rule no family reads would be dropped without a word.
  if (rule.contains("disk") || rule.contains("volume")) return true;
  *error = "a fault rule names one of call, path, disk, volume, tool, format, vds or companion";
  return false;
}

void Parse(const Json& rule, RuleSet* into) {
  into->raw.push_back(rule);
  std::string unused;
  if (!Validate(rule, &unused)) return;
  if (rule.contains("vds")) {
    into->vds.push_back(VdsOf(rule));
  } else if (rule.contains("companion")) {
    into->companions.push_back(CompanionOf(rule));
  } else if (rule.contains("tool")) {
    into->tools.push_back(ToolOf(rule));
  } else if (rule.contains("disk") || rule.contains("volume")) {
    into->disks.push_back(DiskOf(rule));
  } else if (rule.contains("format")) {
    into->formats.push_back({rule["format"].get<std::string>(), Count<uint32_t>(rule, "command").value_or(0),
                             Text(rule, "text").value_or(""), Count<uint64_t>(rule, "times")});
  } else if (rule.contains("path")) {
    into->files.push_back({rule["path"].get<std::string>(), Count<uint64_t>(rule, "write_fails_after"),
                           Count<uint64_t>(rule, "read_error_at"), Count<uint32_t>(rule, "error")});
  } else if (auto call = Text(rule, "call")) {
    CallRule c{*call, Count<uint64_t>(rule, "nth")};
    if (auto delay = Count<uint64_t>(rule, "delay_ms")) {
      // 0xFFFFFFFF would be a wait without end.
      c.delayMs = static_cast<uint32_t>(std::min<uint64_t>(*delay, 0xFFFFFFFEu));
      c.error.reset();
    }
    if (auto e = Count<uint32_t>(rule, "error")) c.error = *e;
    into->calls.push_back(c);
  }
}

void Add(const nlohmann::json& rule) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  EnsureLoaded(s);
  RuleSet one;
  Parse(Json::parse(rule.dump()), &one);
  for (const auto& c : one.calls) s.calls.push_back({c, 0});
  s.added.calls.insert(s.added.calls.end(), one.calls.begin(), one.calls.end());
  s.added.files.insert(s.added.files.end(), one.files.begin(), one.files.end());
  s.added.disks.insert(s.added.disks.end(), one.disks.begin(), one.disks.end());
  s.added.tools.insert(s.added.tools.end(), one.tools.begin(), one.tools.end());
  s.added.formats.insert(s.added.formats.end(), one.formats.begin(), one.formats.end());
  s.added.vds.insert(s.added.vds.end(), one.vds.begin(), one.vds.end());
  s.added.companions.insert(s.added.companions.end(), one.companions.begin(), one.companions.end());
  s.added.raw.insert(s.added.raw.end(), one.raw.begin(), one.raw.end());
}

void Clear() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.added = RuleSet();
  s.loaded = false;
}

void SetDelayClock(void (*sleepMs)(uint32_t ms)) { g_sleepMs = sleepMs; }

std::optional<uint32_t> Hit(const char* call) {
  (void)kRegistered;
  State& s = TheState();
  std::optional<uint32_t> result;
  uint32_t delay = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    EnsureLoaded(s);
    for (auto& c : s.calls) {
      if (c.rule.call != call) continue;
      ++c.count;
      if (c.rule.nth && *c.rule.nth != c.count) continue;
      delay = std::max(delay, c.rule.delayMs);
      if (!result) result = c.rule.error;
    }
  }
  // Outside the lock: other threads' calls go on while this one waits.
  void (*sleep)(uint32_t) = g_sleepMs;
  if (delay && sleep) sleep(delay);
  return result;
}

std::vector<FileRule> FileRules() { return Both(&RuleSet::files); }
std::vector<DiskRule> DiskRules() { return Both(&RuleSet::disks); }
std::vector<ToolRule> ToolRules() { return Both(&RuleSet::tools); }
std::vector<FormatRule> FormatRules() { return Both(&RuleSet::formats); }
std::vector<VdsRule> VdsRules() { return Both(&RuleSet::vds); }
std::vector<CompanionRule> CompanionRules() { return Both(&RuleSet::companions); }

std::vector<nlohmann::json> Rules() {
  std::vector<nlohmann::json> out;
  for (const auto& r : Both(&RuleSet::raw)) out.push_back(nlohmann::json::parse(r.dump()));
  return out;
}

}  // namespace qx::faults
