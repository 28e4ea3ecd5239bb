// The live host's processor, memory and firmware tables.
#include "qx/hostfacts.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "qx/hostfile.h"

namespace fs = std::filesystem;

namespace qx::machine {
namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = s.find_first_not_of(" \t");
  return start == std::string::npos ? "" : s.substr(start);
}

std::string SysText(const fs::path& path) { return qx::hostfile::ReadTrimmed(path.string()); }

bool IsCpuFolder(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "cpu") == 0 &&
         name.find_first_not_of("0123456789", 3) == std::string::npos;
}

// Distinct package/core pairs and packages of the topology folders; the count of logical ones.
void Topology(const std::string& cpuFolder, Json& p) {
  std::set<std::pair<std::string, std::string>> cores;
  std::set<std::string> packages;
  int logical = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(cpuFolder, ec)) {
    if (!IsCpuFolder(entry.path().filename().string())) continue;
    std::string package = SysText(entry.path() / "topology/physical_package_id");
    std::string core = SysText(entry.path() / "topology/core_id");
    if (package.empty() || core.empty()) continue;  // offline: no topology
    ++logical;
    cores.emplace(package, core);
    packages.insert(package);
  }
  if (!logical) return;
  p["cores"] = static_cast<int>(cores.size());
  p["packages"] = static_cast<int>(packages.size());
  p["logical"] = logical;
}

// "MM/DD/YYYY" as CIM's "YYYYMMDD000000.000000+000"; empty for anything else.
std::string CimDate(const std::string& date) {
  if (date.size() != 10 || date[2] != '/' || date[5] != '/') return "";
  std::string digits = date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return "";
  return digits + "000000.000000+000";
}

void FillFrom(Json& section, const Json& live) {
  for (auto it = live.begin(); it != live.end(); ++it)
    if (!section.contains(it.key())) section[it.key()] = it.value();
}

Json LiveMemory() {
  Json m = Json::object();
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  uint64_t kb;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemTotal:") m["total"] = kb * 1024;
    if (key == "MemAvailable:") m["available"] = kb * 1024;
  }
  return m;
}

}  // namespace

Json ProcessorFrom(const std::string& cpuinfo, const std::string& cpuFolder) {
  Json p = Json::object();
  std::istringstream in(cpuinfo);
  int processors = 0;
  for (std::string line; std::getline(in, line);) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = Trimmed(line.substr(0, colon)), value = Trimmed(line.substr(colon + 1));
    if (key == "processor") ++processors;
    if (key == "model name" && !p.contains("name")) p["name"] = value;
    if (key == "vendor_id" && !p.contains("vendor")) p["vendor"] = value;
    if (key == "cpu MHz" && !p.contains("mhz")) p["mhz"] = static_cast<unsigned>(std::lround(std::atof(value.c_str())));
  }
  Topology(cpuFolder, p);
  if (!p.contains("logical") && processors) p["logical"] = processors;
  return p;
}

Json SmbiosFrom(const std::string& dmiFolder) {
  Json s = Json::object();
  const std::pair<const char*, const char*> texts[] = {
      {"sys_vendor", "manufacturer"},         {"product_name", "model"},       {"bios_version", "bios_version"},
      {"board_vendor", "board_manufacturer"}, {"board_name", "board_product"},
  };
  for (const auto& [file, key] : texts) {
    std::string text = SysText(fs::path(dmiFolder) / file);
    if (!text.empty()) s[key] = text;
  }
  std::string chassis = SysText(fs::path(dmiFolder) / "chassis_type");
  if (!chassis.empty() && chassis.find_first_not_of("0123456789") == std::string::npos)
    s["chassis_types"] = Json::array({std::atoi(chassis.c_str())});
  std::string date = CimDate(SysText(fs::path(dmiFolder) / "bios_date"));
  if (!date.empty()) s["bios_date"] = date;
  return s;
}

void FillLive(Json& desc) {
  std::string cpuinfo;
  qx::hostfile::Read("/proc/cpuinfo", &cpuinfo);
  Json processor = ProcessorFrom(cpuinfo, "/sys/devices/system/cpu");
  if (!processor.contains("logical")) processor["logical"] = static_cast<int>(std::thread::hardware_concurrency());
  if (!processor.contains("cores")) processor["cores"] = processor["logical"];
  Json smbios = SmbiosFrom("/sys/class/dmi/id");
  if (desc.contains("apple") && desc["apple"] == true) {
    smbios["manufacturer"] = "Apple Inc.";
    smbios["model"] = "MacBookPro16,1";
  }
  for (auto& [name, live] :
       {std::pair{"processor", processor}, std::pair{"memory", LiveMemory()}, std::pair{"smbios", smbios}}) {
    if (!desc.contains(name)) desc[name] = Json::object();
    if (desc[name].is_object()) FillFrom(desc[name], live);
  }
}

}  // namespace qx::machine
