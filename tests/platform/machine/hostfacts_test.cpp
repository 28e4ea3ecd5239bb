// The host's processor, memory and firmware tables fill what a machine.json does not pin.
#include "qx/hostfacts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "qx/testing.h"
#include "sys_files.h"

namespace {

namespace fs = std::filesystem;
using qx::machine::Json;
using qx::test::WriteSysFile;

std::string Shell(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

TEST(HostFacts, CoresAreDistinctPackageCorePairs) {
  qx::test::TempMachine machine;
  fs::path cpus = machine.Path("fake-cpu");
  const std::tuple<const char*, const char*, const char*> topology[] = {
      {"cpu0", "0", "0"}, {"cpu1", "0", "0"}, {"cpu2", "0", "1"}, {"cpu3", "1", "0"}};
  for (const auto& [cpu, package, core] : topology) {
    WriteSysFile(cpus / cpu / "topology/physical_package_id", package);
    WriteSysFile(cpus / cpu / "topology/core_id", core);
  }
  fs::create_directories(cpus / "cpu4");  // offline: no topology
  fs::create_directories(cpus / "cpufreq");
  Json p = qx::machine::ProcessorFrom(
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R)  CPU\ncpu MHz\t\t: 2904.567\n"
      "processor\t: 1\nmodel name\t: other\n",
      cpus.string());
  EXPECT_EQ(p["cores"], 3);
  EXPECT_EQ(p["packages"], 2);
  EXPECT_EQ(p["logical"], 4);
  EXPECT_EQ(p["mhz"], 2905);
  EXPECT_EQ(p["name"], "Intel(R) Xeon(R)  CPU");
  EXPECT_EQ(p["vendor"], "GenuineIntel");
  Json bare = qx::machine::ProcessorFrom("processor : 0\nprocessor : 1\n", machine.Path("none"));
  EXPECT_EQ(bare, (Json{{"logical", 2}})) << "what the host does not tell stays out";
}

TEST(HostFacts, FirmwareTablesAndTheirDate) {
  qx::test::TempMachine machine;
  fs::path dmi = machine.Path("fake-dmi");
  WriteSysFile(dmi / "sys_vendor", "LENOVO");
  WriteSysFile(dmi / "product_name", "20XW0055GE ");
  WriteSysFile(dmi / "chassis_type", "10");
  WriteSysFile(dmi / "bios_date", "03/14/2024");
  WriteSysFile(dmi / "board_name", "");
  Json s = qx::machine::SmbiosFrom(dmi.string());
  EXPECT_EQ(s, (Json{{"manufacturer", "LENOVO"},
                     {"model", "20XW0055GE"},
                     {"chassis_types", {10}},
                     {"bios_date", "20240314000000.000000+000"}}));
  WriteSysFile(dmi / "bios_date", "2024-03-14");
  EXPECT_FALSE(qx::machine::SmbiosFrom(dmi.string()).contains("bios_date"));
}

TEST(HostFacts, AFreshMachineIsTheHost) {
  qx::test::TempMachine machine;
  auto snap = qx::machine::Current();
  std::istringstream lscpu(Shell("lscpu -p=CORE,SOCKET | grep -v '^#' | sort -u"));
  int pairs = 0;
  for (std::string line; std::getline(lscpu, line);) ++pairs;
  if (pairs) {
    EXPECT_EQ(snap->processor.cores, pairs);
  }
  std::istringstream meminfo(Shell("grep MemTotal /proc/meminfo"));
  std::string key;
  uint64_t kb = 0;
  meminfo >> key >> kb;
  EXPECT_EQ(snap->memory.total, kb * 1024);
  std::ifstream vendor("/sys/class/dmi/id/sys_vendor");
  std::string manufacturer;
  if (std::getline(vendor, manufacturer) && !manufacturer.empty()) {
    while (manufacturer.back() == ' ') manufacturer.pop_back();
    EXPECT_EQ(snap->smbios.manufacturer, manufacturer);
  }
}

TEST(HostFacts, PinsWinAndAppleNamesTheComputer) {
  qx::test::TempMachine machine(Json::parse(
      R"({"processor": {"cores": 3, "mhz": 3400}, "apple": true, "smbios": {"model": "MacBookAir10,1"},
          "memory": {"total": 8482979840}})"));
  auto snap = qx::machine::Current();
  EXPECT_EQ(snap->processor.cores, 3);
  EXPECT_EQ(snap->processor.mhz, 3400u);
  EXPECT_EQ(snap->smbios.manufacturer, "Apple Inc.");
  EXPECT_EQ(snap->smbios.model, "MacBookAir10,1");
  EXPECT_EQ(snap->memory.Modules(), (std::vector<uint64_t>{8ull << 30})) << "one module, rounded up to a GiB";
  machine.Set("memory.modules", Json::array({4ull << 30, 4ull << 30}));
  EXPECT_EQ(qx::machine::Current()->memory.Modules(), (std::vector<uint64_t>{4ull << 30, 4ull << 30}));
}

TEST(HostFacts, KeysTheRulesTake) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"windows.product_type", "\"server\"", true},
      {"windows.product_type", "\"desktop\"", false},
      {"windows.server_r2", "true", true},
      {"windows.caption", "\"Microsoft Windows 10 Pro\"", true},
      {"processor.cores", "0", false},
      {"processor.packages", "2", true},
      {"processor.mhz", "3400", true},
      {"processor.name", "5", false},
      {"processor.other", "1", false},
      {"memory.modules", "[4294967296, 4294967296]", true},
      {"memory.modules", "[0]", false},
      {"smbios.chassis_types", "[3, 10]", true},
      {"smbios.chassis_types", "[\"3\"]", false},
      {"smbios.bios_date", "\"20240314000000.000000+000\"", true},
      {"smbios.other", "\"x\"", false},
      {"wmi", R"({"Win32_ComputerSystem": [{"Manufacturer": "Apple Inc.", "Model": null}]})", true},
      {"wmi", R"({"Win32_DiskDrive": [{"Size": {"vt": "VT_UI8", "value": 1}, "Caps": [3, 4]}]})", true},
      {"wmi", R"({"Win32_DiskDrive": [{"Size": {"vt": "VT_R8", "value": 1}}]})", false},
      {"wmi", R"({"Win32_DiskDrive": {"Size": 1}})", false},
  };
  for (const auto& [key, value, ok] : cases) {
    std::string error;
    EXPECT_EQ(qx::machine::ValidateKey(key, Json::parse(value), &error), ok) << key << " " << value << " " << error;
  }
  const auto fresh = qx::machine::Parse(qx::machine::Defaults());
  EXPECT_EQ(fresh.windows.productType, "workstation");
  EXPECT_FALSE(fresh.windows.serverR2);
  EXPECT_EQ(fresh.windows.Caption(), "Microsoft Windows 10 Pro");
}

}  // namespace
