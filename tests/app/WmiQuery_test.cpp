// The WMI session, its typed readers and the hardware queries over pinned WMI rows.
#include "WmiQuery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qx/clock.h"
#include "qx/com.h"
#include "qx/faults.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

// A machine whose WMI class has the given rows.
Json Rows(const char* className, const char* rowsJson) { return Json{{"wmi", {{className, Json::parse(rowsJson)}}}}; }

TEST(WmiQuery, BackslashesAreDoubledForWql) {
  EXPECT_EQ(EscapeWqlBackslashes(L"PCI\\%"), L"PCI\\\\%");
  EXPECT_EQ(EscapeWqlBackslashes(L"SELECT * FROM Win32_BIOS"), L"SELECT * FROM Win32_BIOS");
}

TEST(WmiQuery, DisksByTheirCountsAndNames) {
  qx::test::TempMachine machine(Rows("Win32_LogicalDisk", R"([
      {"Name": "C:", "VolumeName": "", "FileSystem": "NTFS", "Size": "1024", "DriveType": 3},
      {"Name": "D:", "VolumeName": "Data", "FileSystem": "NTFS", "Size": "abc", "DriveType": 3},
      {"Name": "E:", "VolumeName": null, "FileSystem": "NTFS", "Size": "5", "DriveType": 3},
      {"Name": "F:", "VolumeName": "x", "FileSystem": "FAT32", "Size": {"vt": "VT_UI8", "value": 7}, "DriveType": 3},
      {"Name": "G:", "VolumeName": "USB", "FileSystem": "FAT32", "Size": "9", "DriveType": 2}])"));
  CWmiHardwareQuery q;
  ASSERT_TRUE(q.Init());
  std::vector<LogicalDiskInfo> disks;
  ASSERT_TRUE(q.QueryLogicalDisks(disks));
  ASSERT_EQ(disks.size(), 3u) << "a disk without a readable VolumeName is left out";
  EXPECT_EQ(disks[0].Size, 1024u);
  EXPECT_EQ(disks[1].Size, 0u) << "text without digits";
  EXPECT_EQ(disks[2].Name, L"F:");
  EXPECT_EQ(disks[2].Size, 7u);
  q.Release();
}

TEST(WmiQuery, ChassisBiosDatesAndSixteenBitValues) {
  struct Row {
    const char* what;
    const char* chassis;
    const wchar_t* expected;
  } rows[] = {{"laptop last", "[3, 10]", L"笔记本"},
              {"desktop last", "[10, 3]", L"台式电脑"},
              {"neither", "[1, 2]", L"before"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Json desc = Rows("Win32_SystemEnclosure", (std::string(R"([{"ChassisTypes": )") + r.chassis + "}]").c_str());
    qx::test::TempMachine machine(desc);
    CWmiHardwareQuery q;
    ASSERT_TRUE(q.Init());
    ComputerSystemInfo system;
    system.Chassis = L"before";
    EXPECT_TRUE(q.QueryComputerSystem(system));
    EXPECT_EQ(system.Chassis, r.expected);
    q.Release();
  }
  struct Date {
    const char* what;
    Json value;
    const wchar_t* expected;
  } dates[] = {{"CIM", "20230512000000.000000+000", L"2023-05-12 00:00:00"},
               {"13 characters", "2023051200000", L""},
               {"null", nullptr, L""},
               {"asterisks", "2023****000000.000000+000", L""}};
  for (const Date& d : dates) {
    SCOPED_TRACE(d.what);
    Json desc = Json::object();
    desc["wmi"]["Win32_BIOS"] = Json::array({Json{{"ReleaseDate", d.value}}});
    qx::test::TempMachine machine(desc);
    CWmiHardwareQuery q;
    ASSERT_TRUE(q.Init());
    BiosInfo bios;
    EXPECT_TRUE(q.QueryBios(bios));
    EXPECT_EQ(bios.ReleaseDate, d.expected);
    q.Release();
  }
  qx::test::TempMachine machine(Rows("Win32_Processor", R"([{"NumberOfCores": {"vt": "VT_I2", "value": -1},
      "Ids": {"vt": "VT_ARRAY|VT_I2", "value": [-1, 2]}}])"));
  CWmiSession session;
  ASSERT_TRUE(session.Connect());
  ASSERT_TRUE(session.ExecQuery(L"SELECT * FROM Win32_Processor"));
  {
    WmiQueryResult row = session.Begin();
    ASSERT_NE(row, session.End());
    uint32_t cores = 0;
    EXPECT_TRUE(row.GetUInt32(L"NumberOfCores", cores));
    EXPECT_EQ(cores, 65535u);
    std::vector<int32_t> ids;
    EXPECT_TRUE(row.GetIntArray(L"Ids", ids));
    EXPECT_EQ(ids, (std::vector<int32_t>{-1, 2}));
    uint64_t wide = 0;
    EXPECT_FALSE(row.GetUInt64(L"NumberOfCores", wide)) << "only VT_UI8";
    row.Next();
    EXPECT_EQ(row, session.End());
  }
  session.Release();
}

TEST(WmiQuery, PciAdaptersAndMemoryThatCannotBeCounted) {
  Json desc = Rows("Win32_NetworkAdapter", R"([
      {"NetConnectionID": "Ethernet", "MACAddress": "00:11", "Speed": "1000000000", "PNPDeviceID": "PCI\\VEN_8086"},
      {"NetConnectionID": "USB", "MACAddress": "00:22", "Speed": "1", "PNPDeviceID": "USB\\VID_0BDA"}])");
  desc["wmi"]["Win32_PhysicalMemory"] = Json::parse(R"([{"Capacity": "junk"}, {"Capacity": "8589934592"}])");
  desc["wmi"]["Win32_VideoController"] = Json::array();  // not the host's display
  qx::test::TempMachine machine(desc);
  CWmiHardwareQuery q;
  std::vector<uint64_t> modules;
  EXPECT_FALSE(q.QueryPhysicalMemory(modules)) << "not initialised";
  ASSERT_TRUE(q.Init());
  std::vector<NetworkAdapterInfo> adapters;
  ASSERT_TRUE(q.QueryNetworkAdapters(adapters));
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].NetConnectionID, L"Ethernet");
  EXPECT_EQ(adapters[0].Speed, 1000000000u);
  ASSERT_TRUE(q.QueryPhysicalMemory(modules));
  EXPECT_EQ(modules, (std::vector<uint64_t>{8589934592u}));
  std::vector<VideoControllerInfo> controllers;
  EXPECT_FALSE(q.QueryVideoControllers(controllers)) << "no rows";
  q.Release();
}

// Runs Init on a thread of its own, moving the manual clock on by 10 ms whenever anything waits on
// it (other threads of the process wait on it too, so the clock may run on further); the clock
// time that passed.
bool InitOnTheClock(CWmiHardwareQuery& q, uint64_t* pausedMs) {
  std::atomic<bool> done{false};
  bool result = false;
  uint64_t start = qx::clock::TickMs();
  std::thread worker([&] {
    result = q.Init();
    done = true;
  });
  while (!done) {
    if (qx::clock::Waiters() > 0)
      qx::clock::Advance(10);
    else
      std::this_thread::yield();
  }
  worker.join();
  *pausedMs = qx::clock::TickMs() - start;
  return result;
}

TEST(WmiQuery, InitTriesElevenTimesWithGrowingPauses) {
  struct Row {
    const char* what;
    int failures;
    bool connected;
  } rows[] = {{"the eleventh attempt connects", 10, true}, {"eleven failures", 11, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(Json{{"clock", {{"mode", "manual"}}}});
    for (int n = 1; n <= r.failures; ++n)
      qx::faults::Add({{"call", "ConnectServer"}, {"nth", n}, {"error", 2147944122}});
    CWmiHardwareQuery q;
    uint64_t paused = 0;
    EXPECT_EQ(InitOnTheClock(q, &paused), r.connected);
    EXPECT_GE(paused, 5500u) << "100 + 200 + ... + 1000 ms of pauses on the clock";
    std::vector<uint64_t> modules;
    EXPECT_EQ(q.QueryPhysicalMemory(modules), r.connected) << "without a connection no query runs";
    q.Release();
    CWmiSession next;
    EXPECT_TRUE(next.Connect()) << "every failure rule was used by Init";
    next.Release();
    qx::faults::Clear();
  }
}

TEST(WmiQuery, ASecondConnectTouchesNothingAndReleaseFreesEverything) {
  qx::test::TempMachine machine;
  const long before = qx::com::LiveObjects();
  CWmiSession session;
  ASSERT_TRUE(session.Connect());
  qx::faults::Add({{"call", "ConnectServer"}, {"error", 2147944122}});
  EXPECT_TRUE(session.Connect()) << "no second connection";
  qx::faults::Clear();
  ASSERT_TRUE(session.ExecQuery(L"SELECT * FROM Win32_OperatingSystem"));
  {
    WmiQueryResult row = session.Begin();
    std::wstring caption;
    EXPECT_TRUE(row.GetString(L"Caption", caption));
    EXPECT_EQ(caption, L"Microsoft Windows 10 Pro");
  }
  session.Release();
  EXPECT_EQ(qx::com::LiveObjects(), before);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "the session's apartment is gone";
  CoUninitialize();
}

}  // namespace
