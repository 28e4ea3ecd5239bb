// The disk report, volume lookup and probes on disk images laid out through the control codes
// and formatted by mkfs.fat.
#include "drive/lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "debug_lines.h"
#include "disk_support.h"
#include "drive/access.h"
#include "drive/describe.h"
#include "drive/identify.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "sizes.h"

using namespace disktest;

namespace {

using qx::test::HasLine;
using qx::test::kMiB;
const GUID kLenovo = {0xBFBFAFE7, 0xA34F, 0x448A, {0x9A, 0x5B, 0x62, 0x13, 0xEB, 0x73, 0x6C, 0x22}};
const GUID kUnknown = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

void SetLayout(uint32_t n, const std::vector<BYTE>& layout, DWORD style, DWORD signature = 0) {
  HANDLE h = Open(DrivePath(n));
  CREATE_DISK cd{};
  cd.PartitionStyle = static_cast<PARTITION_STYLE>(style);
  cd.Mbr.Signature = signature;
  EXPECT_TRUE(Control(h, IOCTL_DISK_CREATE_DISK, &cd, sizeof cd));
  EXPECT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size())) << GetLastError();
  CloseHandle(h);
}

TEST(DescribeDisk, TablesOfTheirKinds) {
  qx::test::TempMachine machine;
  uint32_t espMsr = AddDisk(64 * kMiB, 512, true, "usb");
  uint32_t uefiNtfs = AddDisk(64 * kMiB, 512, true, "usb");
  uint32_t raw = AddDisk(16 * kMiB, 512, true, "usb");
  uint32_t many = AddDisk(64 * kMiB, 4096, true, "usb");
  SetLayout(espMsr, GptLayout({{kMiB, 8 * kMiB, kEsp, u"EFI"}, {9 * kMiB, 16 * kMiB, kReserved, u"MSR"}}),
            PARTITION_STYLE_GPT);
  SetLayout(uefiNtfs,
            GptLayout({{kMiB, 8 * kMiB, kBasic, u"Data"},
                       {9 * kMiB, kMiB, kBasic, u"UEFI:NTFS"},
                       {10 * kMiB, kMiB, kUnknown, u""}}),
            PARTITION_STYLE_GPT);
  std::vector<std::tuple<uint64_t, uint64_t, GUID, std::u16string>> seventeen;
  for (uint64_t i = 0; i < 17; ++i) seventeen.push_back({(1 + 2 * i) * kMiB, kMiB, kBasic, u"P"});
  SetLayout(many, GptLayout(seventeen), PARTITION_STYLE_GPT);

  const struct {
    const char* what;
    uint32_t disk;
    bool result;
    uint32_t style, count;
    std::vector<std::string> lines;  // some of the report's lines
  } cases[] = {
      {"ESP and MSR only",
       espMsr,
       false,
       1,
       0,
       {"Partition type: GPT, NB Partitions: 2", "Partition 1:\r\n  Type: EFI System Partition",
        "Partition 2:\r\n  Type: Microsoft System Reserved Partition"}},
      {"UEFI:NTFS by name, unknown GUID",
       uefiNtfs,
       true,
       1,
       2,
       {"Partition 2 (UEFI:NTFS):\r\n  Type: Microsoft Basic Data Partition", "  Name: 'UEFI:NTFS'",
        "Partition 3:\r\n  Type: {12345678-9ABC-DEF0-0102-030405060708}"}},
      {"RAW", raw, false, 0, 0, {"Partition type: RAW"}},
      {"17 partitions, 4096-byte sectors",
       many,
       true,
       1,
       17,
       {"Partition 17:\r\n  Type: Microsoft Basic Data Partition",
        "Disk type: Removable, Disk size: 64.00MB, Sector size: 4096 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::DebugLines log;
    DriveFormatParams p{};
    EXPECT_EQ(DescribeDisk(0x80 + c.disk, &p), c.result);
    EXPECT_EQ(p.PartitionStyle, c.style);
    EXPECT_EQ(p.PartitionCount, c.count);
    EXPECT_EQ(p.DriveIndex, 0x80 + c.disk);
    auto lines = log.Texts();
    for (const auto& line : c.lines) EXPECT_TRUE(HasLine(lines, line)) << line;
  }
  DriveFormatParams p{};
  DescribeDisk(0x80 + many, &p);
  EXPECT_EQ(p.Partitions[15].Offset, 31 * kMiB);
  EXPECT_EQ(p.FirstDataSector, kMiB / 4096);
  EXPECT_EQ(std::wstring(p.Partitions[0].Name), L"P");
}

TEST(DescribeDisk, UefiMarkerAndUefiNtfsBytesOnMbr) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  SetLayout(n, MbrLayout(0x49464555, {{kMiB, 16 * kMiB, 0x0C}, {17 * kMiB, kMiB, 0xEF}}), PARTITION_STYLE_MBR,
            0x49464555);
  PutAt(n, 17 * kMiB + 43, "UEFI_NTFS");
  qx::test::DebugLines log;
  DriveFormatParams p{};
  EXPECT_TRUE(DescribeDisk(0x81, &p));
  EXPECT_TRUE(p.HasMbrUefiMarker);
  EXPECT_EQ(p.PartitionCount, 1u);  // the UEFI:NTFS partition is not counted
  auto lines = log.Texts();
  EXPECT_TRUE(HasLine(lines, "Disk ID: 0x49464555 (UEFI target)"));
  EXPECT_TRUE(HasLine(lines, "Partition 2 (UEFI:NTFS):"));
}

TEST(VolumeLookup, ByOffsetGlobalRootAndNone) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  uint32_t bare = AddDisk(16 * kMiB, 512, true, "usb");
  SetLayout(n, MbrLayout(7, {{kMiB, 8 * kMiB, 0x0C}, {16 * kMiB, 8 * kMiB, 0x0C}}), PARTITION_STYLE_MBR, 7);
  auto volumes = Disks().Find(n)->volumes;
  std::string second = "\\\\?\\Volume" + volumes.at(1).guid;
  EXPECT_EQ(FindDiskVolume(0x81, 16 * kMiB, false), second);
  EXPECT_EQ(FindDiskVolume(0x81, 16 * kMiB, true), second + "\\");
  EXPECT_EQ(FindDiskVolume(0x81, 0, false), "\\\\?\\Volume" + volumes.at(0).guid);
  EXPECT_EQ(FindDiskVolume(0xC1, 0, false), "");
  EXPECT_TRUE(WaitLogicalDriveReady(0x81, 16 * kMiB));

  qx::test::DebugLines log;
  EXPECT_EQ(OpenLogicalDrive(0x80 + bare, 0, false, false, false), nullptr);
  EXPECT_TRUE(HasLine(log.Texts(), "No logical drive found (unpartitioned?)"));
  HandleGuard h(OpenLogicalDrive(0x81, 16 * kMiB, false, false, true));
  EXPECT_TRUE(h.valid());
  EXPECT_EQ(FindPartitionVolume(0x81, 16 * kMiB, false),
            "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume" + std::to_string(volumes.at(1).device));

  // A volume spanning two disks is passed over; its partition's device path stands in.
  qx::faults::Add({{"volume", volumes.at(1).guid}, {"extents", 2}});
  log.Clear();
  EXPECT_EQ(FindDiskVolume(0x81, 16 * kMiB, false),
            "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume" + std::to_string(volumes.at(1).device));
  EXPECT_TRUE(HasLine(log.Texts(), "Ignoring volume '" + second + "' because it has more than one extent (RAID?)..."));
}

TEST(DriveProbes, SizeMediaLabelAndDevDrive) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  SetLayout(n, MbrLayout(7, {{kMiB, 32 * kMiB, 0x0C}}), PARTITION_STYLE_MBR, 7);
  auto r = qx::test::RunProgram(
      "/usr/sbin/mkfs.fat", {"-F", "16", "-n", "STICK", "--offset", "2048", ImagePath(n), std::to_string(32 * 1024)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  char letters[27];
  const char* label = nullptr;
  EXPECT_TRUE(GetDriveLabel(0x81, letters, &label));
  EXPECT_STREQ(label, "STICK");
  EXPECT_STREQ(letters, "");
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, 'E', &error)) << error;
  EXPECT_TRUE(GetDriveLabel(0x81, letters, &label));
  EXPECT_STREQ(label, "STICK");
  EXPECT_STREQ(letters, "E");
  EXPECT_EQ(GetDriveSize(0x81), 64 * kMiB);
  EXPECT_TRUE(HasMedia(0x81));

  uint32_t empty = AddDisk(16 * kMiB, 512, true, "usb");
  EXPECT_TRUE(GetDriveLabel(0x80 + empty, letters, &label));
  EXPECT_STREQ(label, "NO_LABEL");
  ASSERT_TRUE(qx::disks::Update(
      qx::machine::Root(), [&](qx::disks::State& s, std::string*) { return (s.Find(empty)->media = false, true); },
      &error));
  EXPECT_FALSE(HasMedia(0x80 + empty));
  EXPECT_EQ(GetDriveSize(0x80 + empty), 0u);

  // A Dev Drive: a reserved partition and one ReFS basic data partition of 20 GiB, not one byte less.
  const uint64_t devSize = 21474836480;
  for (uint64_t size : {devSize, devSize - 512}) {
    SCOPED_TRACE(size);
    uint32_t dev = AddDisk(devSize + 64 * kMiB, 512, false, "nvme");
    SetLayout(dev, GptLayout({{kMiB, 16 * kMiB, kReserved, u"MSR"}, {17 * kMiB, size, kBasic, u"Dev"}}),
              PARTITION_STYLE_GPT);
    PutAt(dev, 17 * kMiB + 3, std::string("ReFS\0\0\0\0", 8));
    EXPECT_EQ(IsMsDevDrive(0x80 + dev), size == devSize);
  }
}

TEST(Identification, BitLockerAndOemPartitions) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 4096, true, "usb");
  SetLayout(n, MbrLayout(7, {{kMiB, 8 * kMiB, 0x0C}, {16 * kMiB, 8 * kMiB, 0x12}}), PARTITION_STYLE_MBR, 7);
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, 'E', &error)) << error;
  EXPECT_EQ(IsBitLockerVolume(L"\\\\?\\E:\\Windows"), 2);
  PutAt(n, kMiB + 3, "-FVE-FS-");
  EXPECT_EQ(IsBitLockerVolume(L"\\\\?\\E:\\Windows"), 1);  // on a 4,096-byte disk: whole sectors read
  EXPECT_EQ(IsBitLockerVolume(L"\\\\?\\Q:"), 0);
  qx::faults::Add({{"volume", Disks().mounts.at('E')}, {"extents", 2}});
  EXPECT_EQ(IsBitLockerVolume(L"\\\\?\\E:"), 0);  // spanned: room for one extent only

  BOOL oem = TRUE;
  EXPECT_EQ(HasOemPartition(L"\\\\?\\E:", &oem), 0u);
  EXPECT_TRUE(oem);
  EXPECT_EQ(HasOemPartition(L"\\\\?\\C:", &oem), 0u);
  EXPECT_FALSE(oem);
  EXPECT_EQ(HasOemPartition(L"\\\\?\\Q:", &oem), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  uint32_t gpt = AddDisk(64 * kMiB, 512, true, "usb");
  SetLayout(gpt, GptLayout({{kMiB, 8 * kMiB, kBasic, u"Data"}, {9 * kMiB, 8 * kMiB, kLenovo, u"OEM"}}),
            PARTITION_STYLE_GPT);
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), gpt, 1, 'G', &error)) << error;
  EXPECT_EQ(HasOemPartition(L"\\\\?\\G:", &oem), 0u);
  EXPECT_TRUE(oem);
  DWORD number = 0;
  EXPECT_EQ(GetVolumeDiskNumber(L"\\\\?\\G:\\x", &number), 0u);
  EXPECT_EQ(number, gpt);
}

// A search that meets a seventeenth volume of the disk gives up.
TEST(VolumeLookup, SeventeenVolumesAreTooMany) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  std::vector<std::tuple<uint64_t, uint64_t, GUID, std::u16string>> seventeen;
  for (uint64_t i = 0; i < 17; ++i) seventeen.push_back({(1 + 2 * i) * kMiB, kMiB, kBasic, u"P"});
  SetLayout(n, GptLayout(seventeen), PARTITION_STYLE_GPT);
  ASSERT_EQ(Disks().Find(n)->volumes.size(), 17u);
  qx::test::DebugLines log;
  EXPECT_EQ(FindDiskVolume(0x80 + n, kMiB, false), "");
  EXPECT_TRUE(HasLine(log.Texts(), "Error: Trying to process a disk with more than 16 partitions!"));
}

// A stick formatted without a partition table: one volume from sector 0, described as such.
TEST(DescribeDisk, ASuperFloppyIsOneVolumeFromSectorZero) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(32 * kMiB, 512, true, "usb");
  auto r = qx::test::RunProgram("/usr/sbin/mkfs.fat", {"-F", "16", "-n", "FLOPPY", ImagePath(n)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string error;
  ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), n, &error)) << error;
  auto volumes = Disks().Find(n)->volumes;
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].offset, 0u);
  EXPECT_EQ(volumes[0].length, 32 * kMiB);
  qx::test::DebugLines log;
  DriveFormatParams p{};
  EXPECT_TRUE(DescribeDisk(0x80 + n, &p));
  EXPECT_TRUE(HasLine(log.Texts(), "Partition type: SFD (Super Floppy Disk) or unpartitioned"));
  EXPECT_TRUE(HasLine(log.Texts(), "Partition 0:"));
  const char* label = "";
  char letters[27];
  EXPECT_TRUE(GetDriveLabel(0x80 + n, letters, &label));
  EXPECT_STREQ(label, "FLOPPY");
}

}  // namespace
