// The machine's handle table, built afresh for each look: the holders disks.json lists and the
// live processes whose descriptors lead into the machine's disks/ or drives/.
#include "holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "qx/process.h"
#include "qx/utf8.h"

namespace qx::holders {
namespace {

// Listed holders' handle values start here, clear of any descriptor's.
constexpr uint64_t kListedHandleBase = 0x100000;

std::string Canonical(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string out(real);
  std::free(real);
  return out;
}

std::string ReadLink(const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string DiskDevice(uint32_t number) {
  return "\\Device\\Harddisk" + std::to_string(number) + "\\DR" + std::to_string(number);
}

std::string VolumeDevice(uint32_t device) { return "\\Device\\HarddiskVolume" + std::to_string(device); }

// A path below a volume, after its device name.
std::string Below(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  path.erase(0, path.find_first_not_of('\\'));
  return path.empty() ? "" : "\\" + path;
}

// What the machine's host files are called in the handle table.
struct Names {
  std::map<std::string, uint32_t> images;  // canonical image path -> disk number
  std::string drives;                      // canonical drives/ folder and "/"
  std::map<char, uint32_t> folderDevices;  // letter of a folder-backed volume -> its device number
  std::optional<std::string> Name(const std::string& target) const;
  // A host path inside a drive folder: its letter and the rest; nullopt elsewhere.
  std::optional<std::pair<char, std::string>> OnDrive(const std::string& target) const;
};

std::optional<std::pair<char, std::string>> Names::OnDrive(const std::string& target) const {
  if (drives.size() <= 1 || target.compare(0, drives.size(), drives) != 0 || target.size() == drives.size())
    return std::nullopt;
  std::string rest = target.substr(drives.size());
  if (rest.size() > 1 && rest[1] != '/') return std::nullopt;
  return std::make_pair(rest[0], rest.size() > 1 ? rest.substr(2) : "");
}

std::optional<std::string> Names::Name(const std::string& target) const {
  if (auto it = images.find(target); it != images.end()) return DiskDevice(it->second);
  auto drive = OnDrive(target);
  if (!drive) return std::nullopt;
  auto it = folderDevices.find(drive->first);
  if (it == folderDevices.end()) return std::nullopt;
  return VolumeDevice(it->second) + Below(drive->second);
}

Names NamesOf(const std::string& root, const qx::disks::State& state) {
  Names n;
  std::string drives = Canonical(root + "/drives");
  if (!drives.empty()) n.drives = drives + "/";
  for (const auto& d : state.disks) {
    if (auto image = qx::disks::ImagePath(root, d)) n.images[Canonical(*image)] = d.number;
    for (const auto& v : d.volumes)
      if (v.folder.size() == 8 && v.folder.rfind("drives/", 0) == 0) n.folderDevices[v.folder[7]] = v.device;
  }
  return n;
}

uint32_t AccessOfFlags(const std::string& fdinfo) {
  size_t at = fdinfo.find("flags:");
  unsigned long flags = at == std::string::npos ? 0 : std::strtoul(fdinfo.c_str() + at + 6, nullptr, 8);
  switch (flags & O_ACCMODE) {
    case O_WRONLY:
      return kWriteAccess;
    case O_RDWR:
      return kReadWriteAccess;
    default:
      return kReadAccess;
  }
}

std::vector<uint32_t> LivePids() {
  std::vector<uint32_t> pids;
  DIR* dir = opendir("/proc");
  if (!dir) return pids;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (pid && end && !*end) pids.push_back(static_cast<uint32_t>(pid));
  }
  closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The descriptors of a readable live process: number and host target.
std::vector<std::pair<int, std::string>> Descriptors(uint32_t pid) {
  std::vector<std::pair<int, std::string>> out;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (e->d_name[0] == '.' || !end || *end) continue;
    std::string target = ReadLink(folder + "/" + e->d_name);
    if (!target.empty()) out.emplace_back(static_cast<int>(fd), target);
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<Entry> LiveEntry(const Names& names, uint32_t pid, int fd, const std::string& target) {
  auto name = names.Name(target);
  if (!name) return std::nullopt;
  std::string fdinfo = ReadAll("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  if (fdinfo.empty()) return std::nullopt;  // closed since
  return Entry{pid, (static_cast<uint64_t>(fd) + 1) * 4, AccessOfFlags(fdinfo), *name};
}

std::vector<Entry> Listed(const qx::disks::State& state) {
  std::vector<Entry> out;
  for (const auto& d : state.disks)
    for (const auto& h : d.holders) {
      uint64_t handle = kListedHandleBase + 4 * out.size();
      if (h.volume.empty()) {
        out.push_back({h.pid, handle, h.access, DiskDevice(d.number)});
        continue;
      }
      const qx::disks::Volume* v = state.FindVolume(h.volume);
      out.push_back({h.pid, handle, h.access, v ? VolumeDevice(v->device) + Below(h.file) : ""});
    }
  return out;
}

bool LoadState(const std::string& root, qx::disks::State* state) {
  std::string error;
  return qx::disks::Load(root, state, &error);
}

// QX_CMDLINE as a layer parent passed it, else the Linux arguments quoted as a command line.
std::wstring LiveCommandLine(uint32_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::string environ = ReadAll(proc + "/environ");
  std::string key = std::string(qx::process::kCommandLineVar) + "=";
  for (size_t at = 0; at < environ.size();) {
    size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(at, key.size(), key) == 0)
      return qx::utf8::Decode(environ.substr(at + key.size(), end - at - key.size()));
    at = end + 1;
  }
  return qx::process::JoinArguments(ReadAll(proc + "/cmdline"));
}

// Whether SIGURG would reach no handler: ignored, or left at its default (which ignores it).
bool UrgentSignalIgnored() {
  struct sigaction now {};
  if (sigaction(SIGURG, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO)) return false;
  return now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN;
}

// Whether the descriptor's open file is the only one its file has, in one call: Linux grants a
// write lease only then (the file's owner or CAP_LEASE, leases enabled), and it is let go at once.
// Another process's open meanwhile breaks the lease and signals this process, SIGIO by default,
// which would end it; SIGURG, which no one here handles, goes nowhere. false when it cannot tell.
bool OnlyOpening(int fd) {
  if (fd < 0 || !UrgentSignalIgnored() || fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

// Whether the descriptor has the file open that the disk's image path names now.
bool OpensImage(int fd, const std::string& root, const qx::disks::Disk& disk) {
  struct stat opened {};
  struct stat named {};
  if (fd < 0 || fstat(fd, &opened) != 0 || stat((root + "/disks/" + disk.image).c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

std::vector<Entry> Scan(const std::string& root) {
  qx::disks::State state;
  if (!LoadState(root, &state)) return {};
  std::vector<Entry> out;
  for (auto& e : Listed(state))
    if (!e.name.empty()) out.push_back(std::move(e));
  Names names = NamesOf(root, state);
  for (uint32_t pid : LivePids())
    for (const auto& [fd, target] : Descriptors(pid))
      if (auto e = LiveEntry(names, pid, fd, target)) out.push_back(std::move(*e));
  return out;
}

std::optional<Entry> Find(const std::string& root, uint32_t pid, uint64_t handle) {
  qx::disks::State state;
  if (!LoadState(root, &state)) return std::nullopt;
  if (handle >= kListedHandleBase) {
    for (const auto& e : Listed(state))
      if (e.pid == pid && e.handle == handle && !e.name.empty()) return e;
    return std::nullopt;
  }
  if (handle < 4 || handle % 4) return std::nullopt;
  int fd = static_cast<int>(handle / 4 - 1);
  std::string target = ReadLink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
  if (target.empty()) return std::nullopt;
  return LiveEntry(NamesOf(root, state), pid, fd, target);
}

std::optional<Process> Describe(const std::string& root, uint32_t pid) {
  qx::disks::State state;
  if (LoadState(root, &state))
    for (const auto& d : state.disks)
      for (const auto& h : d.holders)
        if (h.pid == pid) {
          std::wstring name = qx::utf8::Decode(h.process);
          return Process{pid, h.denied, h.commandLine.empty() ? name : qx::utf8::Decode(h.commandLine), name, name};
        }
  std::string exe = ReadLink("/proc/" + std::to_string(pid) + "/exe");
  if (exe.empty() && access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) return std::nullopt;
  Process p{pid, false, LiveCommandLine(pid), qx::utf8::Decode(exe), qx::utf8::Decode(exe)};
  Names names = NamesOf(root, state);
  if (auto drive = names.OnDrive(exe)) {
    std::string below = Below(drive->second);
    p.image = qx::utf8::Decode(std::string(1, drive->first) + ":" + (below.empty() ? "\\" : below));
    if (auto device = names.Name(exe)) p.imageDevice = qx::utf8::Decode(*device);
  }
  return p;
}

bool ImageHeldByOthers(const std::string& root, const qx::disks::Disk& disk, int opened) {
  // A lease refused means someone has it open, perhaps only this process through its other
  // handles: the walk below tells which.
  if (OpensImage(opened, root, disk) && OnlyOpening(opened)) return false;
  auto image = qx::disks::ImagePath(root, disk);
  std::string target = image ? Canonical(*image) : "";
  if (target.empty()) return false;
  uint32_t self = static_cast<uint32_t>(getpid());
  for (uint32_t pid : LivePids()) {
    if (pid == self) continue;
    for (const auto& [fd, link] : Descriptors(pid))
      if (link == target) return true;
  }
  return false;
}

}  // namespace qx::holders
