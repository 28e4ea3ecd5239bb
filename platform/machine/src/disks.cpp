// disks/disks.json and the sparse images beside it.
#include "qx/disks.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "qx/hostfile.h"
#include "qx/hostlock.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace qx::disks {
namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kGiB = kMiB << 10;

std::string DisksDir(const std::string& root) { return root + "/disks"; }
std::string JsonPath(const std::string& root) { return DisksDir(root) + "/disks.json"; }

Json HolderJson(const Holder& h) {
  Json j = {{"pid", h.pid}, {"process", h.process}, {"volume", h.volume}, {"access", h.access}};
  if (!h.file.empty()) j["file"] = h.file;
  if (!h.commandLine.empty()) j["command_line"] = h.commandLine;
  if (h.denied) j["denied"] = true;
  return j;
}

Json DiskJson(const Disk& d, bool present) {
  Json holders = Json::array();
  for (const Holder& h : d.holders) holders.push_back(HolderJson(h));
  Json volumes = Json::array();
  for (const Volume& v : d.volumes) {
    Json jv = {
        {"partition", v.partition}, {"offset", v.offset}, {"length", v.length}, {"guid", v.guid}, {"device", v.device}};
    if (!v.folder.empty()) jv["folder"] = v.folder;
    if (v.compressed) jv["compressed"] = true;
    volumes.push_back(jv);
  }
  Json j = {{"number", d.number},       {"image", d.image},
            {"size", d.size},           {"sector_size", d.sectorSize},
            {"removable", d.removable}, {"bus", d.bus},
            {"heads", d.heads},         {"sectors_per_track", d.sectorsPerTrack},
            {"vendor", d.vendor},       {"product", d.product},
            {"revision", d.revision},   {"serial", d.serial},
            {"media", d.media},         {"kind", d.kind},
            {"holders", holders},       {"volumes", volumes}};
  if (d.usb)
    j["usb"] = {{"vid", d.usb->vid},     {"pid", d.usb->pid},         {"port", d.usb->port},
                {"speed", d.usb->speed}, {"capable", d.usb->capable}, {"uas", d.usb->uas}};
  if (!present) j["present"] = false;
  if (d.plugs) j["plugs"] = d.plugs;
  return j;
}

Json ToJson(const State& s) {
  Json j = Json::object();
  std::vector<std::pair<const Disk*, bool>> all;
  for (const Disk& d : s.disks) all.emplace_back(&d, true);
  for (const Disk& d : s.absent) all.emplace_back(&d, false);
  // One list in number order, so a disk pulled and put back keeps its place in the file.
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.first->number < b.first->number; });
  Json disks = Json::array();
  for (const auto& [d, present] : all) disks.push_back(DiskJson(*d, present));
  j["disks"] = disks;
  Json mounts = Json::object();
  for (const auto& [letter, guid] : s.mounts) mounts[std::string(1, letter)] = guid;
  j["mounts"] = mounts;
  if (!s.dosDevices.empty()) {
    Json dos = Json::object();
    for (const auto& [letter, target] : s.dosDevices) dos[std::string(1, letter)] = target;
    j["dos_devices"] = dos;
  }
  j["next_volume_device"] = s.nextVolumeDevice;
  return j;
}

template <class T>
T Get(const Json& j, const char* key, T fallback) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    return fallback;
  }
}

Usb UsbOf(const Json& j) {
  Usb u;
  u.vid = Get<uint32_t>(j, "vid", u.vid);
  u.pid = Get<uint32_t>(j, "pid", u.pid);
  u.port = Get<uint32_t>(j, "port", 0);
  u.speed = Get<std::string>(j, "speed", u.speed);
  u.capable = Get<std::string>(j, "capable", "");
  u.uas = Get<bool>(j, "uas", false);
  return u;
}

Holder HolderOf(const Json& j) {
  Holder h{Get<uint32_t>(j, "pid", 0), Get<std::string>(j, "process", ""), Get<std::string>(j, "volume", "")};
  h.access = Get<uint32_t>(j, "access", h.access);
  h.file = Get<std::string>(j, "file", "");
  h.commandLine = Get<std::string>(j, "command_line", "");
  h.denied = Get<bool>(j, "denied", false);
  return h;
}

// The root hub's first port that no USB disk uses; a pulled disk keeps its port for its return.
uint32_t FreePort(const State& s) {
  auto uses = [](const std::vector<Disk>& list, uint32_t port) {
    return std::any_of(list.begin(), list.end(), [&](const Disk& d) { return d.usb && d.usb->port == port; });
  };
  for (uint32_t port = 1;; ++port)
    if (!uses(s.disks, port) && !uses(s.absent, port)) return port;
}

bool FromJson(const Json& j, State* s, std::string* error) {
  if (!j.is_object()) {
    *error = "disks.json is not a JSON object";
    return false;
  }
  *s = State{};
  if (j.contains("disks") && j["disks"].is_array())
    for (const Json& jd : j["disks"]) {
      if (!jd.is_object()) continue;
      Disk d;
      d.number = Get<uint32_t>(jd, "number", 0);
      d.image = Get<std::string>(jd, "image", "");
      d.size = Get<uint64_t>(jd, "size", 0);
      d.sectorSize = Get<uint32_t>(jd, "sector_size", 512);
      d.removable = Get<bool>(jd, "removable", false);
      d.bus = Get<std::string>(jd, "bus", "sata");
      d.heads = Get<uint32_t>(jd, "heads", 255);
      d.sectorsPerTrack = Get<uint32_t>(jd, "sectors_per_track", 63);
      d.vendor = Get<std::string>(jd, "vendor", "");
      d.product = Get<std::string>(jd, "product", "");
      d.revision = Get<std::string>(jd, "revision", "");
      d.serial = Get<std::string>(jd, "serial", "");
      d.media = Get<bool>(jd, "media", true);
      d.kind = Get<std::string>(jd, "kind", "disk");
      if (jd.contains("holders") && jd["holders"].is_array())
        for (const Json& jh : jd["holders"])
          if (jh.is_object()) d.holders.push_back(HolderOf(jh));
      if (jd.contains("volumes") && jd["volumes"].is_array())
        for (const Json& jv : jd["volumes"])
          if (jv.is_object()) {
            d.volumes.push_back({Get<uint32_t>(jv, "partition", 0), Get<uint64_t>(jv, "offset", 0),
                                 Get<uint64_t>(jv, "length", 0), Get<std::string>(jv, "guid", ""),
                                 Get<uint32_t>(jv, "device", 0), Get<std::string>(jv, "folder", "")});
            d.volumes.back().compressed = Get<bool>(jv, "compressed", false);
          }
      if (d.sectorSize < 256 || d.sectorSize > 65536) d.sectorSize = 512;
      if (jd.contains("usb") && jd["usb"].is_object()) d.usb = UsbOf(jd["usb"]);
      d.plugs = Get<uint32_t>(jd, "plugs", 0);
      (Get<bool>(jd, "present", true) ? s->disks : s->absent).push_back(d);
    }
  if (j.contains("mounts") && j["mounts"].is_object())
    for (auto it = j["mounts"].begin(); it != j["mounts"].end(); ++it)
      if (it.key().size() == 1 && it.key()[0] >= 'A' && it.key()[0] <= 'Z' && it.value().is_string())
        s->mounts[it.key()[0]] = it.value().get<std::string>();
  if (j.contains("dos_devices") && j["dos_devices"].is_object())
    for (auto it = j["dos_devices"].begin(); it != j["dos_devices"].end(); ++it)
      if (it.key().size() == 1 && it.key()[0] >= 'A' && it.key()[0] <= 'Z' && it.value().is_string())
        s->dosDevices[it.key()[0]] = it.value().get<std::string>();
  s->nextVolumeDevice = std::max<uint32_t>(1, Get<uint32_t>(j, "next_volume_device", 1));
  return true;
}

bool Save(const std::string& root, const State& s, std::string* error) {
  return qx::hostfile::WriteAtomic(JsonPath(root), ToJson(s).dump(2) + "\n", 0644, error);
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string RandomSerial() {
  uint8_t b[8] = {};
  size_t done = 0;
  while (done < sizeof b) {
    ssize_t n = ::getrandom(b + done, sizeof b - done, 0);
    if (n > 0) done += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : b) s += {digits[x >> 4], digits[x & 15]};
  return s;
}

std::string ProductOf(const std::string& bus) {
  if (bus == "usb") return "USB Flash Disk";
  if (bus == "nvme") return "NVMe SSD";
  if (bus == "virtual") return "Virtual Disk";
  return "SATA SSD";
}

bool MakeImage(const std::string& path, uint64_t size, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  int saved = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    *error = "cannot size " + path + ": " + std::strerror(saved);
  }
  return ok;
}

// Derives the volumes of a table, keeping device numbers and folders of GUIDs already known.
void Derive(State& s, Disk& d, const parttable::Layout& layout) {
  std::vector<Volume> old = d.volumes;
  d.volumes.clear();
  for (const auto& e : layout.entries) {
    if (!parttable::IsVolume(layout, e)) continue;
    // A table can name a partition the disk does not hold (a damaged or foreign table): it is listed
    // in the layout, but no volume reads past the disk's end.
    if (e.start + e.length < e.start || e.start + e.length > d.size) continue;
    Volume v;
    v.partition = e.number;
    v.offset = e.start;
    v.length = e.length;
    v.guid = VolumeGuid(layout, e.start, d.serial);
    auto same = std::find_if(old.begin(), old.end(), [&](const Volume& o) { return o.guid == v.guid; });
    if (same != old.end()) {
      v.device = same->device;
      v.folder = same->folder;
      v.compressed = same->compressed;
    } else {
      v.device = s.nextVolumeDevice++;
    }
    d.volumes.push_back(v);
  }
}

parttable::Entry MbrEntry(uint64_t start, uint64_t length, uint8_t type, bool boot = false) {
  parttable::Entry e;
  e.start = start;
  e.length = length;
  e.type = type;
  e.boot = boot;
  return e;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

const char* OemName(const std::string& fsName) { return fsName == "FAT32" ? "MSDOS5.0" : "NTFS    "; }

bool WriteBootSector(int fd, uint64_t offset, uint32_t sectorSize, const std::string& fsName) {
  std::vector<uint8_t> s(std::max<uint32_t>(sectorSize, 512), 0);
  std::memcpy(&s[3], OemName(fsName), 8);
  if (fsName == "FAT32") std::memcpy(&s[82], "FAT32   ", 8);
  s[510] = 0x55;
  s[511] = 0xAA;
  return ::pwrite(fd, s.data(), s.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(s.size());
}

}  // namespace

std::string BootSectorFs(int fd, uint64_t offset) {
  char s[90];
  if (::pread(fd, s, sizeof s, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof s)) return "";
  if (std::memcmp(&s[82], "FAT32   ", 8) == 0) return "FAT32";
  if (std::memcmp(&s[3], OemName("NTFS"), 8) == 0) return "NTFS";
  return "";
}

bool SameGuid(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

Disk* State::Find(uint32_t number) {
  for (Disk& d : disks)
    if (d.number == number) return &d;
  return nullptr;
}

const Disk* State::Find(uint32_t number) const { return const_cast<State*>(this)->Find(number); }

const Volume* State::FindVolume(const std::string& guid, const Disk** disk) const {
  for (const Disk& d : disks)
    for (const Volume& v : d.volumes)
      if (SameGuid(v.guid, guid)) {
        if (disk) *disk = &d;
        return &v;
      }
  return nullptr;
}

std::optional<char> State::LetterOf(const std::string& guid) const {
  for (const auto& [letter, g] : mounts)
    if (SameGuid(g, guid)) return letter;
  return std::nullopt;
}

uint32_t BusType(const std::string& bus) {
  if (bus == "usb") return 7;
  if (bus == "sata") return 11;
  if (bus == "virtual") return 14;
  if (bus == "nvme") return 17;
  return 0;
}

namespace {

// The last state read from each machine's disks.json, with the text it came from: device queries
// read the file on every call, and parsing it is most of their time.
class LoadedStates {
 public:
  std::shared_ptr<const State> Find(const std::string& path, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = states_.find(path);
    if (it == states_.end() || it->second.first != text) return nullptr;
    return it->second.second;
  }
  void Keep(const std::string& path, const std::string& text, std::shared_ptr<const State> state) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (states_.size() >= 16 && !states_.count(path)) states_.clear();  // machines long gone
    states_[path] = {text, std::move(state)};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::shared_ptr<const State>>> states_;  // mutex_
};

LoadedStates& Loaded() {
  static auto* loaded = new LoadedStates;
  return *loaded;
}

// A lease being broken refuses a non-blocking open (a volume lock's check holds one for a moment):
// wait for it on the file the path names, reopened through a descriptor of the path itself, so a
// FIFO swapped in meanwhile is refused and never waited on.
int OpenAfterLease(const std::string& path, int flags) {
  int at = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (at < 0) return -1;
  struct stat st;
  int fd = -1;
  if (::fstat(at, &st) == 0 && S_ISREG(st.st_mode))
    fd = ::open(("/proc/self/fd/" + std::to_string(at)).c_str(), flags);
  else
    errno = ENOENT;
  int e = errno;
  ::close(at);
  errno = e;
  return fd;
}

}  // namespace

std::shared_ptr<const State> LoadShared(const std::string& root, std::string* error) {
  const std::string path = JsonPath(root);
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::make_shared<const State>();
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  if (auto kept = Loaded().Find(path, text)) return kept;
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    *error = path + " is not valid JSON";
    return nullptr;
  }
  auto state = std::make_shared<State>();
  if (!FromJson(j, state.get(), error)) return nullptr;
  Loaded().Keep(path, text, state);
  return state;
}

bool Load(const std::string& root, State* state, std::string* error) {
  auto shared = LoadShared(root, error);
  if (!shared) return false;
  *state = *shared;
  return true;
}

bool Update(const std::string& root, const std::function<bool(State&, std::string*)>& change, std::string* error) {
  // disks.json is read and rewritten under one lock, across processes.
  std::error_code ec;
  fs::create_directories(DisksDir(root), ec);
  qx::HostLock lock(DisksDir(root) + "/.disks.lock");
  if (!lock.ok()) {
    *error = "cannot lock " + DisksDir(root);
    return false;
  }
  State s;
  if (!Load(root, &s, error) || !change(s, error)) return false;
  return Save(root, s, error);
}

std::optional<std::string> ImagePath(const std::string& root, const Disk& disk) {
  if (!PlainName(disk.image)) return std::nullopt;
  char dir[PATH_MAX], file[PATH_MAX];
  if (!::realpath(DisksDir(root).c_str(), dir)) return std::nullopt;
  if (!::realpath((DisksDir(root) + "/" + disk.image).c_str(), file)) return std::nullopt;
  std::string d = dir, f = file;
  if (f.size() <= d.size() + 1 || f.compare(0, d.size() + 1, d + "/") != 0) return std::nullopt;
  struct stat st;
  if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return f;
}

int OpenImage(const std::string& root, const Disk& disk, bool write) {
  auto path = ImagePath(root, disk);
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  // No-follow and non-blocking: a file swapped for a link or a FIFO after the check is refused.
  const int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = ::open(path->c_str(), flags | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) fd = OpenAfterLease(*path, flags);
  if (fd < 0) return -1;
  struct stat st;
  char dir[PATH_MAX];
  char real[PATH_MAX];
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(proc.c_str(), real, sizeof real - 1);
  bool inside = false;
  if (n > 0 && ::realpath(DisksDir(root).c_str(), dir)) {
    real[n] = 0;
    std::string prefix = std::string(dir) + "/";
    inside = std::strncmp(real, prefix.c_str(), prefix.size()) == 0;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !inside) {
    ::close(fd);
    errno = ENOENT;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool AddDisk(const std::string& root, const NewDisk& spec, uint32_t* number, std::string* error) {
  if (spec.sectorSize < 256 || spec.sectorSize > 65536) {
    *error = "the sector size must lie between 256 and 65536 bytes";
    return false;
  }
  std::string bus = spec.bus.empty() ? (spec.removable ? "usb" : "sata") : spec.bus;
  if (!BusType(bus)) {
    *error = "unknown bus " + bus + " (usb, sata, nvme or virtual)";
    return false;
  }
  uint64_t size = spec.size / spec.sectorSize * spec.sectorSize;
  if (size < 64 * static_cast<uint64_t>(spec.sectorSize) || size < kMiB) {
    *error = "the disk must hold at least 1 MiB and 64 sectors";
    return false;
  }
  return Update(
      root,
      [&](State& s, std::string* err) {
        uint32_t n = 0;
        for (const auto* list : {&s.disks, &s.absent})
          for (const Disk& d : *list) n = std::max(n, d.number + 1);
        Disk d;
        d.number = n;
        d.image = "disk" + std::to_string(n) + ".img";
        d.size = size;
        d.sectorSize = spec.sectorSize;
        d.removable = spec.removable;
        d.bus = bus;
        d.vendor = "QX";
        d.product = ProductOf(bus);
        d.revision = "1.00";
        d.serial = RandomSerial();
        if (bus == "usb") {
          d.usb = spec.usb;
          d.usb->port = FreePort(s);
        }
        if (!MakeImage(DisksDir(root) + "/" + d.image, size, err)) return false;
        s.disks.push_back(d);
        *number = n;
        return true;
      },
      error);
}

bool SetBitLockerSignature(const std::string& root, char letter, bool on, const std::string& fs, std::string* error) {
  static const char kSignature[] = "-FVE-FS-";
  State s;
  if (!Load(root, &s, error)) return false;
  auto mount = s.mounts.find(Upper(letter));
  const Disk* d = nullptr;
  const Volume* v = mount == s.mounts.end() ? nullptr : s.FindVolume(mount->second, &d);
  if (!v) return true;
  int fd = OpenImage(root, *d, true);
  if (fd < 0) {
    *error = "cannot open the image of disk " + std::to_string(d->number);
    return false;
  }
  char name[8] = {};
  bool ok = ::pread(fd, name, 8, static_cast<off_t>(v->offset + 3)) == 8;
  const bool signed_ = std::memcmp(name, kSignature, 8) == 0;
  if (ok && on != signed_) ok = ::pwrite(fd, on ? kSignature : OemName(fs), 8, static_cast<off_t>(v->offset + 3)) == 8;
  ::close(fd);
  if (!ok) *error = "cannot rewrite the boot sector of " + std::string(1, letter) + ":";
  return ok;
}

bool ValidateFault(const Json& rule, std::string* error) {
  if (!rule.is_object() || (!rule.contains("disk") && !rule.contains("volume")) || rule.contains("vds")) return true;
  auto uintKey = [&](const char* key, uint64_t min) {
    const Json& v = rule[key];
    if ((v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) && v.get<uint64_t>() >= min)
      return true;
    *error = std::string("faults: \"") + key + "\" must be an integer of at least " + std::to_string(min);
    return false;
  };
  std::vector<std::string> allowed;
  if (rule.contains("disk")) {
    if (!uintKey("disk", 0)) return false;
    int kinds = 0;
    for (const char* k : {"write_error", "read_error", "short_write", "open_busy", "hang_on_open", "holder_at",
                          "unplug_at", "unplug_on", "free"})
      if (rule.contains(k)) {
        ++kinds;
        const std::string kind = k;
        allowed = {"disk", k};
        if (kind != "unplug_at" && kind != "unplug_on" && kind != "free") allowed.push_back("times");
        if (kind == "free") allowed.push_back("partition");
        if (kind == "write_error" || kind == "read_error") allowed.push_back("error");
        if (kind == "write_error" || kind == "read_error" || kind == "short_write") allowed.push_back("after");
        if (std::string(k) == "holder_at") allowed.insert(allowed.end(), {"pid", "process"});
      }
    if (kinds != 1) {
      *error =
          "faults: a disk rule needs one of write_error, read_error, short_write, open_busy, hang_on_open, "
          "holder_at, unplug_at, unplug_on, free";
      return false;
    }
    if (rule.contains("unplug_on") &&
        (!rule["unplug_on"].is_string() || rule["unplug_on"].get<std::string>().empty())) {
      *error = "faults: \"unplug_on\" must be a path pattern such as \"*.esd\"";
      return false;
    }
    if (rule.contains("free") && (!rule.contains("partition") || !uintKey("partition", 1) || !uintKey("free", 0))) {
      if (error->empty()) *error = "faults: a free rule needs \"partition\" (from 1) and \"free\" (bytes)";
      return false;
    }
    if (rule.contains("holder_at")) {
      if (!rule.contains("pid") || !rule.contains("process") || !rule["process"].is_string()) {
        *error = "faults: a holder_at rule needs \"pid\" and \"process\" (a name)";
        return false;
      }
      if (!uintKey("holder_at", 0) || !uintKey("pid", 1)) return false;
    }
    if (rule.contains("hang_on_open") && rule["hang_on_open"] != true) {
      *error = "faults: \"hang_on_open\" must be true";
      return false;
    }
    for (const char* k : {"write_error", "read_error", "short_write", "unplug_at", "error", "after"})
      if (rule.contains(k) && !uintKey(k, 0)) return false;
    if (rule.contains("open_busy") && !uintKey("open_busy", 1)) return false;
  } else {
    parttable::Guid g;
    if (!rule["volume"].is_string() || !parttable::ParseGuid(rule["volume"].get<std::string>(), &g)) {
      *error = "faults: \"volume\" must be a volume GUID such as {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
      return false;
    }
    if (!rule.contains("extents") || !uintKey("extents", 1)) return false;
    allowed = {"volume", "extents", "times"};
  }
  if (rule.contains("times") && !uintKey("times", 1)) return false;
  for (auto it = rule.begin(); it != rule.end(); ++it)
    if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) {
      *error = "faults: unknown key \"" + it.key() + "\" in a " + (rule.contains("disk") ? "disk" : "volume") + " rule";
      return false;
    }
  return true;
}

std::string VolumeGuid(const parttable::Layout& layout, uint64_t offset, const std::string& serial) {
  char name[96];
  if (layout.style == parttable::Style::Gpt)
    std::snprintf(name, sizeof name, "gpt:%s:%llu", parttable::GuidText(layout.diskId).c_str(),
                  static_cast<unsigned long long>(offset));
  else
    std::snprintf(name, sizeof name, "mbr:%08X:%llu", layout.signature, static_cast<unsigned long long>(offset));
  return parttable::GuidText(parttable::NameGuid(serial.empty() ? name : name + (":" + serial)), true);
}

bool Rescan(const std::string& root, uint32_t number, std::string* error) {
  return Update(
      root,
      [&](State& s, std::string* err) {
        Disk* d = s.Find(number);
        if (!d) {
          *err = "no disk " + std::to_string(number);
          return false;
        }
        int fd = OpenImage(root, *d, false);
        if (fd < 0) {
          *err = "the image of disk " + std::to_string(number) + " is missing";
          return false;
        }
        parttable::Layout layout = parttable::Read({fd, d->size, d->sectorSize});
        ::close(fd);
        Derive(s, *d, layout);
        return true;
      },
      error);
}

namespace {

// Whether a DOS device target names the disk: one of its partitions or volume devices.
bool NamesDisk(const std::string& target, const Disk& d) {
  if (target.rfind("\\Device\\Harddisk" + std::to_string(d.number) + "\\", 0) == 0) return true;
  return std::any_of(d.volumes.begin(), d.volumes.end(),
                     [&](const Volume& v) { return target == "\\Device\\HarddiskVolume" + std::to_string(v.device); });
}

// Moves disk N out of the list into *out; false with "no STATE disk N" when the list has none.
bool TakeOut(std::vector<Disk>& list, uint32_t number, const char* state, Disk* out, std::string* error) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Disk& d) { return d.number == number; });
  if (it == list.end()) {
    *error = "no " + std::string(state) + " disk " + std::to_string(number);
    return false;
  }
  *out = *it;
  list.erase(it);
  return true;
}

}  // namespace

bool RemoveDisk(const std::string& root, uint32_t number, std::string* error) {
  return Update(
      root,
      [&](State& s, std::string* err) {
        Disk d;
        if (!TakeOut(s.disks, number, "present", &d, err)) return false;
        for (auto m = s.mounts.begin(); m != s.mounts.end();)
          m = std::any_of(d.volumes.begin(), d.volumes.end(),
                          [&](const Volume& v) { return SameGuid(v.guid, m->second); })
                  ? s.mounts.erase(m)
                  : std::next(m);
        for (auto dos = s.dosDevices.begin(); dos != s.dosDevices.end();)
          dos = NamesDisk(dos->second, d) ? s.dosDevices.erase(dos) : std::next(dos);
        d.volumes.clear();
        s.absent.push_back(d);
        return true;
      },
      error);
}

bool InsertDisk(const std::string& root, uint32_t number, std::string* error) {
  return Update(
      root,
      [&](State& s, std::string* err) {
        Disk d;
        if (!TakeOut(s.absent, number, "absent", &d, err)) return false;
        ++d.plugs;
        int fd = OpenImage(root, d, false);
        if (fd < 0) {
          *err = "the image of disk " + std::to_string(number) + " is missing";
          return false;
        }
        parttable::Layout layout = parttable::Read({fd, d.size, d.sectorSize});
        ::close(fd);
        Derive(s, d, layout);
        auto at = std::find_if(s.disks.begin(), s.disks.end(), [&](const Disk& x) { return x.number > number; });
        s.disks.insert(at, d);
        return true;
      },
      error);
}

bool SetLetter(const std::string& root, uint32_t number, uint32_t partition, char letter, std::string* error) {
  letter = Upper(letter);
  if (letter < 'A' || letter > 'Z') {
    *error = "a drive letter A to Z is required";
    return false;
  }
  return Update(
      root,
      [&](State& s, std::string* err) {
        const Disk* d = s.Find(number);
        if (!d) {
          *err = "no disk " + std::to_string(number);
          return false;
        }
        auto v = std::find_if(d->volumes.begin(), d->volumes.end(),
                              [&](const Volume& x) { return x.partition == partition; });
        if (v == d->volumes.end()) {
          *err = "disk " + std::to_string(number) + " has no volume on partition " + std::to_string(partition);
          return false;
        }
        auto taken = s.mounts.find(letter);
        if (taken != s.mounts.end() && !SameGuid(taken->second, v->guid) && s.FindVolume(taken->second)) {
          *err = std::string(1, letter) + ": already names another volume";
          return false;
        }
        for (auto it = s.mounts.begin(); it != s.mounts.end();)
          it = SameGuid(it->second, v->guid) ? s.mounts.erase(it) : std::next(it);
        s.mounts[letter] = v->guid;
        return true;
      },
      error);
}

bool MakeSystemDisk(const std::string& root, const std::string& firmware, const std::vector<SystemDrive>& fixedDrives,
                    std::string* error) {
  std::error_code ec;
  if (fs::exists(JsonPath(root), ec)) return true;
  const bool gpt = firmware != "bios";
  parttable::Layout layout;
  layout.style = gpt ? parttable::Style::Gpt : parttable::Style::Mbr;
  struct Planned {
    uint64_t start, length;
    std::string fs;
    char letter;  // 0: a system partition with a folder of its own
  };
  std::vector<Planned> plan;
  uint64_t at = kMiB;
  auto add = [&](uint64_t length, const std::string& fsName, char letter) {
    plan.push_back({at, length, fsName, letter});
    at += length;
  };
  std::vector<SystemDrive> drives = fixedDrives;
  std::sort(drives.begin(), drives.end(),
            [](const SystemDrive& a, const SystemDrive& b) { return a.letter < b.letter; });
  auto sizeOf = [](const SystemDrive& d) { return d.size ? (d.size + kMiB - 1) / kMiB * kMiB : 128 * kGiB; };
  uint64_t extendedStart = 0;
  if (gpt) {
    layout.diskId = parttable::RandomGuid();
    add(100 * kMiB, "FAT32", 0);
    parttable::Entry esp;
    esp.start = plan.back().start;
    esp.length = plan.back().length;
    esp.typeGuid = parttable::kEspType;
    esp.name = u"EFI system partition";
    layout.entries.push_back(esp);
    parttable::Entry msr;
    msr.start = at;
    msr.length = 16 * kMiB;
    msr.typeGuid = parttable::kMsrType;
    msr.name = u"Microsoft reserved partition";
    layout.entries.push_back(msr);
    at += msr.length;
    for (const SystemDrive& d : drives) {
      add(sizeOf(d), d.fs, d.letter);
      parttable::Entry e;
      e.start = plan.back().start;
      e.length = plan.back().length;
      e.typeGuid = parttable::kBasicType;
      e.name = u"Basic data partition";
      layout.entries.push_back(e);
    }
  } else {
    parttable::Guid random = parttable::RandomGuid();
    std::memcpy(&layout.signature, random.data(), 4);
    if (!layout.signature) layout.signature = 1;
    add(100 * kMiB, "NTFS", 0);
    std::vector<parttable::Entry> primaries(4), logicals;
    primaries[0] = MbrEntry(plan.back().start, plan.back().length, 0x07, true);
    size_t primary = 1;
    for (size_t i = 0; i < drives.size(); ++i) {
      bool logical = drives.size() > 3 && i >= 2;
      if (logical && !extendedStart) extendedStart = at;
      if (logical) at += kMiB;  // room for the EBR
      add(sizeOf(drives[i]), drives[i].fs, drives[i].letter);
      parttable::Entry e = MbrEntry(plan.back().start, plan.back().length, 0x07);
      if (logical)
        logicals.push_back(e);
      else
        primaries[primary++] = e;
    }
    layout.entries = primaries;
    if (extendedStart) {
      layout.entries[primary] = MbrEntry(extendedStart, at - extendedStart, 0x0F);
      for (size_t i = 0; i < logicals.size(); ++i) {
        std::vector<parttable::Entry> group(4);
        group[0] = logicals[i];
        if (i + 1 < logicals.size()) {
          uint64_t next = logicals[i + 1].start - kMiB;
          group[1] = MbrEntry(next, logicals[i + 1].start + logicals[i + 1].length - next, 0x05);
        }
        layout.entries.insert(layout.entries.end(), group.begin(), group.end());
      }
    }
  }
  const uint64_t size = at + kMiB;
  fs::create_directories(DisksDir(root), ec);
  const std::string image = DisksDir(root) + "/disk0.img";
  ::unlink(image.c_str());
  if (!MakeImage(image, size, error)) return false;
  int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + image;
    return false;
  }
  parttable::Disk pd{fd, size, 512};
  uint32_t e = parttable::Write(pd, layout);
  bool ok = e == 0;
  for (const Planned& p : plan) ok = ok && WriteBootSector(fd, p.start, 512, p.fs);
  layout = parttable::Read(pd);
  ::close(fd);
  if (!ok) {
    *error = "cannot write the table of " + image;
    return false;
  }
  return Update(
      root,
      [&](State& s, std::string* err) {
        Disk d;
        d.number = 0;
        d.image = "disk0.img";
        d.size = size;
        d.bus = "sata";
        d.vendor = "QX";
        d.product = ProductOf(d.bus);
        d.revision = "1.00";
        d.serial = RandomSerial();
        Derive(s, d, layout);
        for (Volume& v : d.volumes) {
          auto p = std::find_if(plan.begin(), plan.end(), [&](const Planned& x) { return x.start == v.offset; });
          if (p == plan.end()) continue;
          if (p->letter) {
            v.folder = std::string("drives/") + p->letter;
            s.mounts[p->letter] = v.guid;
          } else {
            v.folder = "volumes/" + v.guid;
          }
          std::error_code mk;
          fs::create_directories(root + "/" + v.folder, mk);
          if (mk) {
            *err = "cannot make " + root + "/" + v.folder + ": " + mk.message();
            return false;
          }
        }
        s.disks.insert(s.disks.begin(), d);
        return true;
      },
      error);
}

}  // namespace qx::disks
