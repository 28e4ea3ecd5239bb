// Loading, making and editing the simulated machine's description.
#include "qx/machine.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

#include "qx/bcd.h"
#include "qx/efivars.h"
#include "qx/disks.h"
#include "qx/hostfacts.h"
#include "qx/hostfile.h"
#include "qx/hostlock.h"
#include "qx/parttable.h"
#include "qx/registry.h"
#include "qx/timezone.h"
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
  if (qx::hostfile::Read("/etc/timezone", &tz)) {
    while (!tz.empty() && (tz.back() == '\n' || tz.back() == ' ')) tz.pop_back();
    if (!tz.empty()) return tz;
  }
  return "UTC";
}

std::shared_ptr<const Snapshot> Load(const std::string& root) {
  std::string text;
  if (!qx::hostfile::Read(root + "/machine.json", &text)) {
    std::fprintf(stderr, "qx: the machine folder %s holds no machine.json (make one with: qxmachine init %s)\n",
                 root.c_str(), root.c_str());
    std::exit(1);
  }
  Json desc = Json::parse(text, nullptr, false);
  if (desc.is_discarded() || !desc.is_object()) {
    std::fprintf(stderr, "qx: %s/machine.json is not a JSON object\n", root.c_str());
    std::exit(1);
  }
  FillMissing(desc, Defaults());
  FillLive(desc);
  if (!desc.contains("timezone")) desc["timezone"] = HostZone();
  auto snap = std::make_shared<Snapshot>();
  static_cast<Description&>(*snap) = Parse(desc);
  snap->root = root;
  snap->acp = g_processAcp ? g_processAcp : snap->codepages.acp;
  snap->oemcp = g_processOemcp ? g_processOemcp : snap->codepages.oemcp;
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

// The folder that holds the program folder (the "@program" mount's path, else program_folder),
// under drives/: the product's own, where what goes beside the program lands. None for a program
// folder at a drive's root or on no drive of the machine.
std::optional<std::string> ProductFolder(const Description& desc) {
  std::string path = desc.programFolder;
  for (auto m = desc.mounts.rbegin(); m != desc.mounts.rend(); ++m)
    if (m->target == "@program") path = m->path;
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 3 && path.back() == '/') path.pop_back();
  const size_t last = path.rfind('/');
  if (path.size() < 3 || path[1] != ':' || path[2] != '/' || last == std::string::npos || last < 3) return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  if (!desc.drives.count(letter)) return std::nullopt;
  return "drives/" + std::string(1, letter) + path.substr(2, last - 2);
}

bool MakeEach(const std::string& dir, const std::vector<std::string>& folders, std::string* error) {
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

// A program folder set later gets its product's folder too.
bool MakeProductFolder(const std::string& dir, const Description& desc, std::string* error) {
  auto product = ProductFolder(desc);
  return !product || MakeEach(dir, {*product}, error);
}

bool MakeFolders(const std::string& dir, const Description& desc, std::string* error) {
  const std::string& user = desc.user.name;
  const std::string sys(1, desc.systemDrive);
  std::vector<std::string> folders = {"drives/" + sys + "/Windows/System32",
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
                                      "disks",
                                      "bcd",
                                      "efivars",
                                      "wlan",
                                      "pipes",
                                      "out"};
  for (const auto& drive : desc.drives) folders.push_back("drives/" + std::string(1, drive.first));
  if (auto product = ProductFolder(desc)) folders.push_back(*product);
  return MakeEach(dir, folders, error);
}

// Disk 0 with one partition per fixed drive, made once with the machine.
bool MakeSystemDisk(const std::string& dir, const Description& desc, std::string* error) {
  std::vector<qx::disks::SystemDrive> fixed;
  for (const auto& [letter, d] : desc.drives) {
    if (d.type != "fixed") continue;
    qx::disks::SystemDrive drive;
    drive.letter = letter;
    drive.size = d.size.value_or(drive.size);
    if (d.fs == "FAT32") drive.fs = "FAT32";
    fixed.push_back(drive);
  }
  return qx::disks::MakeSystemDisk(dir, desc.firmware, fixed, error);
}

// Each fixed drive on a disk carries BitLocker's signature in its boot sector as the description says.
bool SyncBitLocker(const std::string& dir, const Description& desc, std::string* error) {
  for (const auto& [letter, d] : desc.drives)
    if (!qx::disks::SetBitLockerSignature(dir, letter, d.bitlocker, d.fs.value_or("NTFS"), error)) return false;
  return true;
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
  const Description d;
  const Monitor& monitor = d.monitors.at(0);
  Json j = Json::object();
  j["schema"] = 1;
  j["windows"] = {{"product_name", d.windows.productName},
                  {"edition_id", d.windows.editionId},
                  {"major", d.windows.major},
                  {"minor", d.windows.minor},
                  {"build", d.windows.build},
                  {"ubr", d.windows.ubr},
                  {"display_version", d.windows.displayVersion},
                  {"arch", d.windows.arch},
                  {"product_type", d.windows.productType},
                  {"server_r2", d.windows.serverR2}};
  j["firmware"] = d.firmware;
  j["apple"] = d.apple;
  j["codepages"] = {{"acp", d.codepages.acp}, {"oemcp", d.codepages.oemcp}};
  j["clock"] = {{"mode", d.clock.mode}};
  j["user"] = {{"name", d.user.name}, {"sid", d.user.sid}, {"admin", d.user.admin}, {"elevated", d.user.elevated}};
  j["network"] = {{"online", d.network.online}};
  j["monitors"] = Json::array({{{"width", monitor.width}, {"height", monitor.height}, {"dpi", monitor.dpi}}});
  j["modules"] = Json::array();
  j["system_drive"] = std::string(1, d.systemDrive);
  j["program_folder"] = d.programFolder;
  j["mounts"] = Json::array();
  for (const Mount& m : d.mounts) j["mounts"].push_back({{"path", m.path}, {"target", m.target}});
  j["drives"] = Json::object();
  for (const auto& [letter, drive] : d.drives)
    j["drives"][std::string(1, letter)] = {{"type", drive.type}, {"bitlocker", drive.bitlocker}};
  j["faults"] = Json::array();
  j["power"] = {{"battery", d.power.battery}, {"ac", d.power.ac}, {"percent", d.power.percent}};
  j["devices"] = Json::array();
  return j;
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

using Key = std::vector<std::string>;

struct Rule {
  // dotted, "*" a drive letter, "%" any one name, "[]" each entry of an array, trailing "**" a free subtree
  const char* pattern;
  Kind kind;
  bool (*check)(const Json&, std::string*);
  // Puts a value that passed kind and check into the description (key: the dotted key's parts).
  void (*read)(Description&, const Key&, const Json&) = nullptr;
  bool required = false;  // a member its object must hold
};

constexpr const char* kEntry = "[]";

template <class T>
void Assign(T& field, const Json& v) {
  field = v.get<T>();
}
template <class T>
void Assign(std::optional<T>& field, const Json& v) {
  field = v.get<T>();
}

template <class T>
bool Fits(const Json& v) {
  if constexpr (std::is_same_v<T, bool>)
    return v.is_boolean();
  else if constexpr (std::is_same_v<T, std::string>)
    return v.is_string();
  else if constexpr (std::is_unsigned_v<T>)
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
  else
    return v.is_number_integer();
}

// A member of an object the rules leave free or do not descend into: taken when its type fits.
template <class T>
void Take(T& field, const Json& object, const char* name) {
  if (object.is_object() && object.contains(name) && Fits<T>(object[name])) field = object[name].get<T>();
}
template <class T>
void Take(std::optional<T>& field, const Json& object, const char* name) {
  if (object.is_object() && object.contains(name) && Fits<T>(object[name])) field = object[name].get<T>();
}

#define QX_FIELD(member) [](Description& d, const Key&, const Json& v) { Assign(d.member, v); }
#define QX_DRIVE(member) [](Description& d, const Key& k, const Json& v) { Assign(d.drives[k[1][0]].member, v); }

void ReadMonitors(Description& d, const Key&, const Json& list) {
  d.monitors.clear();
  for (const Json& m : list) {
    if (!m.is_object()) continue;
    Monitor mon;
    Take(mon.width, m, "width");
    Take(mon.height, m, "height");
    Take(mon.dpi, m, "dpi");
    Take(mon.x, m, "x");
    Take(mon.y, m, "y");
    Take(mon.primary, m, "primary");
    if (m.contains("work") && m["work"].is_object()) {
      mon.work.emplace();
      Take(mon.work->left, m["work"], "left");
      Take(mon.work->top, m["work"], "top");
      Take(mon.work->right, m["work"], "right");
      Take(mon.work->bottom, m["work"], "bottom");
    }
    d.monitors.push_back(mon);
  }
}

void ReadAnswers(Description& d, const Key&, const Json& list) {
  for (const Json& r : list) {
    if (!r.is_object() || !r.contains("answer") || !r["answer"].is_number_integer()) continue;
    // A caption or text that is no string fits no message box.
    if ((r.contains("caption") && !r["caption"].is_string()) || (r.contains("text") && !r["text"].is_string()))
      continue;
    MessageBoxAnswer a;
    a.answer = r["answer"].get<int>();
    Take(a.caption, r, "caption");
    Take(a.text, r, "text");
    d.messageboxAnswers.push_back(a);
  }
}

void ReadModules(Description& d, const Key&, const Json& list) {
  for (const Json& m : list) {
    Module module;
    Take(module.name, m, "name");
    Take(module.missing, m, "missing");
    Take(module.system, m, "system");
    if (m.is_object() && m.contains("hide") && m["hide"].is_array())
      for (const Json& e : m["hide"])
        if (e.is_string()) module.hide.push_back(e.get<std::string>());
    if (!module.name.empty()) d.modules.push_back(module);
  }
}

void ReadMounts(Description& d, const Key&, const Json& list) {
  d.mounts.clear();
  for (const Json& m : list) {
    Mount mount;
    Take(mount.path, m, "path");
    Take(mount.target, m, "target");
    if (m.is_object() && m.contains("path") && m["path"].is_string() && m.contains("target") && m["target"].is_string())
      d.mounts.push_back(mount);
  }
}

void ReadFaults(Description& d, const Key&, const Json& list) {
  for (const Json& rule : list) qx::faults::Parse(rule, &d.faults);
}

void ReadCpuid(Description& d, const Key&, const Json& leaves) {
  for (auto it = leaves.begin(); it != leaves.end(); ++it) {
    std::array<uint32_t, 4> regs;
    for (size_t i = 0; i < 4; ++i) regs[i] = static_cast<uint32_t>(it.value()[i].get<int64_t>());
    d.processor.cpuid[static_cast<uint32_t>(std::stoul(it.key().substr(2), nullptr, 16))] = regs;
  }
}

void ReadAdvertStatuses(Description& d, const Key&, const Json& list) {
  d.adv.statuses.clear();
  for (const Json& text : list) d.adv.statuses.push_back(text.get<std::string>());
}

void ReadMemoryModules(Description& d, const Key&, const Json& list) {
  d.memory.modules.clear();
  for (const Json& m : list) d.memory.modules.push_back(m.get<uint64_t>());
}

void ReadChassis(Description& d, const Key&, const Json& list) {
  d.smbios.chassisTypes.clear();
  for (const Json& c : list) d.smbios.chassisTypes.push_back(c.get<int>());
}

// The members a device node may hold and what each must be.
enum class NodeField { Text, Texts, Number, Count, Flag, Guid };
const std::pair<const char*, NodeField> kNodeFields[] = {
    {"instance_id", NodeField::Text},      {"class", NodeField::Text},           {"class_guid", NodeField::Guid},
    {"hardware_ids", NodeField::Texts},    {"compatible_ids", NodeField::Texts}, {"friendly_name", NodeField::Text},
    {"description", NodeField::Text},      {"enumerator", NodeField::Text},      {"service", NodeField::Text},
    {"removal_policy", NodeField::Number}, {"status", NodeField::Number},        {"problem", NodeField::Number},
    {"present", NodeField::Flag},          {"disk", NodeField::Number},          {"mac", NodeField::Text},
    {"connection_id", NodeField::Text},    {"speed", NodeField::Count},          {"adapter_ram", NodeField::Count},
    {"parent", NodeField::Text},           {"address", NodeField::Number},       {"ifname", NodeField::Text},
};

bool NodeFieldFits(NodeField kind, const Json& v) {
  switch (kind) {
    case NodeField::Text:
      return v.is_string();
    case NodeField::Texts:
      return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& x) { return x.is_string(); });
    case NodeField::Number:
      return Fits<uint32_t>(v) && v.get<uint64_t>() <= 0xFFFFFFFFull;
    case NodeField::Count:
      return Fits<uint64_t>(v);
    case NodeField::Flag:
      return v.is_boolean();
    case NodeField::Guid: {
      qx::parttable::Guid g;
      return v.is_string() && qx::parttable::ParseGuid(v.get<std::string>(), &g);
    }
  }
  return false;
}

// Each node an object of known members; one without `disk` names its instance id.
bool CheckDevices(const Json& list, std::string* e) {
  for (const Json& node : list) {
    if (!node.is_object()) {
      *e = "devices: each node must be an object";
      return false;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
      auto field = std::find_if(std::begin(kNodeFields), std::end(kNodeFields),
                                [&](const auto& f) { return it.key() == f.first; });
      if (field == std::end(kNodeFields)) {
        *e = "devices: unknown member \"" + it.key() + "\"";
        return false;
      }
      if (!NodeFieldFits(field->second, it.value())) {
        *e = "devices: \"" + it.key() + "\" has the wrong type";
        return false;
      }
    }
    if (!node.contains("disk") && !node.contains("instance_id")) {
      *e = "devices: a node needs \"instance_id\" (or \"disk\" to change a disk's node)";
      return false;
    }
  }
  return true;
}

void ReadDevices(Description& d, const Key&, const Json& list) {
  for (const Json& n : list) {
    DeviceNode node;
    Take(node.instanceId, n, "instance_id");
    Take(node.cls, n, "class");
    Take(node.classGuid, n, "class_guid");
    if (n.contains("hardware_ids")) node.hardwareIds = n["hardware_ids"].get<std::vector<std::string>>();
    if (n.contains("compatible_ids")) node.compatibleIds = n["compatible_ids"].get<std::vector<std::string>>();
    Take(node.friendlyName, n, "friendly_name");
    Take(node.description, n, "description");
    Take(node.enumerator, n, "enumerator");
    Take(node.service, n, "service");
    Take(node.removalPolicy, n, "removal_policy");
    Take(node.status, n, "status");
    Take(node.problem, n, "problem");
    Take(node.present, n, "present");
    Take(node.disk, n, "disk");
    Take(node.parent, n, "parent");
    Take(node.address, n, "address");
    Take(node.mac, n, "mac");
    Take(node.connectionId, n, "connection_id");
    Take(node.speed, n, "speed");
    Take(node.adapterRam, n, "adapter_ram");
    Take(node.ifname, n, "ifname");
    d.devices.push_back(node);
  }
}

bool CheckRate(const Json& v, std::string* e) {
  if (v.get<double>() >= 0) return true;
  *e = "a rate is 0 or more";
  return false;
}
bool IsPercent(const Json& v) { return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 100; }
bool CheckPercentNumber(const Json& v, std::string* e) {
  if (IsPercent(v)) return true;
  *e = "a percent is 0 to 100";
  return false;
}
bool CheckPercents(const Json& v, std::string* e) {
  if (std::all_of(v.begin(), v.end(), IsPercent)) return true;
  *e = "each entry must be a percent, 0 to 100";
  return false;
}

void ReadPerfNet(Description& d, const Key&, const Json& rates) {
  d.perf.net.emplace();
  for (auto it = rates.begin(); it != rates.end(); ++it) {
    Perf::NetRate& r = (*d.perf.net)[it.key()];
    if (it.value().contains("rx")) r.rx = it.value()["rx"].get<double>();
    if (it.value().contains("tx")) r.tx = it.value()["tx"].get<double>();
  }
}

void ReadGpuEngines(Description& d, const Key&, const Json& list) {
  d.perf.gpuEngines = list.get<std::vector<double>>();
}

const char* const kGpuApis[] = {"od5", "odn", "pmlog"};
bool IsGpuApi(const std::string& name) {
  return std::any_of(std::begin(kGpuApis), std::end(kGpuApis), [&](const char* api) { return name == api; });
}

bool CheckGpuVendor(const Json& v, std::string* e) {
  if (v == "nvidia" || v == "amd") return true;
  *e = "the vendor is nvidia or amd";
  return false;
}
// A number, or one number per interface: {"od5": 140, "odn": 65}.
bool CheckGpuReading(const Json& v, std::string* e) {
  bool ok = v.is_number() || (v.is_object() && !v.empty());
  for (auto it = v.begin(); ok && v.is_object() && it != v.end(); ++it)
    ok = IsGpuApi(it.key()) && it.value().is_number();
  if (ok) return true;
  *e = "a number, or an object of numbers under od5, odn and pmlog";
  return false;
}
bool CheckGpuApis(const Json& v, std::string* e) {
  if (std::all_of(v.begin(), v.end(), [](const Json& x) { return x.is_string() && IsGpuApi(x.get<std::string>()); }))
    return true;
  *e = "each interface is od5, odn or pmlog";
  return false;
}

Gpu::Reading GpuReading(const Json& v) {
  Gpu::Reading r;
  if (v.is_number()) r.all = v.get<double>();
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it) r.perApi[it.key()] = it.value().get<double>();
  return r;
}

bool CheckVendorId(const Json& v, std::string* e) {
  if (v.get<uint64_t>() <= 0xFFFFFFFFull) return true;
  *e = "a vendor id has 32 bits";
  return false;
}

void ReadGpus(Description& d, const Key&, const Json& list) {
  for (const Json& g : list) {
    Gpu gpu;
    Take(gpu.vendor, g, "vendor");
    if (g.contains("temperature")) gpu.temperature = GpuReading(g["temperature"]);
    if (g.contains("usage")) gpu.usage = GpuReading(g["usage"]);
    if (g.contains("apis")) gpu.apis = g["apis"].get<std::vector<std::string>>();
    Take(gpu.active, g, "active");
    Take(gpu.vendorId, g, "vendor_id");
    Take(gpu.udid, g, "udid");
    d.gpus.push_back(gpu);
  }
}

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
  qx::tz::IsoTime t;
  if (qx::tz::ParseIso(v.get<std::string>(), &t)) return true;
  *e = "clock.now must be an ISO 8601 time such as 2024-03-04T23:08:09.010Z";
  return false;
}
bool CheckPositive(const Json& v, std::string* e) {
  if (v.get<double>() > 0) return true;
  *e = "the value must be greater than 0";
  return false;
}
bool CheckZone(const Json& v, std::string* e) {
  if (qx::tz::Load(v.get<std::string>())) return true;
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
bool CheckBattery(const Json& v, std::string* e) {
  std::string s = v.get<std::string>();
  if (s == "none" || s == "present" || s == "unknown") return true;
  *e = "power.battery must be none, present or unknown";
  return false;
}
bool CheckPercent(const Json& v, std::string* e) {
  if (v.get<uint64_t>() <= 100) return true;
  *e = "power.percent must be 0 to 100";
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

bool CheckProductType(const Json& v, std::string* e) {
  std::string s = v.get<std::string>();
  if (s == "workstation" || s == "server") return true;
  *e = "windows.product_type must be workstation or server";
  return false;
}
bool CheckAtLeastOne(const Json& v, std::string* e) {
  if (v.get<uint64_t>() >= 1) return true;
  *e = "the count must be at least 1";
  return false;
}
// An array of positive integers below 2^31 (SMBIOS chassis types) or of any positive size.
bool PositiveArray(const Json& v, uint64_t limit, std::string* e) {
  for (const Json& x : v)
    if (!x.is_number_integer() || x.get<int64_t>() <= 0 || static_cast<uint64_t>(x.get<int64_t>()) > limit) {
      *e = "each entry must be a whole number from 1 to " + std::to_string(limit);
      return false;
    }
  return true;
}
bool CheckModules(const Json& v, std::string* e) { return PositiveArray(v, uint64_t{1} << 50, e); }
bool CheckChassis(const Json& v, std::string* e) { return PositiveArray(v, 255, e); }

// wmi: {"Win32_Class": [{"Property": value, ...}, ...]}; a value is a string, an integer, an array
// of integers, null, or {"vt": TYPE, "value": V}.
bool WmiValueOk(const Json& v) {
  if (v.is_string() || v.is_number_integer() || v.is_null()) return true;
  if (v.is_array()) return std::all_of(v.begin(), v.end(), [](const Json& x) { return x.is_number_integer(); });
  static const char* const kTypes[] = {"VT_I2",   "VT_UI2", "VT_UI4",  "VT_INT",
                                       "VT_UINT", "VT_UI8", "VT_BSTR", "VT_ARRAY|VT_I2"};
  if (!v.is_object() || v.size() != 2 || !v.contains("vt") || !v.contains("value") || !v["vt"].is_string())
    return false;
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return v["vt"] == t; });
}
bool CheckWmi(const Json& v, std::string* e) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    bool ok = it.value().is_array();
    for (const Json& row : it.value()) {
      ok = ok && row.is_object();
      for (auto p = row.begin(); ok && p != row.end(); ++p) ok = WmiValueOk(p.value());
    }
    if (!ok) {
      *e = "wmi." + it.key() + " must be a list of rows, each property a string, an integer, integers, null or " +
           "{\"vt\": TYPE, \"value\": V}";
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
bool CheckTexts(const Json& v, std::string* e) {
  if (std::all_of(v.begin(), v.end(), [](const Json& x) { return x.is_string(); })) return true;
  *e = "each entry must be a string";
  return false;
}
bool CheckStepMs(const Json& v, std::string* e) {
  if (v.get<uint64_t>() <= 0x7FFFFFFF) return true;
  *e = "adv.step_ms must be at most 2147483647";
  return false;
}
bool CheckScriptBudget(const Json& v, std::string* e) {
  const uint64_t ms = v.get<uint64_t>();
  if (ms >= 1 && ms <= 0x7FFFFFFF) return true;
  *e = "web.script_budget_ms must be from 1 to 2147483647";
  return false;
}
bool CheckScriptHeap(const Json& v, std::string* e) {
  const uint64_t mb = v.get<uint64_t>();
  if (mb >= 1 && mb <= 64) return true;
  *e = "web.script_heap_mb must be from 1 to 64";
  return false;
}
// Each rule checked by its family (qx::faults::Validate); a rule of no known kind is refused.
bool CheckFaults(const Json& v, std::string* e) {
  for (const auto& rule : v)
    if (!qx::faults::Validate(rule, e)) return false;
  return true;
}

// The keys of machine.json and what each may hold. Families add their keys here.
const Rule kRules[] = {
    {"schema", Kind::Integer, CheckSchema},
    {"windows", Kind::Object, nullptr},
    {"windows.product_name", Kind::String, nullptr, QX_FIELD(windows.productName)},
    {"windows.edition_id", Kind::String, nullptr, QX_FIELD(windows.editionId)},
    {"windows.major", Kind::UInteger, nullptr, QX_FIELD(windows.major)},
    {"windows.minor", Kind::UInteger, nullptr, QX_FIELD(windows.minor)},
    {"windows.build", Kind::UInteger, nullptr, QX_FIELD(windows.build)},
    {"windows.ubr", Kind::UInteger, nullptr, QX_FIELD(windows.ubr)},
    {"windows.kernel32_revision", Kind::UInteger, nullptr, QX_FIELD(windows.kernel32Revision)},
    {"windows.display_version", Kind::String, nullptr, QX_FIELD(windows.displayVersion)},
    {"windows.arch", Kind::String, CheckArch, QX_FIELD(windows.arch)},
    {"windows.product_type", Kind::String, CheckProductType, QX_FIELD(windows.productType)},
    {"windows.server_r2", Kind::Bool, nullptr, QX_FIELD(windows.serverR2)},
    {"windows.caption", Kind::String, nullptr, QX_FIELD(windows.caption)},
    {"firmware", Kind::String, CheckFirmware, QX_FIELD(firmware)},
    {"apple", Kind::Bool, nullptr, QX_FIELD(apple)},
    {"codepages", Kind::Object, nullptr},
    {"codepages.acp", Kind::UInteger, CheckCodePage, QX_FIELD(codepages.acp)},
    {"codepages.oemcp", Kind::UInteger, CheckCodePage, QX_FIELD(codepages.oemcp)},
    {"clock", Kind::Object, nullptr},
    {"clock.mode", Kind::String, CheckClockMode, QX_FIELD(clock.mode)},
    {"clock.now", Kind::String, CheckClockNow, QX_FIELD(clock.now)},
    {"clock.ticks", Kind::UInteger, nullptr, QX_FIELD(clock.ticks)},
    {"clock.factor", Kind::Number, CheckPositive, QX_FIELD(clock.factor)},
    {"user", Kind::Object, nullptr},
    {"user.name", Kind::String, nullptr, QX_FIELD(user.name)},
    {"user.sid", Kind::String, nullptr, QX_FIELD(user.sid)},
    {"user.admin", Kind::Bool, nullptr, QX_FIELD(user.admin)},
    {"user.elevated", Kind::Bool, nullptr, QX_FIELD(user.elevated)},
    {"network", Kind::Object, nullptr},
    {"network.online", Kind::Bool, nullptr, QX_FIELD(network.online)},
    {"network.wlan_interface", Kind::String, nullptr, QX_FIELD(network.wlanInterface)},
    {"monitors", Kind::Array, nullptr, ReadMonitors},
    {"monitors.[]", Kind::Object, nullptr},
    {"monitors.[].width", Kind::Integer, nullptr},
    {"monitors.[].height", Kind::Integer, nullptr},
    {"monitors.[].dpi", Kind::Integer, nullptr},
    {"monitors.[].x", Kind::Integer, nullptr},
    {"monitors.[].y", Kind::Integer, nullptr},
    {"monitors.[].primary", Kind::Bool, nullptr},
    {"monitors.[].work", Kind::Object, nullptr},
    {"monitors.[].work.left", Kind::Integer, nullptr},
    {"monitors.[].work.top", Kind::Integer, nullptr},
    {"monitors.[].work.right", Kind::Integer, nullptr},
    {"monitors.[].work.bottom", Kind::Integer, nullptr},
    {"messagebox_answers", Kind::Array, nullptr, ReadAnswers},
    {"messagebox_answers.[]", Kind::Object, nullptr},
    {"messagebox_answers.[].answer", Kind::Integer, nullptr, nullptr, true},
    {"messagebox_answers.[].caption", Kind::String, nullptr},
    {"messagebox_answers.[].text", Kind::String, nullptr},
    {"modules", Kind::Array, nullptr, ReadModules},
    {"modules.[]", Kind::Object, nullptr},
    {"modules.[].name", Kind::String, CheckNotEmpty, nullptr, true},
    {"modules.[].missing", Kind::Bool, nullptr},
    {"modules.[].system", Kind::Bool, nullptr},
    {"modules.[].hide", Kind::Array, CheckTexts},
    {"adv", Kind::Object, nullptr},
    {"adv.statuses", Kind::Array, CheckTexts, ReadAdvertStatuses},
    {"adv.step_ms", Kind::UInteger, CheckStepMs, QX_FIELD(adv.stepMs)},
    {"adv.open_result", Kind::Bool, nullptr, QX_FIELD(adv.openResult)},
    {"web", Kind::Object, nullptr},
    {"web.script_budget_ms", Kind::UInteger, CheckScriptBudget, QX_FIELD(web.scriptBudgetMs)},
    {"web.script_heap_mb", Kind::UInteger, CheckScriptHeap, QX_FIELD(web.scriptHeapMb)},
    {"system_drive", Kind::String, CheckLetter,
     [](Description& d, const Key&, const Json& v) { d.systemDrive = v.get<std::string>()[0]; }},
    {"program_folder", Kind::String, nullptr, QX_FIELD(programFolder)},
    {"mounts", Kind::Array, nullptr, ReadMounts},
    {"mounts.[]", Kind::Object, nullptr},
    {"mounts.[].path", Kind::String, nullptr, nullptr, true},
    {"mounts.[].target", Kind::String, nullptr, nullptr, true},
    {"drives", Kind::Object, nullptr},
    {"drives.*", Kind::Object, nullptr,
     [](Description& d, const Key& k, const Json&) { d.drives.try_emplace(k[1][0]); }},
    {"drives.*.type", Kind::String, CheckDriveType, QX_DRIVE(type)},
    {"drives.*.bitlocker", Kind::Bool, nullptr, QX_DRIVE(bitlocker)},
    {"drives.*.locked", Kind::Bool, nullptr, QX_DRIVE(locked)},
    {"drives.*.user_mapped", Kind::Bool, nullptr, QX_DRIVE(userMapped)},
    {"drives.*.size", Kind::UInteger, nullptr, QX_DRIVE(size)},
    {"drives.*.caller_free", Kind::UInteger, nullptr, QX_DRIVE(callerFree)},
    {"drives.*.label", Kind::String, nullptr, QX_DRIVE(label)},
    {"drives.*.serial", Kind::UInteger, CheckSerial, QX_DRIVE(serial)},
    {"drives.*.fs", Kind::String, CheckNotEmpty, QX_DRIVE(fs)},
    {"environment", Kind::Object, nullptr},
    {"environment.%", Kind::String, nullptr,
     [](Description& d, const Key& k, const Json& v) { d.environment.emplace_back(k[1], v.get<std::string>()); }},
    {"faults", Kind::Array, CheckFaults, ReadFaults},
    {"processor", Kind::Object, nullptr},
    {"processor.name", Kind::String, nullptr, QX_FIELD(processor.name)},
    {"processor.vendor", Kind::String, nullptr, QX_FIELD(processor.vendor)},
    {"processor.cores", Kind::UInteger, CheckAtLeastOne, QX_FIELD(processor.cores)},
    {"processor.packages", Kind::UInteger, CheckAtLeastOne, QX_FIELD(processor.packages)},
    {"processor.logical", Kind::UInteger, CheckAtLeastOne, QX_FIELD(processor.logical)},
    {"processor.mhz", Kind::UInteger, nullptr, QX_FIELD(processor.mhz)},
    {"processor.cpuid", Kind::Object, CheckCpuidLeaves, ReadCpuid},
    {"processor.cpuid.**", Kind::Any, nullptr},  // each leaf checked with the object
    {"memory", Kind::Object, nullptr},
    {"memory.total", Kind::UInteger, nullptr, QX_FIELD(memory.total)},
    {"memory.available", Kind::UInteger, nullptr, QX_FIELD(memory.available)},
    {"memory.modules", Kind::Array, CheckModules, ReadMemoryModules},
    {"smbios", Kind::Object, nullptr},
    {"smbios.manufacturer", Kind::String, nullptr, QX_FIELD(smbios.manufacturer)},
    {"smbios.model", Kind::String, nullptr, QX_FIELD(smbios.model)},
    {"smbios.chassis_types", Kind::Array, CheckChassis, ReadChassis},
    {"smbios.bios_version", Kind::String, nullptr, QX_FIELD(smbios.biosVersion)},
    {"smbios.bios_date", Kind::String, nullptr, QX_FIELD(smbios.biosDate)},
    {"smbios.board_manufacturer", Kind::String, nullptr, QX_FIELD(smbios.boardManufacturer)},
    {"smbios.board_product", Kind::String, nullptr, QX_FIELD(smbios.boardProduct)},
    {"wmi", Kind::Object, CheckWmi},
    {"wmi.**", Kind::Any, nullptr},
    {"timezone", Kind::String, CheckZone, QX_FIELD(timezone)},
    {"power", Kind::Object, nullptr},
    {"power.battery", Kind::String, CheckBattery, QX_FIELD(power.battery)},
    {"power.ac", Kind::Bool, nullptr, QX_FIELD(power.ac)},
    {"power.percent", Kind::UInteger, CheckPercent, QX_FIELD(power.percent)},
    {"devices", Kind::Array, CheckDevices, ReadDevices},
    {"perf", Kind::Object, nullptr},
    {"perf.cpu", Kind::Number, CheckPercentNumber, QX_FIELD(perf.cpu)},
    {"perf.disk_read", Kind::Number, CheckRate, QX_FIELD(perf.diskRead)},
    {"perf.disk_write", Kind::Number, CheckRate, QX_FIELD(perf.diskWrite)},
    {"perf.net", Kind::Object, nullptr, ReadPerfNet},
    {"perf.net.%", Kind::Object, nullptr},
    {"perf.net.%.rx", Kind::Number, CheckRate},
    {"perf.net.%.tx", Kind::Number, CheckRate},
    {"perf.gpu_engines", Kind::Array, CheckPercents, ReadGpuEngines},
    {"gpus", Kind::Array, nullptr, ReadGpus},
    {"gpus.[]", Kind::Object, nullptr},
    {"gpus.[].vendor", Kind::String, CheckGpuVendor, nullptr, true},
    {"gpus.[].temperature", Kind::Any, CheckGpuReading},
    {"gpus.[].temperature.**", Kind::Any, nullptr},  // each interface checked with the object
    {"gpus.[].usage", Kind::Any, CheckGpuReading},
    {"gpus.[].usage.**", Kind::Any, nullptr},
    {"gpus.[].apis", Kind::Array, CheckGpuApis},
    {"gpus.[].active", Kind::Bool, nullptr},
    {"gpus.[].vendor_id", Kind::UInteger, CheckVendorId},
    {"gpus.[].udid", Kind::String, nullptr},
};

#undef QX_FIELD
#undef QX_DRIVE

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
    case Kind::Any:
      return true;
    case Kind::Object:
      return v.is_object();
    case Kind::Array:
      return v.is_array();
    case Kind::String:
      return v.is_string();
    case Kind::Integer:
      return v.is_number_integer();
    case Kind::UInteger:
      return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
    case Kind::Bool:
      return v.is_boolean();
    case Kind::Number:
      return v.is_number();
  }
  return false;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Any:
      return "any value";
    case Kind::Object:
      return "an object";
    case Kind::Array:
      return "an array";
    case Kind::String:
      return "a string";
    case Kind::Integer:
      return "an integer";
    case Kind::UInteger:
      return "a non-negative integer";
    case Kind::Bool:
      return "true or false";
    case Kind::Number:
      return "a number";
  }
  return "?";
}

std::string Dotted(const Key& key) {
  std::string out;
  for (const auto& part : key) out += (out.empty() ? "" : ".") + part;
  return out;
}

Key Member(Key key, const std::string& name) {
  key.push_back(name);
  return key;
}

// A key given from outside names no array entry: entries are set with their array.
bool WellFormed(const std::string& key, const Key& parts, std::string* error) {
  for (const auto& p : parts) {
    if (p.empty() || p == kEntry) {
      *error = "malformed key " + key;
      return false;
    }
  }
  return true;
}

// The array at `key` holds objects under rules of their own.
bool HasEntries(const Key& key) {
  bool freeTree;
  const Key entry = Member(key, kEntry);
  return std::any_of(std::begin(kRules), std::end(kRules),
                     [&](const Rule& r) { return Matches(r.pattern, entry, &freeTree) && !freeTree; });
}

// The required members of the object at `key` that `object` lacks, each named in `*error`.
bool HasRequired(const Key& key, const std::string& shown, const Json& object, std::string* error) {
  for (const Rule& rule : kRules) {
    if (!rule.required) continue;
    const std::string name = SplitKey(rule.pattern).back();
    bool freeTree;
    if (!Matches(rule.pattern, Member(key, name), &freeTree) || object.contains(name)) continue;
    *error = shown + " needs \"" + name + "\"";
    return false;
  }
  return true;
}

// One value under the first rule its key matches, then the members of an object and the entries
// of an array of objects; `shown` is the key as a message names it ("monitors[1].dpi").
bool Check(const Key& key, const std::string& shown, const Json& value, std::string* error) {
  for (const Rule& rule : kRules) {
    bool freeTree;
    if (!Matches(rule.pattern, key, &freeTree)) continue;
    if (freeTree) return true;
    if (!KindOk(rule.kind, value)) {
      *error = shown + " must be " + KindName(rule.kind);
      return false;
    }
    if (rule.check && !rule.check(value, error)) {
      if (shown.find('[') != std::string::npos) *error = shown + ": " + *error;
      return false;
    }
    if (value.is_object()) {
      if (!HasRequired(key, shown, value, error)) return false;
      for (auto it = value.begin(); it != value.end(); ++it)
        if (!Check(Member(key, it.key()), shown + "." + it.key(), it.value(), error)) return false;
    }
    if (value.is_array() && HasEntries(key))
      for (size_t i = 0; i < value.size(); ++i)
        if (!Check(Member(key, kEntry), shown + "[" + std::to_string(i) + "]", value[i], error)) return false;
    return true;
  }
  *error = "unknown key " + shown;
  return false;
}

// The entries of an array as the rules take them, each refusal one line on stderr: a member
// refused is left out (it keeps its default), an entry refused whole or lacking a required
// member is left out.
Json Entries(const Key& key, const Json& list) {
  Json kept = Json::array();
  const Key entryKey = Member(key, kEntry);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string shown = Dotted(key) + "[" + std::to_string(i) + "]";
    std::string error;
    Json entry = list[i];
    if (!entry.is_object()) {
      Check(entryKey, shown, entry, &error);
      std::fprintf(stderr, "qx: machine.json: %s; the entry is left out\n", error.c_str());
      continue;
    }
    for (auto it = entry.begin(); it != entry.end();) {
      error.clear();
      if (Check(Member(entryKey, it.key()), shown + "." + it.key(), it.value(), &error)) {
        ++it;
        continue;
      }
      std::fprintf(stderr, "qx: machine.json: %s; the default is kept\n", error.c_str());
      it = entry.erase(it);
    }
    if (!HasRequired(entryKey, shown, entry, &error)) {
      std::fprintf(stderr, "qx: machine.json: %s; the entry is left out\n", error.c_str());
      continue;
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace

bool ValidateKey(const std::string& key, const Json& value, std::string* error) {
  auto parts = SplitKey(key);
  if (!WellFormed(key, parts, error)) return false;
  return Check(parts, key, value, error);
}

namespace {

// One value, and the members of an object, under the first rule its key matches.
void ReadKey(Description& d, const Key& key, const Json& value) {
  for (const Rule& rule : kRules) {
    bool freeTree;
    if (!Matches(rule.pattern, key, &freeTree)) continue;
    if (freeTree) return;
    std::string error;
    if (!KindOk(rule.kind, value)) error = std::string("it must be ") + KindName(rule.kind);
    if (error.empty() && rule.check) rule.check(value, &error);
    if (!error.empty()) {
      std::fprintf(stderr, "qx: machine.json: %s: %s; the default is kept\n", Dotted(key).c_str(), error.c_str());
      return;
    }
    if (rule.read) rule.read(d, key, value.is_array() && HasEntries(key) ? Entries(key, value) : value);
    if (value.is_object())
      for (auto it = value.begin(); it != value.end(); ++it) {
        Key member = key;
        member.push_back(it.key());
        ReadKey(d, member, it.value());
      }
    return;
  }
}

}  // namespace

Description Parse(const Json& desc) {
  Description d;
  if (!desc.is_object()) return d;
  for (auto it = desc.begin(); it != desc.end(); ++it) ReadKey(d, {it.key()}, it.value());
  return d;
}

bool Init(const std::string& dir, std::optional<unsigned> acp, std::optional<unsigned> oemcp, std::string* error) {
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
  if (qx::hostfile::Read(file, &text)) {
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
  Json live = desc;
  FillLive(live);  // the registry's processor values; machine.json keeps only what was pinned
  const Description typed = Parse(live);
  if (!MakeFolders(dir, typed, error)) return false;
  if (!qx::registry::Seed(dir, typed, error)) return false;
  if (!MakeSystemDisk(dir, typed, error) || !SyncBitLocker(dir, typed, error)) return false;
  if (!qx::bcd::SeedSystem(dir, typed, error)) return false;
  if (!qx::efivars::Seed(dir, typed, error)) return false;
  std::string out = Serialize(desc);
  if (text == out) return true;
  return qx::hostfile::WriteAtomic(file, out, 0644, error);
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
    if (!WellFormed(key, SplitKey(key), error)) return false;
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
  if (!qx::hostfile::Read(file, &text)) {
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
  if (!qx::hostfile::WriteAtomic(file, out, 0644, error)) return false;
  if (parts[0] == "drives" && !SyncBitLocker(dir, Parse(desc), error)) return false;
  if ((parts[0] == "program_folder" || parts[0] == "mounts") && !MakeProductFolder(dir, Parse(desc), error))
    return false;
  // The registry's version values and the user's hive follow the description.
  if (parts[0] == "windows" || parts[0] == "processor" || key == "user" || key == "user.sid") {
    FillLive(desc);
    return qx::registry::Seed(dir, Parse(desc), error);
  }
  return true;
}

void AppendOut(const std::string& name, const std::string& text) {
  std::string dir = Root() + "/out";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // One write with O_APPEND: lines from several processes do not interleave.
  int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = ::write(fd, text.data(), text.size());
  (void)n;
  ::close(fd);
}

void RecordOut(const std::string& name, const Json& line) { AppendOut(name, line.dump(-1, ' ', false) + "\n"); }

}  // namespace qx::machine
