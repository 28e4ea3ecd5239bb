// The host's running totals for the performance counters.
#include "perfhost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <set>
#include <sstream>

#include "qx/devtree.h"
#include "qx/utf8.h"

namespace qx::perf {

double HostSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string ReadProcFile(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

std::optional<CpuTimes> ParseCpuTimes(const std::string& stat) {
  if (stat.compare(0, 4, "cpu ") != 0) return std::nullopt;
  // user nice system idle iowait irq softirq steal (guest time is inside user already)
  unsigned long long f[8] = {};
  int got = std::sscanf(stat.c_str() + 4, "%llu %llu %llu %llu %llu %llu %llu %llu", &f[0], &f[1], &f[2], &f[3], &f[4],
                        &f[5], &f[6], &f[7]);
  if (got < 4) return std::nullopt;
  CpuTimes t;
  for (int i = 0; i < got; ++i) t.total += f[i];
  t.idle = f[3] + (got > 4 ? f[4] : 0);
  return t;
}

ByteCounts ParseDiskBytes(const std::string& diskstats, const std::vector<std::string>& disks) {
  ByteCounts bytes;
  std::istringstream in(diskstats);
  for (std::string line; std::getline(in, line);) {
    unsigned major = 0, minor = 0;
    char name[64] = {};
    unsigned long long reads, readsMerged, sectorsRead, msReading, writes, writesMerged, sectorsWritten;
    if (std::sscanf(line.c_str(), "%u %u %63s %llu %llu %llu %llu %llu %llu %llu", &major, &minor, name, &reads,
                    &readsMerged, &sectorsRead, &msReading, &writes, &writesMerged, &sectorsWritten) != 10)
      continue;
    if (std::find(disks.begin(), disks.end(), name) == disks.end()) continue;
    // The kernel counts 512-byte sectors whatever the disk's own sector size.
    bytes.first += sectorsRead * 512;
    bytes.second += sectorsWritten * 512;
  }
  return bytes;
}

std::map<std::string, ByteCounts> ParseNetBytes(const std::string& netdev) {
  std::map<std::string, ByteCounts> out;
  std::istringstream in(netdev);
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    unsigned long long f[9] = {};
    // receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes ...
    if (std::sscanf(line.c_str() + colon + 1, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &f[0], &f[1], &f[2],
                    &f[3], &f[4], &f[5], &f[6], &f[7], &f[8]) != 9)
      continue;
    out[name] = {f[0], f[8]};
  }
  return out;
}

std::vector<std::string> WholeDisks(const std::string& sysBlock) {
  static const char* const kVirtual[] = {"loop", "ram", "zram", "dm-", "md"};
  std::vector<std::string> disks;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(sysBlock, ec)) {
    const std::string name = entry.path().filename().string();
    bool virt = std::any_of(std::begin(kVirtual), std::end(kVirtual),
                            [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
    struct stat st {};
    if (!virt && ::stat((entry.path() / "device").c_str(), &st) == 0) disks.push_back(name);
  }
  std::sort(disks.begin(), disks.end());
  return disks;
}

std::wstring InstanceName(const std::wstring& name) {
  std::wstring out = name;
  for (wchar_t& c : out) {
    if (c == L'(') c = L'[';
    if (c == L')') c = L']';
    if (c == L'#' || c == L'/') c = L'_';
  }
  return out;
}

std::vector<std::string> HostInterfaces() {
  std::vector<std::string> names;
  std::istringstream in(ReadProcFile("/proc/net/dev"));
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    names.push_back(name);
  }
  return names;
}

std::vector<NetInstance> NetInstances(const qx::machine::Description& desc) {
  std::vector<NetInstance> out;
  std::set<std::string> counted;
  for (const auto& n : *qx::devtree::Current()) {
    if (!n.present || strcasecmp(n.cls.c_str(), "Net") != 0) continue;
    const std::string& shown = n.friendlyName.empty() ? n.description : n.friendlyName;
    NetInstance i{InstanceName(qx::utf8::Decode(shown)), n.ifname, std::nullopt};
    if (desc.perf.net) {
      auto pin = desc.perf.net->find(qx::utf8::Encode(i.name));
      i.pin = pin == desc.perf.net->end() ? qx::machine::Perf::NetRate{} : pin->second;
    }
    counted.insert(n.ifname);
    out.push_back(std::move(i));
  }
  if (desc.perf.net) return out;
  for (const std::string& name : HostInterfaces())
    if (name != "lo" && !counted.count(name)) out.push_back({InstanceName(qx::utf8::Decode(name)), name, std::nullopt});
  return out;
}

}  // namespace qx::perf
