// What the counters count on the host: the kernel's running totals in /proc, and the machine's
// view of them (which disks are whole, which interfaces the network instances count).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qx/description.h"

namespace qx::perf {

struct CpuTimes {
  uint64_t idle = 0, total = 0;  // jiffies since boot; iowait counts idle
};

struct ByteCounts {
  uint64_t first = 0, second = 0;  // read and written, or received and sent
};

// Seconds of the host's monotonic clock: live rates go by it whatever the process clock does.
double HostSeconds();

// The "cpu" line of a /proc/stat text; nullopt when it has none.
std::optional<CpuTimes> ParseCpuTimes(const std::string& stat);
// Bytes read and written by the named block devices in a /proc/diskstats text.
ByteCounts ParseDiskBytes(const std::string& diskstats, const std::vector<std::string>& disks);
// Bytes received and sent per interface of a /proc/net/dev text.
std::map<std::string, ByteCounts> ParseNetBytes(const std::string& netdev);

// The whole disks of a /sys/block folder: entries with a device, not loop, ram, zram, dm or md.
std::vector<std::string> WholeDisks(const std::string& sysBlock);

// A "Network Interface" instance and what it counts.
struct NetInstance {
  std::wstring name;
  std::string ifname;                             // the host interface, empty for none
  std::optional<qx::machine::Perf::NetRate> pin;  // pinned rates
};
// The instances of the machine: its present Net nodes, then (unless the network is pinned) each
// other interface of the host but lo, by name.
std::vector<NetInstance> NetInstances(const qx::machine::Description& desc);
// A name as an instance of "Network Interface" shows it: "(" as "[", ")" as "]", "#" and "/" as "_".
std::wstring InstanceName(const std::wstring& name);

// The host's interfaces, in /proc/net/dev order.
std::vector<std::string> HostInterfaces();

// The whole file, read with one descriptor; empty when it cannot be read.
std::string ReadProcFile(const char* path);

}  // namespace qx::perf
