// Loading, making and editing the simulated machine's description.
#include "qx/machine.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "qx/bcd.h"
#include "qx/clock.h"
#include "qx/disks.h"
#include "qx/hostlock.h"
#include "qx/registry.h"
#include "qx/toolfaults.h"

namespace fs = std::filesystem;

namespace qx::machine {
namespace {

std::mutex g_mutex;
std::shared_ptr<const Snapshot> g_current;
std::optional<std::string> g_switchedRoot;
unsigned g_processAcp = 0, g_processOemcp = 0;

std::vector<std::function<void()>>& Callbacks() {
  static auto* callbacks = new std::vector<std::function<void()>>;
  return *callbacks;
}

std::string DefaultRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/qxrenewsystem/machine";
}

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

// Writes the file beside its target and renames it over, so readers never see half a file.
bool WriteFileAtomic(const std::string& path, const std::string& data, std::string* error) {
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot write " + tmp;
    return false;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      *error = "cannot write " + tmp;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    *error = "cannot replace " + path;
    return false;
  }
  return true;
}

std::string Serialize(const Json& j) { return j.dump(2, ' ', false) + "\n"; }

// Adds the keys of `defaults` that `target` lacks, recursively through objects.
void FillMissing(Json& target, const Json& defaults) {
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    if (!target.contains(it.key())) {
      target[it.key()] = it.value();
    } else if (it.value().is_object() && target[it.key()].is_object()) {
      FillMissing(target[it.key()], it.value());
    }
  }
}

// Keys in the default order first, then any others in their own order.
Json Reordered(const Json& j, const Json& order) {
  if (!j.is_object() || !order.is_object()) return j;
  Json out = Json::object();
  for (auto it = order.begin(); it != order.end(); ++it)
    if (j.contains(it.key())) out[it.key()] = Reordered(j[it.key()], it.value());
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!out.contains(it.key())) out[it.key()] = it.value();
  return out;
}

std::string HostZone() {
  std::error_code ec;
  fs::path link = fs::read_symlink("/etc/localtime", ec);
  if (!ec) {
    std::string s = link.string();
    auto pos = s.find("zoneinfo/");
    if (pos != std::string::npos) return s.substr(pos + 9);
  }
  std::string tz;
  if (ReadFile("/etc/timezone", &tz)) {
    while (!tz.empty() && (tz.back() == '\n' || tz.back() == ' ')) tz.pop_back();
    if (!tz.empty()) return tz;
  }
  return "UTC";
}

Json LiveProcessor() {
  Json p = Json::object();
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  int logical = 0;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (key == "processor") ++logical;
    if (key == "model name" && !p.contains("name")) p["name"] = value;
    if (key == "vendor_id" && !p.contains("vendor")) p["vendor"] = value;
    if (key == "cpu cores" && !p.contains("cores")) p["cores"] = std::atoi(value.c_str());
  }
  p["logical"] = logical > 0 ? logical : static_cast<int>(std::thread::hardware_concurrency());
  if (!p.contains("cores")) p["cores"] = p["logical"];
  return p;
}

Json LiveMemory() {
  Json m = Json::object();
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb;
  std::string unit;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemTotal:") m["total"] = kb * 1024;
    if (key == "MemAvailable:") m["available"] = kb * 1024;
  }
  return m;
}

std::shared_ptr<const Snapshot> Load(const std::string& root) {
  std::string text;
  if (!ReadFile(root + "/machine.json", &text)) {
    std::fprintf(stderr,
                 "qx: the machine folder %s holds no machine.json (make one with: qxmachine init %s)\n",
                 root.c_str(), root.c_str());
    std::exit(1);
  }
  Json desc = Json::parse(text, nullptr, false);
  if (desc.is_discarded() || !desc.is_object()) {
    std::fprintf(stderr, "qx: %s/machine.json is not a JSON object\n", root.c_str());
    std::exit(1);
  }
  FillMissing(desc, Defaults());
  if (!desc.contains("processor")) desc["processor"] = LiveProcessor();
  if (!desc.contains("memory")) desc["memory"] = LiveMemory();
  if (!desc.contains("timezone")) desc["timezone"] = HostZone();
  auto snap = std::make_shared<Snapshot>();
  snap->root = root;
  snap->acp = desc["codepages"].value("acp", 936u);
  snap->oemcp = desc["codepages"].value("oemcp", 936u);
  if (g_processAcp) snap->acp = g_processAcp;
  if (g_processOemcp) snap->oemcp = g_processOemcp;
  snap->desc = std::move(desc);
  return snap;
}

std::string ResolveRoot() {
  if (g_switchedRoot) return *g_switchedRoot;
  const char* env = std::getenv("QX_MACHINE");
  if (env && *env) {
    std::string root = env;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
  }
  std::string root = DefaultRoot();
  if (!fs::exists(root + "/machine.json")) {
    std::string error;
    if (!Init(root, std::nullopt, std::nullopt, &error)) {
      std::fprintf(stderr, "qx: cannot make the default machine: %s\n", error.c_str());
      std::exit(1);
    }
  }
  return root;
}

void RunCallbacks() {
  // A callback may make a family register its own (first use), so run over a copy.
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    callbacks = Callbacks();
  }
  for (auto& cb : callbacks) cb();
}

bool MakeFolders(const std::string& dir, const Json& desc, std::string* error) {
  std::string user = desc["user"].value("name", "User");
  std::string sys = desc.value("system_drive", "C");
  std::vector<std::string> folders = {
      "drives/" + sys + "/Windows/System32",
      "drives/" + sys + "/Windows/SysWOW64",
      "drives/" + sys + "/Windows/Temp",
      "drives/" + sys + "/Program Files",
      "drives/" + sys + "/Program Files (x86)",
      "drives/" + sys + "/ProgramData/Microsoft/Windows/Start Menu/Programs",
      "drives/" + sys + "/Users/Public/Desktop",
      "drives/" + sys + "/Users/" + user + "/Desktop",
      "drives/" + sys + "/Users/" + user + "/Documents",
      "drives/" + sys + "/Users/" + user + "/Downloads",
      "drives/" + sys + "/Users/" + user + "/Videos",
      "drives/" + sys + "/Users/" + user + "/AppData/Local/Temp",
      "drives/" + sys + "/Users/" + user + "/AppData/Roaming",
      "disks", "bcd", "efivars", "wlan", "pipes", "out"};
  if (desc.contains("drives") && desc["drives"].is_object())
    for (auto it = desc["drives"].begin(); it != desc["drives"].end(); ++it)
      folders.push_back("drives/" + it.key());
  for (const auto& f : folders) {
    std::error_code ec;
    fs::create_directories(dir + "/" + f, ec);
    if (ec) {
      *error = "cannot make " + dir + "/" + f + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// Disk 0 with one partition per fixed drive, made once with the machine.
bool MakeSystemDisk(const std::string& dir, const Json& desc, std::string* error) {
  std::vector<qx::disks::SystemDrive> fixed;
  if (desc.contains("drives") && desc["drives"].is_object())
    for (auto it = desc["drives"].begin(); it != desc["drives"].end(); ++it) {
      const Json& d = it.value();
      if (it.key().size() != 1 || !d.is_object() || d.value("type", "fixed") != "fixed") continue;
      qx::disks::SystemDrive drive;
      drive.letter = it.key()[0];
      if (d.contains("size") && d["size"].is_number_unsigned()) drive.size = d["size"].get<uint64_t>();
      if (d.contains("fs") && d["fs"].is_string() && d["fs"] == "FAT32") drive.fs = "FAT32";
      fixed.push_back(drive);
    }
  return qx::disks::MakeSystemDisk(dir, desc.value("firmware", "uefi"), fixed, error);
}

// Exclusive lock on the machine folder while its description is read and rewritten.
std::string DirLockPath(const std::string& dir) { return dir + "/.machine.lock"; }

std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : key) {
    if (c == '.') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

}  // namespace

Json Defaults() {
  Json d = Json::object();
  d["schema"] = 1;
  d["windows"] = {{"product_name", "Windows 10 Pro"}, {"edition_id", "Professional"},
                  {"major", 10}, {"minor", 0}, {"build", 19045}, {"ubr", 3803},
                  {"display_version", "22H2"}, {"arch", "amd64"}};
  d["firmware"] = "uefi";
  d["apple"] = false;
  d["codepages"] = {{"acp", 936}, {"oemcp", 936}};
  d["clock"] = {{"mode", "real"}};
  d["user"] = {{"name", "User"}, {"sid", "S-1-5-21-100-200-300-1001"}, {"admin", true},
               {"elevated", true}};
  d["network"] = {{"online", true}};
  d["monitors"] = Json::array({{{"width", 1920}, {"height", 1080}, {"dpi", 96}}});
  d["modules"] = Json::array();
  d["system_drive"] = "C";
  d["program_folder"] = "C:\\Program Files\\QXReNewSystem";
  d["mounts"] = Json::array({{{"path", "C:\\Program Files\\QXReNewSystem"}, {"target", "@program"}}});
  d["drives"] = {{"C", {{"type", "fixed"}, {"bitlocker", false}}},
                 {"D", {{"type", "fixed"}, {"bitlocker", false}}}};
  d["faults"] = Json::array();
  return d;
}

std::shared_ptr<const Snapshot> Current() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_current) return g_current;
  }
  std::string root = ResolveRoot();
  auto snap = Load(root);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_current) g_current = snap;
    return g_current;
  }
}

std::string Root() { return Current()->root; }

std::string HostPath(const std::string& relative) { return Root() + "/" + relative; }

void Switch(const std::string& root) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_switchedRoot = root;
    g_current.reset();
  }
  Current();
  RunCallbacks();
}

void Reload() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_current.reset();
  }
  Current();
  RunCallbacks();
}

void OnReload(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Callbacks().push_back(std::move(callback));
}

void SetProcessCodePages(unsigned acp, unsigned oemcp) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_processAcp = acp;
    g_processOemcp = oemcp;
  }
  Reload();
}

unsigned Acp() { return Current()->acp; }
unsigned Oemcp() { return Current()->oemcp; }

bool IsSupportedCodePage(unsigned cp) {
  if (cp == 65001) return true;
  if (cp < 37) return false;  // 0 to 3 are aliases, not pages
  std::string name = "CP" + std::to_string(cp);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

namespace {

enum class Kind { Any, Object, Array, String, Integer, UInteger, Bool, Number };

struct Rule {
  const char* pattern;  // dotted, "*" a drive letter, "%" any one name, trailing "**" a free subtree
  Kind kind;
  bool (*check)(const Json&, std::string*);
};

bool CheckSchema(const Json& v, std::string* e) {
  if (v == 1) return true;
  *e = "schema must be 1";
  return false;
}
bool CheckArch(const Json& v, std::string* e) {
  std::string s = v.get<std::string>();
  if (s == "amd64" || s == "x86" || s == "arm64" || s == "ia64") return true;
  *e = "windows.arch must be amd64, x86, arm64 or ia64";
  return false;
}
bool CheckFirmware(const Json& v, std::string* e) {
  std::string s = v.get<std::string>();
  if (s == "uefi" || s == "bios") return true;
  *e = "firmware must be uefi or bios";
  return false;
}
bool CheckCodePage(const Json& v, std::string* e) {
  if (IsSupportedCodePage(v.get<unsigned>())) return true;
  *e = "unsupported code page " + v.dump();
  return false;
}
bool CheckClockMode(const Json& v, std::string* e) {
  std::string s = v.get<std::string>();
  if (s == "real" || s == "manual" || s == "scaled") return true;
  *e = "clock.mode must be real, manual or scaled";
  return false;
}
bool CheckClockNow(const Json& v, std::string* e) {
  if (qx::clock::ParseIsoTime(v.get<std::string>(), nullptr)) return true;
  *e = "clock.now must be an ISO 8601 time such as 2024-03-04T23:08:09.010Z";
  return false;
}
bool CheckPositive(const Json& v, std::string* e) {
  if (v.get<double>() > 0) return true;
  *e = "the value must be greater than 0";
  return false;
}
bool CheckZone(const Json& v, std::string* e) {
  if (qx::clock::IsKnownZone(v.get<std::string>())) return true;
  *e = "unknown time zone " + v.dump();
  return false;
}
bool CheckLetter(const Json& v, std::string* e) {
  std::string s = v.get<std::string>();
  if (s.size() == 1 && s[0] >= 'A' && s[0] <= 'Z') return true;
  *e = "a drive letter A to Z is required";
  return false;
}
bool CheckDriveType(const Json& v, std::string* e) {
  std::string s = v.get<std::string>();
  if (s == "fixed" || s == "removable" || s == "remote" || s == "cdrom" || s == "ramdisk") return true;
  *e = "drive type must be fixed, removable, remote, cdrom or ramdisk";
  return false;
}

// Pinned CPUID leaves: "0x<hex leaf>": [eax, ebx, ecx, edx], each a 32-bit value.
bool CheckCpuidLeaves(const Json& v, std::string* e) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    bool hex = k.size() > 2 && k.size() <= 10 && k[0] == '0' && (k[1] == 'x' || k[1] == 'X') &&
               k.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (!hex) {
      *e = "processor.cpuid keys are leaves like \"0x1\", not " + k;
      return false;
    }
    const Json& r = it.value();
    bool ok = r.is_array() && r.size() == 4;
    for (size_t i = 0; ok && i < 4; ++i)
      ok = r[i].is_number_integer() && r[i].get<int64_t>() >= 0 && r[i].get<int64_t>() <= 0xFFFFFFFFll;
    if (!ok) {
      *e = "processor.cpuid." + k + " must be [eax, ebx, ecx, edx] of 32-bit values";
      return false;
    }
  }
  return true;
}

bool CheckSerial(const Json& v, std::string* e) {
  if (v.get<uint64_t>() <= 0xFFFFFFFFull) return true;
  *e = "a volume serial number has 32 bits";
  return false;
}
bool CheckNotEmpty(const Json& v, std::string* e) {
  if (!v.get<std::string>().empty()) return true;
  *e = "the value must not be empty";
  return false;
}
// File rules: {"path": PATTERN, "write_fails_after": N | "read_error_at": OFFSET, "error": CODE}.
// Rules of other shapes belong to their families.
bool CheckFaults(const Json& v, std::string* e) {
  auto isCount = [](const Json& x) { return x.is_number_unsigned() || (x.is_number_integer() && x.get<int64_t>() >= 0); };
  for (const auto& rule : v) {
    if (!rule.is_object()) {
      *e = "each fault rule must be an object";
      return false;
    }
    if (!qx::disks::ValidateFault(rule, e)) return false;
    if (rule.contains("tool")) {
      if (!qx::toolfaults::Validate(rule, e)) return false;
      continue;
    }
    if (!rule.contains("path")) continue;
    bool ok = rule["path"].is_string() && rule.contains("write_fails_after") != rule.contains("read_error_at");
    for (auto it = rule.begin(); ok && it != rule.end(); ++it)
      ok = it.key() == "path" || ((it.key() == "write_fails_after" || it.key() == "read_error_at" || it.key() == "error") &&
                                  isCount(it.value()));
    if (!ok) {
      *e = "a file fault rule is {\"path\": PATTERN, \"write_fails_after\" or \"read_error_at\": N, \"error\": CODE}";
      return false;
    }
  }
  return true;
}

// The keys of machine.json and what each may hold. Families add their keys here.
const Rule kRules[] = {
    {"schema", Kind::Integer, CheckSchema},
    {"windows", Kind::Object, nullptr},
    {"windows.product_name", Kind::String, nullptr},
    {"windows.edition_id", Kind::String, nullptr},
    {"windows.major", Kind::UInteger, nullptr},
    {"windows.minor", Kind::UInteger, nullptr},
    {"windows.build", Kind::UInteger, nullptr},
    {"windows.ubr", Kind::UInteger, nullptr},
    {"windows.display_version", Kind::String, nullptr},
    {"windows.arch", Kind::String, CheckArch},
    {"firmware", Kind::String, CheckFirmware},
    {"apple", Kind::Bool, nullptr},
    {"codepages", Kind::Object, nullptr},
    {"codepages.acp", Kind::UInteger, CheckCodePage},
    {"codepages.oemcp", Kind::UInteger, CheckCodePage},
    {"clock", Kind::Object, nullptr},
    {"clock.mode", Kind::String, CheckClockMode},
    {"clock.now", Kind::String, CheckClockNow},
    {"clock.ticks", Kind::UInteger, nullptr},
    {"clock.factor", Kind::Number, CheckPositive},
    {"user", Kind::Object, nullptr},
    {"user.name", Kind::String, nullptr},
    {"user.sid", Kind::String, nullptr},
    {"user.admin", Kind::Bool, nullptr},
    {"user.elevated", Kind::Bool, nullptr},
    {"network", Kind::Object, nullptr},
    {"network.online", Kind::Bool, nullptr},
    {"network.wlan_interface", Kind::String, nullptr},
    {"monitors", Kind::Array, nullptr},
    {"messagebox_answers", Kind::Array, nullptr},
    {"modules", Kind::Array, nullptr},
    {"system_drive", Kind::String, CheckLetter},
    {"program_folder", Kind::String, nullptr},
    {"mounts", Kind::Array, nullptr},
    {"drives", Kind::Object, nullptr},
    {"drives.*", Kind::Object, nullptr},
    {"drives.*.type", Kind::String, CheckDriveType},
    {"drives.*.bitlocker", Kind::Bool, nullptr},
    {"drives.*.size", Kind::UInteger, nullptr},
    {"drives.*.caller_free", Kind::UInteger, nullptr},
    {"drives.*.label", Kind::String, nullptr},
    {"drives.*.serial", Kind::UInteger, CheckSerial},
    {"drives.*.fs", Kind::String, CheckNotEmpty},
    {"environment", Kind::Object, nullptr},
    {"environment.%", Kind::String, nullptr},
    {"faults", Kind::Array, CheckFaults},
    {"processor", Kind::Object, nullptr},
    {"processor.cpuid", Kind::Object, CheckCpuidLeaves},
    {"processor.**", Kind::Any, nullptr},
    {"memory", Kind::Object, nullptr},
    {"memory.**", Kind::Any, nullptr},
    {"timezone", Kind::String, CheckZone},
};

bool Matches(const std::string& pattern, const std::vector<std::string>& key, bool* freeTree) {
  auto pat = SplitKey(pattern);
  *freeTree = false;
  for (size_t i = 0; i < pat.size(); ++i) {
    if (pat[i] == "**") {
      *freeTree = true;
      return key.size() > i;
    }
    if (i >= key.size()) return false;
    if (pat[i] == "%") continue;  // any name (environment variables)
    if (pat[i] == "*") {
      // drive letters are the only wildcard keys
      if (key[i].size() != 1 || key[i][0] < 'A' || key[i][0] > 'Z') return false;
      continue;
    }
    if (pat[i] != key[i]) return false;
  }
  return pat.size() == key.size();
}

bool KindOk(Kind kind, const Json& v) {
  switch (kind) {
    case Kind::Any: return true;
    case Kind::Object: return v.is_object();
    case Kind::Array: return v.is_array();
    case Kind::String: return v.is_string();
    case Kind::Integer: return v.is_number_integer();
    case Kind::UInteger: return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
    case Kind::Bool: return v.is_boolean();
    case Kind::Number: return v.is_number();
  }
  return false;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Any: return "any value";
    case Kind::Object: return "an object";
    case Kind::Array: return "an array";
    case Kind::String: return "a string";
    case Kind::Integer: return "an integer";
    case Kind::UInteger: return "a non-negative integer";
    case Kind::Bool: return "true or false";
    case Kind::Number: return "a number";
  }
  return "?";
}

}  // namespace

bool ValidateKey(const std::string& key, const Json& value, std::string* error) {
  auto parts = SplitKey(key);
  for (const auto& p : parts) {
    if (p.empty()) {
      *error = "malformed key " + key;
      return false;
    }
  }
  for (const Rule& rule : kRules) {
    bool freeTree;
    if (!Matches(rule.pattern, parts, &freeTree)) continue;
    if (freeTree) return true;
    if (!KindOk(rule.kind, value)) {
      *error = key + " must be " + KindName(rule.kind);
      return false;
    }
    if (rule.check && !rule.check(value, error)) return false;
    if (value.is_object()) {
      for (auto it = value.begin(); it != value.end(); ++it)
        if (!ValidateKey(key + "." + it.key(), it.value(), error)) return false;
    }
    return true;
  }
  *error = "unknown key " + key;
  return false;
}

bool Init(const std::string& dir, std::optional<unsigned> acp, std::optional<unsigned> oemcp,
          std::string* error) {
  std::error_code ec;
  std::string file = dir + "/machine.json";
  if (fs::exists(dir, ec) && !fs::exists(file, ec)) {
    if (!fs::is_directory(dir, ec)) {
      *error = dir + " is not a folder";
      return false;
    }
    if (!fs::is_empty(dir, ec)) {
      *error = dir + " is not empty and holds no machine.json; refusing to make a machine there";
      return false;
    }
  }
  fs::create_directories(dir, ec);
  if (ec) {
    *error = "cannot make " + dir + ": " + ec.message();
    return false;
  }
  for (auto [name, cp] : {std::pair{"acp", acp}, std::pair{"oemcp", oemcp}}) {
    if (cp && !IsSupportedCodePage(*cp)) {
      *error = std::string("unsupported code page for ") + name + ": " + std::to_string(*cp);
      return false;
    }
  }
  qx::HostLock lock(DirLockPath(dir));
  Json desc = Json::object();
  std::string text;
  if (ReadFile(file, &text)) {
    desc = Json::parse(text, nullptr, false);
    if (desc.is_discarded() || !desc.is_object()) {
      *error = file + " is not a JSON object";
      return false;
    }
  }
  FillMissing(desc, Defaults());
  if (acp) desc["codepages"]["acp"] = *acp;
  if (oemcp) desc["codepages"]["oemcp"] = *oemcp;
  desc = Reordered(desc, Defaults());
  if (!MakeFolders(dir, desc, error)) return false;
  if (!qx::registry::Seed(dir, desc, error)) return false;
  if (!MakeSystemDisk(dir, desc, error)) return false;
  if (!qx::bcd::SeedSystem(dir, desc, error)) return false;
  std::string out = Serialize(desc);
  if (text == out) return true;
  return WriteFileAtomic(file, out, error);
}

bool SetKey(const std::string& dir, const std::string& key, const Json& value, std::string* error) {
  std::string file = dir + "/machine.json";
  if (!fs::exists(file)) {
    *error = dir + " holds no machine.json";
    return false;
  }
  if (!value.is_null() && !ValidateKey(key, value, error)) return false;
  if (value.is_null()) {
    bool unused;
    bool known = false;
    for (const Rule& rule : kRules) known = known || Matches(rule.pattern, SplitKey(key), &unused);
    if (!known) {
      *error = "unknown key " + key;
      return false;
    }
  }
  qx::HostLock lock(DirLockPath(dir));
  if (!lock.ok()) {
    *error = "cannot lock " + dir;
    return false;
  }
  std::string text;
  if (!ReadFile(file, &text)) {
    *error = "cannot read " + file;
    return false;
  }
  Json desc = Json::parse(text, nullptr, false);
  if (desc.is_discarded() || !desc.is_object()) {
    *error = file + " is not a JSON object";
    return false;
  }
  auto parts = SplitKey(key);
  Json* node = &desc;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!node->contains(parts[i])) {
      if (value.is_null()) return true;  // nothing to remove
      (*node)[parts[i]] = Json::object();
    }
    node = &(*node)[parts[i]];
    if (!node->is_object()) {
      *error = "cannot set " + key + ": " + parts[i] + " is not an object";
      return false;
    }
  }
  if (value.is_null()) {
    node->erase(parts.back());
  } else {
    (*node)[parts.back()] = value;
  }
  std::string out = Serialize(desc);
  if (out == text) return true;
  if (!WriteFileAtomic(file, out, error)) return false;
  // The registry's version values and the user's hive follow the description.
  if (parts[0] == "windows" || key == "user" || key == "user.sid") return qx::registry::Seed(dir, desc, error);
  return true;
}

void RecordOut(const std::string& name, const Json& line) {
  std::string dir = Root() + "/out";
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string data = line.dump(-1, ' ', false) + "\n";
  int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = ::write(fd, data.data(), data.size());
  (void)n;
  ::close(fd);
}

}  // namespace qx::machine
