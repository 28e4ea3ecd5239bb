// The performance monitor on pinned machines: every figure over the dashboard's 4,000 ms of a manual
// clock, the network instances it chooses, and the GPU libraries as the machine installs them.
#include "PerfMonitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manual_clock.h"
#include "qx/clock.h"
#include "qx/environment.h"
#include "qx/faults.h"
#include "qx/toolsinstall.h"
#include "qx/testing.h"
#include "test_paths.h"

namespace perfmonitortest {

using qx::machine::Json;

const char kAdapters[] = R"({"clock": {"mode": "manual"}, "processor": {"mhz": 3600},
  "memory": {"total": 8589934592, "available": 2147483648}, "devices": [
  {"instance_id": "PCI\\VEN_8086&DEV_15BC&SUBSYS_00001028\\3&11583659&0&FE", "class": "Net",
   "friendly_name": "Intel(R) Ethernet Connection I219-V", "hardware_ids": ["PCI\\VEN_8086&DEV_15BC&SUBSYS_00001028"]},
  {"instance_id": "ROOT\\VMS_MP\\0000", "class": "Net", "friendly_name": "Hyper-V Virtual Ethernet Adapter",
   "hardware_ids": ["ROOT\\VMS_MP"]}]})";

// A machine of pinned figures; Init and one refresh 4,000 ms later, as the dashboard does.
PerfSnapshot Sampled(CPerfMonitor& monitor, bool* init = nullptr) {
  bool ok = monitor.Init();
  if (init) *init = ok;
  qx::clock::Advance(4000);
  return monitor.Refresh();
}

TEST(CPerfMonitor, RefreshBeforeInitAnswersElevenZeros) {
  qx::test::TempMachine machine(Json::parse(kAdapters));
  machine.Set("perf", Json::parse(R"({"cpu": 50})"));
  CPerfMonitor monitor;
  PerfSnapshot s = monitor.Refresh();
  const PerfSnapshot zero{};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
}

TEST(CPerfMonitor, PinnedFiguresReadExactlyOverTheDashboardsRefresh) {
  qx::test::TempMachine machine(Json::parse(kAdapters));
  machine.Set("perf", Json::parse(R"({"cpu": 37.5, "disk_read": 2097152, "disk_write": 524288, "net": {
    "Intel[R] Ethernet Connection I219-V": {"rx": 1000, "tx": 250},
    "Hyper-V Virtual Ethernet Adapter": {"rx": 500000, "tx": 500000}}})"));
  CPerfMonitor monitor;
  bool init = false;
  PerfSnapshot s = Sampled(monitor, &init);
  EXPECT_TRUE(init);
  EXPECT_EQ(s.cpuUsage, 37.5);
  EXPECT_EQ(s.cpuClock, 3.6);
  EXPECT_EQ(s.memTotal, 8589934592u);
  EXPECT_EQ(s.memUsed, 6442450944u);
  EXPECT_EQ(s.memLoad, 75);
  EXPECT_EQ(s.diskRead, 2097152);
  EXPECT_EQ(s.diskWrite, 524288);
  // The Intel adapter is chosen by its shown name; the virtual one (ROOT\) is no adapter and its
  // traffic is not counted.
  EXPECT_EQ(monitor.ChosenInstances(), std::vector<std::wstring>{L"Intel[R] Ethernet Connection I219-V"});
  EXPECT_EQ(s.netReceive, 1000);
  EXPECT_EQ(s.netSend, 250);
  EXPECT_EQ(s.gpuUsage, 0);
  EXPECT_EQ(s.gpuTemperature, 0);
}

// An offline machine lists no network instance: the monitor still samples the rest.
TEST(CPerfMonitor, NoNetworkInstanceStillInitialises) {
  qx::test::TempMachine machine(Json::parse(R"({"clock": {"mode": "manual"}, "devices": [
    {"instance_id": "PCI\\VEN_8086&DEV_15BC\\01", "class": "Net", "present": false}]})"));
  machine.Set("perf", Json::parse(R"({"cpu": 12.5, "net": {}})"));
  CPerfMonitor monitor;
  bool init = false;
  PerfSnapshot s = Sampled(monitor, &init);
  EXPECT_TRUE(init);
  EXPECT_EQ(s.cpuUsage, 12.5);
  EXPECT_GT(s.memTotal, 0u);
  EXPECT_EQ(s.netReceive, 0);
  EXPECT_TRUE(monitor.ChosenInstances().empty());
}

// The processor, disk and network queries are the monitor: any of them failing leaves it
// uninitialised. The GPU engines and the network instances are extras it goes on without.
TEST(CPerfMonitor, InitFailsOnlyWithoutItsProcessorDiskOrNetworkQuery) {
  const struct {
    const char* what;
    const char* fault;
    bool init;
    double net, gpu;
  } rows[] = {
      {"the processor counter", R"({"call": "PdhAddEnglishCounterW", "nth": 1})", false, 0, 0},
      {"the disk query", R"({"call": "PdhOpenQueryW", "nth": 2})", false, 0, 0},
      {"the disk collection", R"({"call": "PdhCollectQueryData", "nth": 2})", false, 0, 0},
      {"the network query", R"({"call": "PdhOpenQueryW", "nth": 3})", false, 0, 0},
      {"the network object missing", R"({"call": "PdhEnumObjectItemsW", "nth": 1, "error": 3221228472})", true, 0, 60},
      {"the GPU engines", R"({"call": "PdhAddEnglishCounterW", "nth": 4})", true, 1000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    qx::test::TempMachine machine(Json::parse(kAdapters));
    machine.Set("perf", Json::parse(R"({"cpu": 37.5, "gpu_engines": [60],
      "net": {"Intel[R] Ethernet Connection I219-V": {"rx": 1000}}})"));
    qx::faults::Add(Json::parse(row.fault));
    CPerfMonitor monitor;
    bool init = !row.init;
    PerfSnapshot s = Sampled(monitor, &init);
    qx::faults::Clear();
    EXPECT_EQ(init, row.init);
    EXPECT_EQ(s.cpuUsage, row.init ? 37.5 : 0);
    EXPECT_EQ(s.memTotal, row.init ? 8589934592u : 0u);
    EXPECT_EQ(s.netReceive, row.net);
    EXPECT_EQ(s.gpuUsage, row.gpu);
  }
}

TEST(CPerfMonitor, GpuEnginesAddUpToAtMostOneHundred) {
  const struct {
    const char* engines;
    double usage;
  } rows[] = {{"[60, 50]", 100}, {"[30, 12.5]", 42.5}, {"[]", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.engines);
    qx::test::TempMachine machine(qx::test::ManualClock());
    machine.Set("perf", Json::parse(std::string(R"({"gpu_engines": )") + row.engines + "}"));
    CPerfMonitor monitor;
    EXPECT_EQ(Sampled(monitor).gpuUsage, row.usage);
  }
}

// Where `gpu add` would put each library: the System32 of the machine, or NVIDIA's NVSMI folder.
void Install(const char* file, bool nvsmi = false) {
  const std::wstring folder = nvsmi ? *qx::environment::Get(L"ProgramFiles") + L"\\NVIDIA Corporation\\NVSMI"
                                    : qx::environment::SystemDirectory();
  std::string error;
  ASSERT_TRUE(qx::toolsinstall::InstallModule(qx::test::BinDir() + "/gpu/" + file, folder, &error)) << error;
}

struct GpuRow {
  const char* what;
  const char* machine;  // members of machine.json besides the manual clock
  bool nvml, adl, nvsmi;
  double usage, temperature;
};

TEST(CPerfMonitor, GpuFiguresFromTheVendorsLibraries) {
  const GpuRow rows[] = {
      {"two NVIDIA GPUs: the first", R"("gpus": [{"vendor": "nvidia", "temperature": 61},
        {"vendor": "nvidia", "temperature": 75}])",
       true, false, false, 0, 61},
      {"NVML found only under NVSMI", R"("gpus": [{"vendor": "nvidia", "temperature": 58}])", true, false, true, 0, 58},
      {"a hidden NVML export: not loaded", R"("gpus": [{"vendor": "nvidia", "temperature": 61}],
        "modules": [{"name": "nvml.dll", "hide": ["nvmlDeviceGetTemperature"]}])",
       true, false, false, 0, 0},
      {"NVIDIA and AMD: AMD's", R"("gpus": [{"vendor": "nvidia", "temperature": 61},
        {"vendor": "amd", "temperature": 72, "usage": 35}])",
       true, true, false, 35, 72},
      {"ADL usage only without engine counters", R"("gpus": [{"vendor": "amd", "temperature": 72, "usage": 35}],
        "perf": {"gpu_engines": [10, 5]})",
       false, true, false, 15, 72},
      {"Overdrive 5 at 140 degrees: Overdrive N", R"("gpus": [{"vendor": "amd", "apis": ["od5", "odn"],
        "temperature": {"od5": 140, "odn": 65}, "usage": 20}])",
       false, true, false, 20, 65},
      {"the PM log's sensors 8 and 19", R"("gpus": [{"vendor": "amd", "apis": ["pmlog"], "temperature": 70,
        "usage": 40}])",
       false, true, false, 40, 70},
      {"an inactive adapter continues the walk", R"("gpus": [{"vendor": "amd", "active": false, "temperature": 50},
        {"vendor": "amd", "temperature": 80, "usage": 40}])",
       false, true, false, 40, 50},
      {"no vendor field: PCI_VEN_1002 of the UDID", R"("gpus": [{"vendor": "amd", "vendor_id": 0,
        "udid": "PCI_VEN_1002&DEV_73BF&SUBSYS_0E3A1002", "temperature": 66, "usage": 9}])",
       false, true, false, 9, 66},
      {"no vendor field: the UDID's third number", R"("gpus": [{"vendor": "amd", "vendor_id": 0,
        "udid": "1:0:1002:0:0", "temperature": 67, "usage": 8}])",
       false, true, false, 8, 67},
      {"another vendor's UDID", R"("gpus": [{"vendor": "amd", "vendor_id": 0,
        "udid": "PCI_VEN_10DE&DEV_1C82&SUBSYS_0", "temperature": 67, "usage": 8}])",
       false, true, false, 0, 0},
      {"ADL's context refused", R"("gpus": [{"vendor": "amd", "temperature": 72, "usage": 35}],
        "faults": [{"call": "ADL2_Main_Control_Create", "error": 1}])",
       false, true, false, 0, 0},
  };
  for (const GpuRow& row : rows) {
    SCOPED_TRACE(row.what);
    qx::test::TempMachine machine(Json::parse(std::string(R"({"clock": {"mode": "manual"}, )") + row.machine + "}"));
    if (row.nvml) Install("nvml.dll", row.nvsmi);
    if (row.adl) Install("atiadlxx.dll");
    CPerfMonitor monitor;
    PerfSnapshot s = Sampled(monitor);
    EXPECT_EQ(s.gpuUsage, row.usage);
    EXPECT_EQ(s.gpuTemperature, row.temperature);
  }
}

TEST(GetNetAdapterNames, PciAndUsbAdaptersByTheirShownNames) {
  qx::test::TempMachine machine(Json::parse(R"j({"devices": [
    {"instance_id": "PCI\\VEN_8086\\1", "class": "Net", "friendly_name": "Intel(R) Wi-Fi 6 (AX201)",
     "hardware_ids": ["PCI\\VEN_8086&DEV_A0F0", "PCI\\VEN_8086"]},
    {"instance_id": "USB\\VID_0BDA\\1", "class": "Net", "friendly_name": "Realtek USB GbE",
     "hardware_ids": ["USB\\VID_0BDA&PID_8153"]},
    {"instance_id": "PCI\\VEN_10EC\\1", "class": "Net", "friendly_name": "lower case", "hardware_ids": ["pci\\VEN_10EC"]},
    {"instance_id": "ROOT\\VMS_MP\\0", "class": "Net", "friendly_name": "Hyper-V", "hardware_ids": ["ROOT\\VMS_MP"]},
    {"instance_id": "PCI\\VEN_14E4\\1", "class": "Net", "hardware_ids": ["PCI\\VEN_14E4"]},
    {"instance_id": "PCI\\VEN_1AF4\\1", "class": "Net", "friendly_name": "Gone", "hardware_ids": ["PCI\\VEN_1AF4"],
     "present": false}]})j"));
  EXPECT_EQ(GetNetAdapterNames(), (std::vector<std::wstring>{L"Intel[R] Wi-Fi 6 [AX201]", L"Realtek USB GbE"}));
}

}  // namespace perfmonitortest
