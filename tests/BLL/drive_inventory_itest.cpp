// The partition inventory over the system disk and a stick whose table sfdisk wrote.
#include "drive/inventory.h"
#include "drive/identify.h"

#include <gtest/gtest.h>

#include <cstring>

#include "debug_lines.h"
#include "disk_support.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "sizes.h"
#include "test_paths.h"

using namespace disktest;

namespace {

using qx::test::kMiB;

TEST(EnumDiskPartitions, SystemDiskAndLogicalPartitions) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  auto r = qx::test::RunProgram("/usr/sbin/sfdisk", {"-q", ImagePath(n)}, {},
                                "label: dos\nstart=2048, size=16384, type=c\nstart=18432, size=81920, type=5\n"
                                "start=20480, size=16384, type=7\nstart=38912, size=16384, type=83\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string error;
  ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), n, &error)) << error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 2, 'E', &error)) << error;

  std::vector<PartitionInventoryEntry> entries;
  std::map<uint32_t, uint64_t> unallocated;
  EXPECT_EQ(EnumDiskPartitions(&entries, &unallocated), 0);
  std::vector<PartitionInventoryEntry> stick;
  for (const auto& e : entries)
    if (e.Disk == n) stick.push_back(e);
  ASSERT_GE(stick.size(), 3u);
  const PartitionInventoryEntry* logical = nullptr;
  for (const auto& e : stick) {
    SCOPED_TRACE(e.Number);
    EXPECT_EQ(e.Kind, 2u);
    EXPECT_EQ(e.Style, 0u);
    EXPECT_EQ(e.BitLockerState, 2u);      // 16 MiB and less: never asked
    EXPECT_EQ(e.Primary, e.Number == 1);  // logical partitions follow the primary one
    if (e.Number == 2) logical = &e;
  }
  ASSERT_NE(logical, nullptr);
  EXPECT_EQ(logical->Letter, 'E');
  EXPECT_EQ(logical->RootPath, "E:\\");
  EXPECT_EQ(unallocated.count(n), 0u);  // a removable disk has no unallocated count

  // The system disk: fixed, GPT, C: and D: on it.
  bool sawC = false;
  for (const auto& e : entries)
    if (e.Disk == 0) {
      EXPECT_EQ(e.Kind, 3u);
      EXPECT_EQ(e.Style, 1u);
      EXPECT_TRUE(e.Primary);
      sawC |= e.Letter == 'C';
    }
  EXPECT_TRUE(sawC);
  EXPECT_EQ(unallocated.count(0), 1u);
}

TEST(VolumeProbes, StylesNumbersRootsAndTheEsp) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(7, {{kMiB, 8 * kMiB, 0x0C}});
  ASSERT_TRUE(CreateMbr(h, 7));
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, 'E', &error)) << error;

  EXPECT_EQ(GetVolumePartitionStyle(L"\\\\?\\C:\\Windows"), 1);
  EXPECT_EQ(GetVolumePartitionStyle(L"\\\\?\\E:"), 0);
  EXPECT_EQ(GetVolumePartitionStyle(L"\\\\?\\Q:"), 2);
  EXPECT_TRUE(HasGptEsp(0x80));
  EXPECT_FALSE(HasGptEsp(0x80 + n));
  // The ESP has no letter; its volume still names its file system.
  EXPECT_EQ(GetVolumeFsName(0x80, kMiB), "FAT32");
  DWORD device = 99, partition = 99;
  EXPECT_EQ(GetDriveDeviceAndPartitionNumber("C:\\", &device, &partition), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(GetDriveDeviceAndPartitionNumber(L"E:", &device, &partition), 0u);
  EXPECT_EQ(device, n);
  EXPECT_EQ(partition, 1u);
  std::string letter;
  EXPECT_TRUE(FindLetterOfPartition(n, 1, &letter));
  EXPECT_EQ(letter, "E:");
  EXPECT_FALSE(FindLetterOfPartition(n, 2, &letter));
  EXPECT_EQ(ListDriveRoots(), (std::vector<std::string>{"C:\\", "D:\\", "E:\\"}));
  std::vector<FixedDriveInfo> drives;
  EXPECT_TRUE(EnumLocalDrives(&drives));
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[2].DriveType, static_cast<uint32_t>(DRIVE_REMOVABLE));
  // No BitLocker library on this machine yet: undetermined.
  EXPECT_EQ(GetBitLockerStatus(L"\\\\?\\C:"), 0);
}

// Removable devices are passed over; fixed ones without media or under 8 MiB are logged.
TEST(ScanFixedDisks, LogsWhyFixedDisksWouldBeEliminated) {
  qx::test::TempMachine machine;
  AddDisk(4 * kMiB, 512, false, "sata");  // under 8 MiB
  uint32_t empty = AddDisk(16 * kMiB, 512, false, "sata");
  uint32_t reader = AddDisk(16 * kMiB, 512, true, "usb");
  ChangeDisk(empty, [](qx::disks::Disk& d) { d.media = false; });
  ChangeDisk(reader, [](qx::disks::Disk& d) { d.media = false; });
  qx::test::DebugLines log;
  EXPECT_TRUE(ScanFixedDisks());
  EXPECT_EQ(log.Count("Device eliminated because it is smaller than 8.00MB"), 1u);
  EXPECT_EQ(log.Count("Device eliminated because it appears to contain no media"), 1u);  // not the reader's
  EXPECT_EQ(log.Count("Device eliminated"), 2u);
  EXPECT_EQ(log.Count("Could not open"), 0u);
}

TEST(ScanFixedDisks, FailsWhenTheDiskInterfacesCannotBeListed) {
  qx::test::TempMachine machine;
  qx::faults::Add({{"call", "SetupDiGetClassDevsW"}, {"error", ERROR_NOT_ENOUGH_MEMORY}});
  qx::test::DebugLines log;
  EXPECT_FALSE(ScanFixedDisks());
  qx::faults::Clear();
  EXPECT_EQ(log.Count("SetupDiGetClassDevs (Interface) failed: "), 1u);
}

TEST(GetDeviceRegistryPropertyUtf8, TextsComeAsUtf8WithTheirSize) {
  qx::test::TempMachine machine;
  uint32_t stick = AddDisk(16 * kMiB, 512, true, "usb");
  machine.Set("devices", qx::machine::Json::array({{{"disk", stick}, {"friendly_name", "青岫 U盘"}}}));
  const GUID diskInterface = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
  HDEVINFO set = SetupDiGetClassDevsW(&diskInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &device));
  const std::string name = "青岫 U盘";
  struct Row {
    const char* what;
    DWORD property, size;
    BOOL ok;
    DWORD type, required;
    std::string value;
  } rows[] = {
      {"a short buffer", SPDRP_FRIENDLYNAME, static_cast<DWORD>(name.size()), FALSE, REG_SZ,
       static_cast<DWORD>(name.size() + 1), ""},
      {"the name", SPDRP_FRIENDLYNAME, 64, TRUE, REG_SZ, static_cast<DWORD>(name.size() + 1), name + '\0'},
      {"a list", SPDRP_COMPATIBLEIDS, 64, TRUE, REG_MULTI_SZ, 26, std::string("USBSTOR\\Disk\0USBSTOR\\RAW\0\0", 26)},
      {"a number", SPDRP_REMOVAL_POLICY, 64, TRUE, REG_DWORD, 4, std::string("\3\0\0\0", 4)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    char buffer[64];
    std::memset(buffer, 0x7F, sizeof buffer);
    DWORD type = 0, required = 0;
    SetLastError(0);
    EXPECT_EQ(GetDeviceRegistryPropertyUtf8(set, &device, r.property, &type, reinterpret_cast<BYTE*>(buffer), r.size,
                                            &required),
              r.ok);
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(required, r.required);
    if (r.ok) {
      EXPECT_EQ(std::string(buffer, required), r.value);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      EXPECT_EQ(buffer[0], 0x7F);  // nothing written
    }
  }
  SetupDiDestroyDeviceInfoList(set);
}

// The status comes from fveapi.dll in System32, which reads the volume's first sector.
TEST(GetBitLockerStatus, AsksTheSystemLibraryWhileTheMachineHasIt) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"C": {"bitlocker": true}}})"));
  std::string error;
  ASSERT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
      << error;
  wchar_t volume[MAX_PATH] = L"";
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(L"D:\\", volume, MAX_PATH));
  std::wstring d = volume;
  d.pop_back();  // "\\?\Volume{G}", as the inventory asks
  struct Row {
    const char* what;
    std::wstring path;
    int status;
  } rows[] = {
      {"C: signed", L"\\\\?\\C:", 1},
      {"D: by its volume GUID", d, 2},
      {"an unknown volume", L"\\\\?\\Volume{00000000-0000-0000-0000-000000000001}", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(GetBitLockerStatus(r.path.c_str()), r.status);
  }
  machine.Set("drives.C.bitlocker", false);
  EXPECT_EQ(GetBitLockerStatus(L"\\\\?\\C:"), 2);
  machine.Set("drives.C.bitlocker", true);
  EXPECT_EQ(GetBitLockerStatus(L"\\\\?\\C:"), 1);
  EXPECT_EQ(IsBitLockerVolume(L"\\\\?\\C:\\Windows"), 1);  // the same sector, read raw

  machine.Set("modules", qx::machine::Json::parse(R"([{"name": "fveapi.dll", "hide": ["FveGetStatusW"]}])"));
  EXPECT_EQ(GetBitLockerStatus(L"\\\\?\\C:"), 0);
  machine.Set("modules", qx::machine::Json::parse(R"([{"name": "fveapi.dll", "missing": true}])"));
  EXPECT_EQ(GetBitLockerStatus(L"\\\\?\\C:"), 0);
}

}  // namespace
