#include "DeviceEnum.h"

#include <gtest/gtest.h>

#include "BLLUtil.h"
#include "qx/testing.h"

namespace {

using qx::machine::Json;

const char kWifi[] = R"({"instance_id": "PCI\\VEN_8086&DEV_2723&SUBSYS_00848086&REV_1A\\4&1&0&00E4", "class": "Net",
  "friendly_name": "Wi-Fi 6 AX200", "hardware_ids": ["PCI\\VEN_8086&DEV_2723&SUBSYS_00848086&REV_1A",
  "PCI\\VEN_8086&DEV_2723"]})";

Json Nodes(std::initializer_list<const char*> nodes) {
  Json all = Json::array();
  for (const char* n : nodes) all.push_back(Json::parse(n));
  return Json{{"devices", all}};
}

TEST(EnumNetAdapters, ListsPresentPciAndUsbAdaptersOnly) {
  qx::test::TempMachine m(Nodes({kWifi, R"({"instance_id": "usb\\VID_0BDA&PID_8153\\0001", "class": "Net"})",
                                 R"({"instance_id": "ROOT\\NET\\0000", "class": "Net"})",
                                 R"({"instance_id": "SWD\\MSRRAS\\MS_NDISWANIP", "class": "Net"})",
                                 R"({"instance_id": "PCI\\VEN_10EC&DEV_8168\\01", "class": "Net", "present": false})",
                                 R"({"instance_id": "PCI\\VEN_10DE&DEV_1C82\\01", "class": "Display"})"}));
  std::vector<DeviceInfoRecord> adapters;
  ASSERT_EQ(EnumNetAdapters(adapters), 0u);
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].category, 18u);
  EXPECT_EQ(adapters[0].cls, L"Net");
  EXPECT_EQ(adapters[0].classGuid, L"{4D36E972-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(adapters[0].friendlyName, L"Wi-Fi 6 AX200");
  EXPECT_EQ(adapters[0].hardwareIds,
            (std::vector<std::wstring>{L"PCI\\VEN_8086&DEV_2723&SUBSYS_00848086&REV_1A", L"PCI\\VEN_8086&DEV_2723"}));
  EXPECT_EQ(adapters[1].instanceId, L"usb\\VID_0BDA&PID_8153\\0001");
}

TEST(EnumNetAdapters, NoAdapterGivesZeroAndNothing) {
  qx::test::TempMachine m(Nodes({R"({"instance_id": "ROOT\\NET\\0000", "class": "Net"})"}));
  std::vector<DeviceInfoRecord> adapters;
  EXPECT_EQ(EnumNetAdapters(adapters), 0u);
  EXPECT_TRUE(adapters.empty());
}

TEST(EnumProblemDevices, ListsDevicesWithAProblemCodeOrTheProblemBit) {
  // A status given without DN_HAS_PROBLEM keeps it off: a device without a driver can report
  // its code alone. Without a given status the problem code sets the bit.
  qx::test::TempMachine m(Nodes({R"({"instance_id": "PCI\\VEN_1\\1", "class": "Net", "status": 8, "problem": 28,
                 "hardware_ids": ["PCI\\VEN_1"], "compatible_ids": ["PCI\\CC_0200"]})",
                                 R"({"instance_id": "PCI\\VEN_2\\1", "class": "Net"})",
                                 R"({"instance_id": "PCI\\VEN_3\\1", "class": "Display", "problem": 43,
                 "hardware_ids": ["PCI\\VEN_3"]})"}));
  std::vector<ProblemDeviceRecord> devices(3);
  ASSERT_EQ(EnumProblemDevices(devices), 0u);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].problem, 28u);
  EXPECT_EQ(devices[0].hardwareIds, std::vector<std::wstring>{L"PCI\\VEN_1"});
  EXPECT_EQ(devices[0].compatibleIds, std::vector<std::wstring>{L"PCI\\CC_0200"});
  EXPECT_EQ(devices[1].problem, 43u);
  std::vector<DeviceInfoRecord> details;
  ASSERT_EQ(EnumProblemDeviceDetails(details), 0u);
  ASSERT_EQ(details.size(), 1u);  // only the one with the bit
  EXPECT_EQ(details[0].category, 34u);
  EXPECT_EQ(details[0].instanceId, L"");
  EXPECT_EQ(details[0].hardwareIds, std::vector<std::wstring>{L"PCI\\VEN_3"});
}

TEST(CutAfterSecondBackslash, KeepsEnumeratorAndDevice) {
  struct Case {
    const wchar_t* text;
    const wchar_t* cut;
  } cases[] = {{L"PCI\\VEN_8086&DEV_15B8\\4&AB&0&FE", L"PCI\\VEN_8086&DEV_15B8"},
               {L"PCI\\VEN_8086", L"PCI\\VEN_8086"},
               {L"PCI", L"PCI"},
               {L"\\\\x", L"\\"},
               {L"", L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CutAfterSecondBackslash(c.text), c.cut);
  }
}

// Checked against the drive layer's own reading of the same disk.
TEST(GetSystemDiskPartitionStyle, AgreesWithTheDriveLayer) {
  qx::test::TempMachine m;
  DWORD style = 99;
  EXPECT_EQ(GetSystemDiskPartitionStyle(&style), 0u);
  EXPECT_EQ(static_cast<int>(style), BLLUtil::GetPartitionFromDiskLetter('C'));
}

}  // namespace
