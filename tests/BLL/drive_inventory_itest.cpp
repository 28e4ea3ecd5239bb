// The partition inventory over the system disk and a stick whose table sfdisk wrote.
#include "drive/inventory.h"

#include <gtest/gtest.h>

#include "disk_support.h"
#include "qx/testing.h"
#include "run_tool.h"

using namespace disktest;

namespace {

constexpr uint64_t MiB = 1 << 20;

TEST(EnumDiskPartitions, SystemDiskAndLogicalPartitions) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * MiB, 512, true, "usb");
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
  uint32_t n = AddDisk(64 * MiB, 512, true, "usb");
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(7, {{MiB, 8 * MiB, 0x0C}});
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

}  // namespace
