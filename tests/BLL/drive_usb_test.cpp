// The USB maker's drive list over device trees made from disk records and "devices" nodes.
#include "drive/usb.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "debug_lines.h"
#include "disk_support.h"
#include "qx/testing.h"
#include "sizes.h"

using namespace disktest;

namespace {

using qx::test::kMiB;
const char kRootHub[] = "USB\\ROOT_HUB30\\4&2F1C3A5&0&0";

// A disk with one partition per letter (8 MiB each), lettered in that order.
uint32_t AddLettered(uint64_t size, bool removable, const std::string& bus, const std::string& letters) {
  const uint32_t n = AddDisk(size, 512, removable, bus);
  std::vector<std::tuple<uint64_t, uint64_t, BYTE>> parts;
  for (size_t i = 0; i < letters.size(); ++i) parts.emplace_back(kMiB + i * 8 * kMiB, 8 * kMiB, 0x0C);
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(0x1234 + n, parts);
  EXPECT_TRUE(CreateMbr(h, 0x1234 + n));
  EXPECT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  std::string error;
  for (size_t i = 0; i < letters.size(); ++i)
    EXPECT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, static_cast<uint32_t>(i + 1), letters[i], &error))
        << error;
  return n;
}

void SetUsb(uint32_t n, const std::string& speed, const std::string& capable, bool uas) {
  ChangeDisk(n, [&](qx::disks::Disk& d) {
    d.usb->speed = speed;
    d.usb->capable = capable;
    d.usb->uas = uas;
  });
}

UsbDeviceList List() {
  UsbDeviceList list;
  EXPECT_TRUE(EnumUsbDevices(&list));
  return list;
}

const UsbDeviceInfo* Find(const UsbDeviceList& list, uint32_t disk) {
  for (const auto& d : list)
    if (d.DriveIndex == static_cast<int32_t>(0x80 + disk)) return &d;
  return nullptr;
}

}  // namespace

TEST(EnumUsbDevices, AStickAtALowerSpeedWithTwoLettersIsListedWithItsHubPort) {
  qx::test::TempMachine machine;
  const uint32_t n = AddLettered(64 * kMiB, true, "usb", "EF");
  SetUsb(n, "2.0", "3.0", false);
  qx::test::DebugLines log;
  UsbDeviceList list = List();
  ASSERT_EQ(list.size(), 1u);
  const UsbDeviceInfo& d = list[0];
  EXPECT_EQ(d.DriveIndex, static_cast<int32_t>(0x80 + n));
  EXPECT_EQ(d.DisplayName, "E:F: | 64.00MB | QX USB Flash Disk USB Device");
  EXPECT_EQ(d.Name, "QX USB Flash Disk USB Device");
  EXPECT_EQ(d.Label, "NO_LABEL");
  EXPECT_EQ(d.Port, 1u);
  EXPECT_NE(d.HubPath.find("root_hub30"), std::string::npos);
  EXPECT_EQ(d.DriveLetters, (std::vector<char>{'E', 'F'}));
  EXPECT_EQ(d.Size, 64 * kMiB);
  EXPECT_TRUE(log.Has("Found USB 2.0 device 'QX USB Flash Disk USB Device' (5158:0001)"));
  EXPECT_TRUE(log.Has("NOTE: This device is a USB 3.0 device operating at lower speed..."));
  EXPECT_TRUE(log.Has("Processing IDs belonging to 'USBSTOR':"));
}

TEST(EnumUsbDevices, SpeedsAndUasNamesFollowTheHub) {
  struct Case {
    const char* what;
    const char *speed, *capable;
    bool uas;
    const char *found, *name;
  } cases[] = {
      {"full speed", "1.1", "", false, "Found USB 1.1 device 'QX USB Flash Disk USB Device' (5158:0001)",
       "QX USB Flash Disk USB Device"},
      {"super speed", "3.0", "", false, "Found USB 3.0 device", "QX USB Flash Disk USB Device"},
      {"super speed plus", "3.1", "", false, "Found USB 3.1 device", "QX USB Flash Disk USB Device"},
      {"UAS", "3.0", "", true, "Found UAS (USB 3.0) device 'QX USB Flash Disk UAS Device' (5158:0001)",
       "QX USB Flash Disk UAS Device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    const uint32_t n = AddLettered(64 * kMiB, true, "usb", "E");
    SetUsb(n, c.speed, c.capable, c.uas);
    qx::test::DebugLines log;
    UsbDeviceList list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, c.name);
    EXPECT_TRUE(log.Has(c.found));
    EXPECT_FALSE(log.Has("NOTE: This device"));
    // The display shows the name as read, before the UAS rename.
    EXPECT_EQ(list[0].DisplayName,
              std::string("E: | 64.00MB | QX USB Flash Disk ") + (c.uas ? "SCSI Disk Device" : "USB Device"));
  }
}

TEST(EnumUsbDevices, DrivesThatCannotBeMadeIntoSticksAreDroppedWithTheirReason) {
  qx::test::TempMachine machine;
  const uint32_t reader = AddDisk(64 * kMiB, 512, true, "usb");
  const uint32_t tiny = AddDisk(4 * kMiB, 512, true, "usb");
  const uint32_t scsi = AddLettered(64 * kMiB, false, "sata", "G");
  const uint32_t fixedLetter = AddLettered(64 * kMiB, false, "sata", "H");
  const uint32_t vhd = AddDisk(64 * kMiB, 512, false, "virtual");
  const uint32_t kept = AddLettered(64 * kMiB, true, "usb", "E");
  ChangeDisk(reader, [](qx::disks::Disk& d) { d.media = false; });
  machine.Set("devices", qx::machine::Json::array({{{"disk", reader}, {"enumerator", "SD"}},
                                                   {{"disk", fixedLetter}, {"removal_policy", 3}},
                                                   {{"disk", 0}, {"enumerator", "USBSTOR"}, {"removal_policy", 3}}}));
  qx::test::DebugLines log;
  UsbDeviceList list = List();
  ASSERT_EQ(list.size(), 2u) << "the stick and the virtual disk";
  EXPECT_NE(Find(list, kept), nullptr);
  EXPECT_NE(Find(list, vhd), nullptr);
  for (uint32_t dropped : {reader, tiny, scsi, fixedLetter, 0u}) EXPECT_EQ(Find(list, dropped), nullptr) << dropped;
  EXPECT_TRUE(log.Has("Found card reader device"));
  EXPECT_TRUE(log.Has("Device eliminated because it appears to contain no media"));
  EXPECT_TRUE(log.Has("Device eliminated because it is smaller than 8.00MB"));
  EXPECT_TRUE(log.Has("Device eliminated because it contains a mounted partition that is set as non-removable"));
  EXPECT_TRUE(log.Has("Removing C: from the list: This is the system disk!"));
  EXPECT_TRUE(log.Has("Found VHD device 'Msft Virtual Disk'"));
}

TEST(EnumUsbDevices, AFailingHubLeavesTheStickListedWithoutPort) {
  qx::test::TempMachine machine;
  const uint32_t n = AddLettered(64 * kMiB, true, "usb", "E");
  machine.Set("devices", qx::machine::Json::array({{{"instance_id", kRootHub}, {"problem", 43}}}));
  qx::test::DebugLines log;
  UsbDeviceList list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].DriveIndex, static_cast<int32_t>(0x80 + n));
  EXPECT_EQ(list[0].Port, 0u);
  EXPECT_EQ(list[0].HubPath, "");
  EXPECT_TRUE(log.Has("Could not open hub"));
  EXPECT_TRUE(log.Has("Found USB device 'QX USB Flash Disk USB Device' (5158:0001) [ID]"));
}

TEST(EnumUsbDevices, ALongNameIsCutAtACharacterBoundary) {
  qx::test::TempMachine machine;
  const uint32_t n = AddLettered(64 * kMiB, true, "usb", "E");
  std::string name;
  for (int i = 0; i < 60; ++i) name += "青";  // 3 bytes each
  machine.Set("devices", qx::machine::Json::array({{{"disk", n}, {"friendly_name", name}}}));
  UsbDeviceList list = List();
  ASSERT_EQ(list.size(), 1u);
  const std::string& text = list[0].DisplayName;
  EXPECT_LE(text.size(), 127u);
  EXPECT_GE(text.size(), 125u);
  const std::string prefix = "E: | 64.00MB | ";
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
  EXPECT_EQ((text.size() - prefix.size()) % 3, 0u) << "whole characters only";
  EXPECT_EQ(list[0].Name, name);
}

TEST(EnumUsbDevices, TheIdListsOfSeveralServicesJoinWithoutGaps) {
  qx::test::TempMachine machine;
  const uint32_t a = AddLettered(64 * kMiB, true, "usb", "E");
  const uint32_t b = AddLettered(64 * kMiB, true, "usb", "F");
  const uint32_t c = AddLettered(64 * kMiB, true, "usb", "G");
  SetUsb(b, "3.0", "", true);
  qx::test::DebugLines log;
  UsbDeviceList list = List();
  ASSERT_EQ(list.size(), 3u);
  // Each stick found its own parent and port: the UAS list followed the USBSTOR one.
  EXPECT_EQ(Find(list, a)->Port, 1u);
  EXPECT_EQ(Find(list, b)->Port, 2u);
  EXPECT_EQ(Find(list, c)->Port, 3u);
  EXPECT_EQ(Find(list, b)->Name, "QX USB Flash Disk UAS Device");
  EXPECT_EQ(Find(list, a)->Name, "QX USB Flash Disk USB Device");
  EXPECT_TRUE(log.Has("Processing IDs belonging to 'UASPSTOR':"));
}

TEST(UsbHelpers, PredicatesAndUpperCase) {
  EXPECT_FALSE(IsRemovalPolicyRemovable(1));
  EXPECT_TRUE(IsRemovalPolicyRemovable(2));
  EXPECT_TRUE(IsRemovalPolicyRemovable(3));
  EXPECT_TRUE(IsVirtualDiskHardwareId("SCSI\\DiskMsft____Virtual_Disk____1.0_"));
  EXPECT_FALSE(IsVirtualDiskHardwareId("SCSI\\DiskQX______SATA_SSD________1.00"));
  std::string text = "usb\\vid_abcd&pid_ef01\\é";
  ToUpperInPlace(&text);
  EXPECT_EQ(text, "USB\\VID_ABCD&PID_EF01\\é");
  qx::test::TempMachine machine;
  EXPECT_EQ(GetWindowsDriveLetter(), 'C');
}
