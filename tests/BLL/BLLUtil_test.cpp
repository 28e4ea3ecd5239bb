#include "BLLUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "disk_support.h"
#include "qx/testing.h"

using namespace disktest;

namespace {

TEST(FormatTimeStamp, FourteenDigitsOrNothing) {
  const struct {
    const wchar_t* what;
    const wchar_t* text;
    const wchar_t* stamp;
  } cases[] = {
      {L"WMI date-time", L"20240131235958.000000+480", L"2024-01-31 23:59:58"},
      {L"exactly 14 digits", L"19990102030405", L"1999-01-02 03:04:05"},
      {L"13 characters", L"1999010203040", L""},
      {L"letters in a field", L"2024AB31235958.000000+480", L""},
      {L"a sign in a field", L"2024-131235958", L""},
      {L"empty", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BLLUtil::FormatTimeStamp(c.text), c.stamp);
  }
}

TEST(GetPartitionFromDiskLetter, StyleOfTheLettersDisk) {
  qx::test::TempMachine uefi;
  EXPECT_EQ(BLLUtil::GetPartitionFromDiskLetter('C'), 1);
  FixedDriveInfo c{'C', "C:\\", "NTFS", 0, 0, DRIVE_FIXED};
  EXPECT_EQ(BLLUtil::GetPartitionFromDiskLetter(c), 1);
  EXPECT_EQ(BLLUtil::GetPartitionFromDiskLetter('Q'), 2);  // no such drive

  // A stick whose only partition is of no mountable kind: described, but no answer.
  uint32_t n = AddDisk(64 << 20, 512, true, "usb");
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(9, {{1 << 20, 8 << 20, 0x83}});
  ASSERT_TRUE(CreateMbr(h, 9));
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, 'E', &error)) << error;
  EXPECT_EQ(BLLUtil::GetPartitionFromDiskLetter('E'), 2);
}

TEST(GetPartitionFromDiskLetter, BiosMachinesAreMbr) {
  qx::test::TempMachine bios(qx::machine::Json{{"firmware", "bios"}});
  // TempMachine patches after init: the system disk was made for UEFI; a fresh one for BIOS.
  std::string root = qx::machine::Root();
  std::filesystem::remove(root + "/disks/disks.json");
  std::string error;
  ASSERT_TRUE(qx::machine::Init(root, std::nullopt, std::nullopt, &error)) << error;
  EXPECT_EQ(BLLUtil::GetPartitionFromDiskLetter('C'), 0);
}

}  // namespace
