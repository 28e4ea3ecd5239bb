// machine.json read into types, once per load. A member's initial value is its default: what a
// fresh machine holds (Defaults() is made from these values) and what a key absent from the file,
// or refused by the description's rules, reads as.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/faults.h"

namespace qx::machine {

struct Windows {
  std::string productName = "Windows 10 Pro";
  std::string editionId = "Professional";
  unsigned major = 10, minor = 0, build = 19045, ubr = 3803;
  std::optional<unsigned> kernel32Revision;  // kernel32.dll's own revision; absent: ubr
  std::string displayVersion = "22H2";
  std::string arch = "amd64";               // amd64, x86, arm64 or ia64
  std::string productType = "workstation";  // workstation or server
  bool serverR2 = false;                    // a Server 2003 R2 (GetSystemMetrics SM_SERVERR2)
  std::optional<std::string> caption;       // WMI's Caption; absent: "Microsoft " + productName

  std::string Caption() const { return caption ? *caption : "Microsoft " + productName; }
};

struct CodePages {
  unsigned acp = 936, oemcp = 936;
};

struct Clock {
  std::string mode = "real";       // real, manual or scaled
  std::optional<std::string> now;  // ISO 8601 wall time at start
  std::optional<uint64_t> ticks;   // tick count at start, ms
  double factor = 1;               // scaled mode
};

struct User {
  std::string name = "User";
  std::string sid = "S-1-5-21-100-200-300-1001";
  bool admin = true;
  // A fresh machine runs the product elevated, as it is started on Windows; tests that need the
  // refusals of an unelevated process set false.
  bool elevated = true;
};

struct Network {
  bool online = true;
  std::string wlanInterface = "WLAN";  // empty: no wireless interface
};

struct Monitor {
  int width = 1920, height = 1080, dpi = 96;
  std::optional<int> x, y;  // absent: side by side from (0, 0)
  struct Work {
    std::optional<int> left, top, right, bottom;
  };
  std::optional<Work> work;  // absent: the monitor less the task bar
  bool primary = false;
};

// {caption, text (contained), answer}: the answer of the first rule that fits a message box.
struct MessageBoxAnswer {
  std::optional<std::string> caption, text;
  int answer = 0;
};

// A module the machine answers for: "missing" (126 on load), "hide" (127 for those exports) or,
// with "system", an export-less module that System32 holds.
struct Module {
  std::string name;
  bool missing = false;
  bool system = false;
  std::vector<std::string> hide;  // exports
};

// The maker's advert module (adv.dll): the status texts each Open reports, the clock ms between
// them, and what Open answers. By default a download a user can follow: its bar at 20 and 60 %,
// half a second each.
struct Advert {
  std::vector<std::string> statuses = {"waiting", "downloading;20", "downloading;60", "downloading;100"};
  uint32_t stepMs = 500;
  bool openResult = true;
};

// The web engine (machine.json "web").
struct WebEngine {
  // How long one run of a page's scripts (a script, a timer, an event) may take before the engine
  // stops it: a machine that must answer sooner (a fuzz run) shortens it.
  uint32_t scriptBudgetMs = 3000;
  // The ceiling of a page's script heap, as low as a machine needs (filling 64 MiB takes a second
  // under the sanitizers).
  uint32_t scriptHeapMb = 64;
};

struct Mount {
  std::string path;  // a Windows path
  // "@program" (the build's program folder, below the machine's own folder at `path`), a host
  // path, or one relative to the machine folder
  std::string target;
};

struct Drive {
  std::string type = "fixed";  // fixed, removable, remote, cdrom or ramdisk
  bool bitlocker = false;
  bool locked = false;      // BitLocker-locked: nothing can be made on it
  bool userMapped = false;  // mapped by the user: listed only under an unelevated token
  std::optional<uint64_t> size, callerFree;
  std::optional<std::string> label;
  std::optional<uint32_t> serial;
  std::optional<std::string> fs;  // absent: the drive layer's own (NTFS)
};

// Each key not pinned in the file is the host's (Load fills it); these are the defaults when the
// host cannot tell.
struct Processor {
  std::string name, vendor;
  int cores = 1, packages = 1, logical = 1;
  unsigned mhz = 0;
  std::map<uint32_t, std::array<uint32_t, 4>> cpuid;  // pinned leaves: eax, ebx, ecx, edx
};

// GetSystemPowerStatus: battery "none" (a desktop), "present" or "unknown".
struct Power {
  std::string battery = "none";
  bool ac = true;
  unsigned percent = 100;
};

struct Memory {
  std::optional<uint64_t> total, available;
  std::vector<uint64_t> modules;  // bytes per module; empty: one module of total rounded up to a GiB

  std::vector<uint64_t> Modules() const {
    if (!modules.empty() || !total) return modules;
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    return {(*total + kGiB - 1) / kGiB * kGiB};
  }
};

// The firmware's system tables as WMI shows them (computer system, BIOS, board): the host's where
// /sys/class/dmi/id tells, an Apple computer's with "apple", pinned keys over both.
struct Smbios {
  std::string manufacturer = "System manufacturer", model = "System Product Name";
  std::vector<int> chassisTypes = {3};                                      // 3: desktop
  std::string biosVersion = "1.0", biosDate = "20200101000000.000000+000";  // the date in CIM form
  std::string boardManufacturer = "System manufacturer", boardProduct = "System Board";
};

// One node of the machine's device tree (machine.json "devices"). A node with `disk` changes the
// node derived from that disk's record: only the members it gives replace the derived ones.
struct DeviceNode {
  std::optional<std::string> instanceId, cls, classGuid;  // classGuid absent: the class's own
  std::optional<std::vector<std::string>> hardwareIds, compatibleIds;
  std::optional<std::string> friendlyName, description, enumerator, service;
  std::optional<uint32_t> removalPolicy;
  std::optional<uint32_t> status, problem;  // status absent: DN_DRIVER_LOADED | DN_STARTED
  std::optional<bool> present;              // absent: true
  std::optional<uint32_t> disk;
  std::optional<std::string> parent;  // instance id of the parent node
  std::optional<uint32_t> address;    // a USB device's hub port
  // Network adapters and displays.
  std::optional<std::string> mac, connectionId;  // "02:FC:00:00:00:01", "Ethernet"
  std::optional<uint64_t> speed, adapterRam;     // bits per second, bytes
  std::optional<std::string> ifname;             // the host interface whose traffic it counts ("eth0")
};

// Performance counters pinned at a rate (machine.json "perf"); a member absent is read from the host.
struct Perf {
  struct NetRate {
    double rx = 0, tx = 0;  // bytes per second
  };
  std::optional<double> cpu;                  // percent
  std::optional<double> diskRead, diskWrite;  // bytes per second
  // Present: the Net nodes alone are the network instances, each at its rate here (absent: 0).
  std::optional<std::map<std::string, NetRate>> net;
  // Present: the "GPU Engine" object exists, one instance per engine at that percent.
  std::optional<std::vector<double>> gpuEngines;
};

// A graphics adapter that the vendor libraries report (machine.json "gpus").
struct Gpu {
  // A figure as the library's interfaces report it: one for all, or one per interface.
  struct Reading {
    std::optional<double> all;
    std::map<std::string, double> perApi;  // "od5", "odn", "pmlog"

    std::optional<double> For(const std::string& api) const {
      auto it = perApi.find(api);
      if (it != perApi.end()) return it->second;
      return perApi.empty() ? all : std::nullopt;
    }
  };
  std::string vendor = "nvidia";            // nvidia or amd
  Reading temperature, usage;               // degrees Celsius, percent; absent: the call fails
  std::vector<std::string> apis = {"od5"};  // amd: the interfaces that answer; the others answer -1
  bool active = true;                       // amd
  uint32_t vendorId = 1002;                 // amd: the adapter record's vendor field
  std::string udid = "PCI_VEN_1002&DEV_73BF&SUBSYS_00000000&REV_C1_4&2B8E0A6&0&0008";  // amd
};

struct Description {
  Windows windows;
  std::string firmware = "uefi";  // uefi or bios
  bool apple = false;
  CodePages codepages;
  Clock clock;
  User user;
  Network network;
  std::vector<Monitor> monitors = {Monitor{}};
  std::vector<MessageBoxAnswer> messageboxAnswers;
  std::vector<Module> modules;
  Advert adv;
  WebEngine web;
  char systemDrive = 'C';
  // One level below the product's own folder, which holds what goes beside the program (the
  // uninstaller, the companion packages of a USB make).
  std::string programFolder = "C:\\Program Files\\QXReNewSystem\\bin";
  std::vector<Mount> mounts = {{programFolder, "@program"}};
  std::map<char, Drive> drives = {{'C', Drive{}}, {'D', Drive{}}};
  std::vector<std::pair<std::string, std::string>> environment;  // in the file's order
  qx::faults::RuleSet faults;
  Processor processor;  // the host's unless the file sets it
  Memory memory;        // the host's unless the file sets it
  Smbios smbios;        // the host's unless the file sets it
  Power power;
  std::string timezone = "UTC";
  std::vector<DeviceNode> devices;  // besides the nodes every disk record gives
  Perf perf;
  std::vector<Gpu> gpus;

  // A drive seen under a token: one the user mapped shows only to an unelevated token, as Windows
  // keeps such mappings per logon session. The caller knows the thread's token; the machine not.
  static bool Listed(const Drive& drive, bool elevated) { return !drive.userMapped || !elevated; }
};

}  // namespace qx::machine
