// Performance counters: the statuses callers branch on, pinned rates read exactly between any two
// collections, the network instances the device tree makes, the listing's double-NUL lists, the
// GPU engines' array, and live counters checked against /proc read around the collections.
#include <gtest/gtest.h>
#include <pdh.h>
#include <windows.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manual_clock.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "untouched.h"

namespace pdhtest {

using qx::machine::Json;
using qx::test::kUntouched;

// One query and its counters, closed at the end.
class Query {
 public:
  Query() { EXPECT_EQ(PdhOpenQueryW(nullptr, 0, &query_), ERROR_SUCCESS); }
  ~Query() { PdhCloseQuery(query_); }
  PDH_STATUS Add(const wchar_t* path, PDH_HCOUNTER* counter = nullptr) {
    PDH_HCOUNTER c = nullptr;
    PDH_STATUS status = PdhAddEnglishCounterW(query_, path, 0, &c);
    if (counter) *counter = c;
    return status;
  }
  PDH_HCOUNTER Counter(const wchar_t* path) {
    PDH_HCOUNTER c = nullptr;
    EXPECT_EQ(Add(path, &c), ERROR_SUCCESS) << qx::utf8::Encode(path);
    return c;
  }
  PDH_STATUS Collect() { return PdhCollectQueryData(query_); }
  PDH_HQUERY handle() const { return query_; }

 private:
  PDH_HQUERY query_ = nullptr;
};

double Double(PDH_HCOUNTER c) {
  PDH_FMT_COUNTERVALUE v{};
  EXPECT_EQ(PdhGetFormattedCounterValue(c, PDH_FMT_DOUBLE, nullptr, &v), ERROR_SUCCESS);
  EXPECT_EQ(v.CStatus, 0u);
  return v.doubleValue;
}

LONGLONG Large(PDH_HCOUNTER c) {
  PDH_FMT_COUNTERVALUE v{};
  EXPECT_EQ(PdhGetFormattedCounterValue(c, PDH_FMT_LARGE, nullptr, &v), ERROR_SUCCESS);
  return v.largeValue;
}

std::vector<std::wstring> Split(const std::vector<WCHAR>& list) {
  std::vector<std::wstring> names;
  for (size_t i = 0; i < list.size() && list[i]; i += names.back().size() + 1) names.emplace_back(&list[i]);
  return names;
}

// The object's counter and instance names through the two calls callers make.
std::pair<std::vector<std::wstring>, std::vector<std::wstring>> Listing(const wchar_t* object) {
  DWORD counters = 0, instances = 0;
  EXPECT_EQ(
      PdhEnumObjectItemsW(nullptr, nullptr, object, nullptr, &counters, nullptr, &instances, PERF_DETAIL_WIZARD, 0),
      PDH_MORE_DATA);
  std::vector<WCHAR> counterList(counters, 0x7F), instanceList(instances, 0x7F);
  EXPECT_EQ(PdhEnumObjectItemsW(nullptr, nullptr, object, counterList.data(), &counters, instanceList.data(),
                                &instances, PERF_DETAIL_WIZARD, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(counterList.back(), 0);
  EXPECT_EQ(instanceList.back(), 0);
  return {Split(counterList), Split(instanceList)};
}

const char kPinnedNodes[] = R"({"devices": [
  {"instance_id": "PCI\\VEN_8086&DEV_15BC\\01", "class": "Net", "friendly_name": "Intel(R) Ethernet #2 / LAN",
   "hardware_ids": ["PCI\\VEN_8086&DEV_15BC"]},
  {"instance_id": "ROOT\\VMS_MP\\0000", "class": "Net", "friendly_name": "Hyper-V Virtual Ethernet Adapter"},
  {"instance_id": "PCI\\VEN_10EC&DEV_8168\\01", "class": "Net", "friendly_name": "Realtek Gone", "present": false}]})";

TEST(PdhCounters, CounterPathsAnswerTheirStatuses) {
  qx::test::TempMachine machine;
  struct Row {
    const char* what;
    const wchar_t* path;
    PDH_STATUS status;
  };
  const Row rows[] = {
      {"processor", L"\\Processor(_Total)\\% Processor Time", ERROR_SUCCESS},
      {"any case", L"\\processor(_TOTAL)\\% PROCESSOR TIME", ERROR_SUCCESS},
      {"disk", L"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec", ERROR_SUCCESS},
      {"every network instance", L"\\Network Interface(*)\\Bytes Sent/sec", ERROR_SUCCESS},
      {"no leading backslash", L"Processor(_Total)\\% Processor Time", PDH_CSTATUS_BAD_COUNTERNAME},
      {"no counter", L"\\Processor(_Total)\\", PDH_CSTATUS_BAD_COUNTERNAME},
      {"an open instance", L"\\Processor(_Total\\% Processor Time", PDH_CSTATUS_BAD_COUNTERNAME},
      {"another machine", L"\\\\HOST\\Processor(_Total)\\% Processor Time", PDH_CSTATUS_NO_MACHINE},
      {"an unknown object", L"\\Memory(_Total)\\Available Bytes", PDH_CSTATUS_NO_OBJECT},
      {"no GPU engines unpinned", L"\\GPU Engine(*)\\Utilization Percentage", PDH_CSTATUS_NO_OBJECT},
      {"an unknown counter", L"\\Processor(_Total)\\% Idle Time", PDH_CSTATUS_NO_COUNTER},
      {"an unknown instance", L"\\Processor(7)\\% Processor Time", PDH_CSTATUS_NO_INSTANCE},
      {"no instance", L"\\PhysicalDisk\\Disk Read Bytes/sec", PDH_CSTATUS_NO_INSTANCE},
  };
  Query q;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(q.Add(row.path), row.status);
  }
  PDH_HCOUNTER c = nullptr;
  EXPECT_EQ(PdhAddEnglishCounterW(nullptr, L"\\Processor(_Total)\\% Processor Time", 0, &c), PDH_INVALID_HANDLE);
  EXPECT_EQ(PdhAddCounterW(q.handle(), nullptr, 0, &c), PDH_INVALID_ARGUMENT);
}

TEST(PdhCounters, CollectionsAndReadsAnswerTheirStatuses) {
  qx::test::TempMachine machine(qx::test::ManualClock());
  machine.Set("perf", Json::parse(R"({"cpu": 25})"));
  Query empty;
  EXPECT_EQ(empty.Collect(), PDH_NO_DATA);
  EXPECT_EQ(PdhCollectQueryData(nullptr), PDH_INVALID_HANDLE);
  PDH_HQUERY log = reinterpret_cast<PDH_HQUERY>(uintptr_t{kUntouched});
  EXPECT_EQ(PdhOpenQueryW(L"C:\\perf.blg", 0, &log), PDH_INVALID_ARGUMENT);
  EXPECT_EQ(log, reinterpret_cast<PDH_HQUERY>(uintptr_t{kUntouched}));

  Query q;
  PDH_HCOUNTER cpu = q.Counter(L"\\Processor(_Total)\\% Processor Time");
  PDH_HCOUNTER every = q.Counter(L"\\Network Interface(*)\\Bytes Received/sec");
  PDH_FMT_COUNTERVALUE v{};
  v.CStatus = kUntouched;
  DWORD type = kUntouched;
  // A rate needs two collections: none and one read as invalid data, in the status and the value.
  for (int collections = 0; collections < 2; ++collections) {
    SCOPED_TRACE(collections);
    EXPECT_EQ(PdhGetFormattedCounterValue(cpu, PDH_FMT_DOUBLE, &type, &v), PDH_CSTATUS_INVALID_DATA);
    EXPECT_EQ(static_cast<PDH_STATUS>(v.CStatus), PDH_CSTATUS_INVALID_DATA);
    EXPECT_EQ(q.Collect(), ERROR_SUCCESS);
  }
  EXPECT_EQ(type, 0x21510500u);  // PERF_100NSEC_TIMER_INV
  EXPECT_EQ(PdhGetFormattedCounterValue(cpu, PDH_FMT_LONG, nullptr, &v), ERROR_SUCCESS);
  EXPECT_EQ(v.longValue, 25);
  EXPECT_EQ(PdhGetFormattedCounterValue(cpu, 0, nullptr, &v), PDH_INVALID_ARGUMENT);
  EXPECT_EQ(PdhGetFormattedCounterValue(cpu, PDH_FMT_DOUBLE, nullptr, nullptr), PDH_INVALID_ARGUMENT);
  EXPECT_EQ(PdhGetFormattedCounterValue(every, PDH_FMT_DOUBLE, nullptr, &v), PDH_INVALID_ARGUMENT);

  qx::faults::Add({{"call", "PdhCollectQueryData"}, {"nth", 1}, {"error", static_cast<DWORD>(PDH_NO_DATA)}});
  EXPECT_EQ(q.Collect(), PDH_NO_DATA);
  EXPECT_EQ(q.Collect(), ERROR_SUCCESS);
  qx::faults::Clear();

  PDH_HQUERY closed = nullptr;
  ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &closed), ERROR_SUCCESS);
  PDH_HCOUNTER gone = nullptr;
  ASSERT_EQ(PdhAddCounterW(closed, L"\\Processor(_Total)\\% Processor Time", 0, &gone), ERROR_SUCCESS);
  EXPECT_EQ(PdhCloseQuery(closed), ERROR_SUCCESS);
  EXPECT_EQ(PdhCloseQuery(closed), PDH_INVALID_HANDLE);
  EXPECT_EQ(PdhGetFormattedCounterValue(gone, PDH_FMT_DOUBLE, nullptr, &v), PDH_INVALID_HANDLE);
}

TEST(PdhCounters, PinsReadExactlyBetweenAnyTwoCollections) {
  qx::test::TempMachine machine(qx::test::ManualClock());
  machine.Set("perf", Json::parse(R"({"cpu": 37.5, "disk_read": 2097152, "disk_write": 524288})"));
  Query cpuQuery, diskQuery;
  PDH_HCOUNTER cpu = cpuQuery.Counter(L"\\Processor(_Total)\\% Processor Time");
  PDH_HCOUNTER read = diskQuery.Counter(L"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec");
  PDH_HCOUNTER write = diskQuery.Counter(L"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec");
  ASSERT_EQ(cpuQuery.Collect(), ERROR_SUCCESS);
  ASSERT_EQ(diskQuery.Collect(), ERROR_SUCCESS);
  for (uint64_t ms : {4000, 1, 0}) {
    SCOPED_TRACE(ms);
    qx::clock::Advance(ms);
    ASSERT_EQ(cpuQuery.Collect(), ERROR_SUCCESS);
    ASSERT_EQ(diskQuery.Collect(), ERROR_SUCCESS);
    EXPECT_EQ(Double(cpu), 37.5);
    EXPECT_EQ(Large(read), 2097152);
    EXPECT_EQ(Double(write), 524288.0);
  }
}

TEST(PdhCounters, NetworkInstancesAreThePresentNetNodesByTheirShownNames) {
  qx::test::TempMachine machine(Json::parse(kPinnedNodes));
  machine.Set("perf", Json::parse(R"({"net": {"Intel[R] Ethernet _2 _ LAN": {"rx": 1000, "tx": 250}}})"));
  auto [counters, instances] = Listing(L"Network Interface");
  EXPECT_EQ(counters, (std::vector<std::wstring>{L"Bytes Received/sec", L"Bytes Sent/sec"}));
  // A pinned network has the nodes alone, none of the host's interfaces.
  EXPECT_EQ(instances, (std::vector<std::wstring>{L"Intel[R] Ethernet _2 _ LAN", L"Hyper-V Virtual Ethernet Adapter"}));
  Query q;
  PDH_HCOUNTER rx = q.Counter(L"\\Network Interface(Intel[R] Ethernet _2 _ LAN)\\Bytes Received/sec");
  PDH_HCOUNTER tx = q.Counter(L"\\Network Interface(Intel[R] Ethernet _2 _ LAN)\\Bytes Sent/sec");
  PDH_HCOUNTER other = q.Counter(L"\\Network Interface(Hyper-V Virtual Ethernet Adapter)\\Bytes Received/sec");
  EXPECT_EQ(q.Add(L"\\Network Interface(Intel(R) Ethernet #2 / LAN)\\Bytes Sent/sec"), PDH_CSTATUS_NO_INSTANCE);
  EXPECT_EQ(q.Add(L"\\Network Interface(Realtek Gone)\\Bytes Sent/sec"), PDH_CSTATUS_NO_INSTANCE);
  ASSERT_EQ(q.Collect(), ERROR_SUCCESS);
  ASSERT_EQ(q.Collect(), ERROR_SUCCESS);
  EXPECT_EQ(Large(rx), 1000);
  EXPECT_EQ(Large(tx), 250);
  EXPECT_EQ(Large(other), 0);
}

TEST(PdhCounters, AnUnpinnedNetworkAddsEveryOtherHostInterfaceButLoopback) {
  qx::test::TempMachine machine(Json::parse(kPinnedNodes));
  std::vector<std::wstring> expected = {L"Intel[R] Ethernet _2 _ LAN", L"Hyper-V Virtual Ethernet Adapter"};
  std::ifstream netdev("/proc/net/dev");
  for (std::string line; std::getline(netdev, line);) {
    size_t colon = line.find(':');
    std::string name = colon == std::string::npos ? "" : line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (!name.empty() && name != "lo") expected.push_back(qx::utf8::Decode(name));
  }
  EXPECT_EQ(Listing(L"Network Interface").second, expected);
}

TEST(PdhCounters, AnEmptyInstanceListIsTwoNulsAndShortBuffersAreLeftAlone) {
  qx::test::TempMachine machine(Json::parse(R"({"devices": [{"instance_id": "ROOT\\NET\\0", "class": "Net",
    "present": false}], "perf": {"net": {}}})"));
  DWORD counters = 0, instances = 0;
  ASSERT_EQ(PdhEnumObjectItemsW(nullptr, nullptr, L"Network Interface", nullptr, &counters, nullptr, &instances,
                                PERF_DETAIL_WIZARD, 0),
            PDH_MORE_DATA);
  EXPECT_EQ(counters, 35u);  // "Bytes Received/sec", "Bytes Sent/sec" and the list's own NUL
  EXPECT_EQ(instances, 2u);
  std::vector<WCHAR> counterList(counters, 0x7F), instanceList(instances + 1, 0x7F);
  DWORD shortCounters = counters - 1, length = instances + 1;
  EXPECT_EQ(PdhEnumObjectItemsW(nullptr, nullptr, L"Network Interface", counterList.data(), &shortCounters,
                                instanceList.data(), &length, PERF_DETAIL_WIZARD, 0),
            PDH_MORE_DATA);
  EXPECT_EQ(shortCounters, counters);
  EXPECT_EQ(counterList[0], 0x7F);
  ASSERT_EQ(PdhEnumObjectItemsW(nullptr, nullptr, L"Network Interface", counterList.data(), &counters,
                                instanceList.data(), &length, PERF_DETAIL_WIZARD, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(instanceList, (std::vector<WCHAR>{0, 0, 0x7F}));

  const struct {
    const char* what;
    const wchar_t *machineName, *object;
    PDH_STATUS status;
  } refusals[] = {
      {"another machine", L"\\\\HOST", L"Network Interface", PDH_CSTATUS_NO_MACHINE},
      {"an unknown object", nullptr, L"Memory", PDH_CSTATUS_NO_OBJECT},
      {"no object", nullptr, nullptr, PDH_INVALID_ARGUMENT},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    DWORD c = 0, i = 0;
    EXPECT_EQ(PdhEnumObjectItemsW(nullptr, r.machineName, r.object, nullptr, &c, nullptr, &i, PERF_DETAIL_WIZARD, 0),
              r.status);
  }
}

TEST(PdhCounters, GpuEnginesComeAsAnArrayOfPinnedInstances) {
  qx::test::TempMachine machine(qx::test::ManualClock());
  machine.Set("perf", Json::parse(R"({"gpu_engines": [60, 50]})"));
  Query q;
  PDH_HCOUNTER engines = q.Counter(L"\\GPU Engine(*)\\Utilization Percentage");
  ASSERT_EQ(q.Collect(), ERROR_SUCCESS);
  DWORD size = 0, count = kUntouched;
  ASSERT_EQ(PdhGetFormattedCounterArrayW(engines, PDH_FMT_DOUBLE, &size, &count, nullptr), PDH_MORE_DATA);
  ASSERT_EQ(count, 2u);
  const std::wstring first = L"pid_4_luid_0x00000000_0x0000D1B2_phys_0_eng_0_engtype_3D";
  EXPECT_EQ(size, 2 * sizeof(PDH_FMT_COUNTERVALUE_ITEM_W) + 2 * (first.size() + 1) * sizeof(WCHAR));
  std::vector<PDH_FMT_COUNTERVALUE_ITEM_W> items(size / sizeof(PDH_FMT_COUNTERVALUE_ITEM_W) + 1);
  ASSERT_EQ(PdhGetFormattedCounterArrayW(engines, PDH_FMT_DOUBLE, &size, &count, items.data()), ERROR_SUCCESS);
  EXPECT_EQ(items[0].szName, first);
  EXPECT_EQ(static_cast<PDH_STATUS>(items[0].FmtValue.CStatus), PDH_CSTATUS_INVALID_DATA);

  qx::clock::Advance(4000);
  ASSERT_EQ(q.Collect(), ERROR_SUCCESS);
  ASSERT_EQ(PdhGetFormattedCounterArrayW(engines, PDH_FMT_DOUBLE, &size, &count, items.data()), ERROR_SUCCESS);
  EXPECT_EQ(items[1].szName, std::wstring(L"pid_4_luid_0x00000000_0x0000D1B2_phys_0_eng_1_engtype_3D"));
  EXPECT_EQ(items[0].FmtValue.CStatus, 0u);
  EXPECT_EQ(items[0].FmtValue.doubleValue, 60);
  EXPECT_EQ(items[1].FmtValue.doubleValue, 50);
}

// ---- live counters against the kernel's own totals

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string ProcText(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The figures of /proc this test reads itself, at one moment.
struct Totals {
  double at = 0;
  double busy = 0, total = 0;                            // jiffies
  double read = 0, written = 0;                          // bytes of whole disks
  std::map<std::string, std::pair<double, double>> net;  // received, sent
};

bool WholeDisk(const std::string& name) {
  for (const char* prefix : {"loop", "ram", "zram", "dm-", "md"})
    if (name.rfind(prefix, 0) == 0) return false;
  return access(("/sys/block/" + name + "/device").c_str(), F_OK) == 0;
}

Totals ReadTotals() {
  Totals t;
  t.at = Now();
  std::istringstream stat(ProcText("/proc/stat"));
  std::string cpu;
  double f[8] = {};
  stat >> cpu >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6] >> f[7];
  for (double x : f) t.total += x;
  t.busy = t.total - f[3] - f[4];
  std::istringstream disks(ProcText("/proc/diskstats"));
  for (std::string line; std::getline(disks, line);) {
    std::istringstream fields(line);
    std::string major, minor, name;
    double v[7] = {};
    fields >> major >> minor >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6];
    if (!WholeDisk(name)) continue;
    t.read += v[2] * 512;
    t.written += v[6] * 512;
  }
  std::istringstream netdev(ProcText("/proc/net/dev"));
  for (std::string line; std::getline(netdev, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    std::istringstream fields(line.substr(colon + 1));
    double v[9] = {};
    for (double& x : v) fields >> x;
    t.net[name] = {v[0], v[8]};
  }
  return t;
}

// A counter's rate lies between the least the counts can have grown over the longest the time can
// have been, and the most over the shortest; `outer` taken before the first collection and after
// the second, `inner` after the first and before the second.
void ExpectBetween(double value, double innerCount, double outerCount, double innerSeconds, double outerSeconds) {
  const double low = innerCount / outerSeconds, high = outerCount / innerSeconds;
  EXPECT_GE(value, low * 0.95 - 1) << "between " << low << " and " << high;
  EXPECT_LE(value, high * 1.05 + 1) << "between " << low << " and " << high;
}

TEST(PdhCounters, LiveCountersAgreeWithProcReadAroundTwoCollections) {
  qx::test::TempMachine machine;
  std::string ifname;
  for (const auto& [name, counts] : ReadTotals().net)
    if (name != "lo" && ifname.empty()) ifname = name;
  if (!ifname.empty())
    machine.Set("devices", Json::parse(R"j([{"instance_id": "ROOT\\NET\\0", "class": "Net",
      "friendly_name": "Host (live)", "ifname": ")j" +
                                       ifname + R"("}])"));
  Query q;
  PDH_HCOUNTER cpu = q.Counter(L"\\Processor(_Total)\\% Processor Time");
  PDH_HCOUNTER read = q.Counter(L"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec");
  PDH_HCOUNTER written = q.Counter(L"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec");
  PDH_HCOUNTER rx = ifname.empty() ? nullptr : q.Counter(L"\\Network Interface(Host [live])\\Bytes Received/sec");
  PDH_HCOUNTER tx = ifname.empty() ? nullptr : q.Counter(L"\\Network Interface(Host [live])\\Bytes Sent/sec");

  const Totals a0 = ReadTotals();
  ASSERT_EQ(q.Collect(), ERROR_SUCCESS);
  const Totals a1 = ReadTotals();
  // Something to count: a busy thread and a file written through.
  std::atomic<bool> stop{false};
  std::thread spin([&] {
    while (!stop) std::this_thread::yield();
  });
  {
    std::ofstream out(machine.Path("out/load.bin"), std::ios::binary);
    out << std::string(1 << 20, 'x');
  }
  sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  spin.join();
  const Totals b0 = ReadTotals();
  ASSERT_EQ(q.Collect(), ERROR_SUCCESS);
  const Totals b1 = ReadTotals();

  const double innerSeconds = b0.at - a1.at, outerSeconds = b1.at - a0.at;
  SCOPED_TRACE("processor");
  const double innerTotal = b0.total - a1.total, outerTotal = b1.total - a0.total;
  const double usage = Double(cpu);
  EXPECT_GE(usage, 100 * (b0.busy - a1.busy) / outerTotal * 0.95 - 1);
  EXPECT_LE(usage, 100 * (b1.busy - a0.busy) / std::max(innerTotal, 1.0) * 1.05 + 1);
  ExpectBetween(Double(read), b0.read - a1.read, b1.read - a0.read, innerSeconds, outerSeconds);
  ExpectBetween(Double(written), b0.written - a1.written, b1.written - a0.written, innerSeconds, outerSeconds);
  if (ifname.empty()) return;
  SCOPED_TRACE(ifname);
  const auto &in0 = a1.net.at(ifname), &in1 = b0.net.at(ifname), &out0 = a0.net.at(ifname), &out1 = b1.net.at(ifname);
  ExpectBetween(Double(rx), in1.first - in0.first, out1.first - out0.first, innerSeconds, outerSeconds);
  ExpectBetween(Double(tx), in1.second - in0.second, out1.second - out0.second, innerSeconds, outerSeconds);
}

}  // namespace pdhtest
