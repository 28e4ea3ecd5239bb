// Partition tables written through the control codes, read by Debian's tools, and the tools'
// tables read back through the control codes.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

#include "disk_support.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "sizes.h"

using namespace disktest;
using qx::test::RunProgram;

namespace {

using qx::test::kMiB;

std::vector<PARTITION_INFORMATION_EX> ReadLayout(HANDLE h, DWORD* style) {
  std::vector<BYTE> out(48 + 144 * 64);
  DWORD got = 0;
  EXPECT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, out.data(), out.size(), &got)) << GetLastError();
  auto* l = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(out.data());
  *style = l->PartitionStyle;
  return {l->PartitionEntry, l->PartitionEntry + l->PartitionCount};
}

class DiskTables : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DiskTables, GptThroughTheControlCodesReadsRightInTheTools) {
  qx::test::TempMachine machine;
  const uint32_t ss = GetParam();
  uint32_t n = AddDisk(256 * kMiB, ss, true, "usb");
  HANDLE h = Open(DrivePath(n));
  CREATE_DISK cd{};
  cd.PartitionStyle = PARTITION_STYLE_GPT;
  ASSERT_TRUE(Control(h, IOCTL_DISK_CREATE_DISK, &cd, sizeof cd));
  auto layout = GptLayout(
      {{kMiB, 100 * kMiB, kEsp, u"EFI System Partition"}, {101 * kMiB, 150 * kMiB, kBasic, u"Main Data Partition"}});
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size())) << GetLastError();
  CloseHandle(h);
  const std::string image = ImagePath(n);
  const uint64_t s1 = kMiB / ss, s2 = 101 * kMiB / ss;
  if (ss == 512) {
    auto v = RunProgram("/usr/sbin/sgdisk", {"-v", image});
    EXPECT_NE(v.out.find("No problems found"), std::string::npos) << v.out << v.err;
    auto p = RunProgram("/usr/sbin/sgdisk", {"-p", image});
    EXPECT_TRUE(std::regex_search(
        p.out, std::regex("\\n +1 +" + std::to_string(s1) + " +" + std::to_string(s1 + 100 * kMiB / ss - 1) +
                          " .*EF00 +EFI System Partition")))
        << p.out;
    EXPECT_TRUE(std::regex_search(p.out, std::regex("\\n +2 +" + std::to_string(s2) + " .*0700 +Main Data Partition")))
        << p.out;
    auto d = RunProgram("/usr/sbin/sfdisk", {"-d", image});
    EXPECT_NE(d.out.find("label: gpt"), std::string::npos) << d.out << d.err;
    EXPECT_NE(d.out.find("start=        2048, size=      204800, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B"),
              std::string::npos)
        << d.out;
    EXPECT_EQ(d.err, "");
  }
  // fdisk reads any sector size it is told and checks both headers' CRCs.
  auto f = RunProgram("/usr/sbin/fdisk", {"-b", std::to_string(ss), "-l", image});
  EXPECT_EQ(f.exitCode, 0) << f.err;
  EXPECT_NE(f.out.find("Disklabel type: gpt"), std::string::npos) << f.out;
  EXPECT_EQ(f.err.find("corrupt"), std::string::npos) << f.err;
  EXPECT_TRUE(std::regex_search(f.out, std::regex(image + "1 +" + std::to_string(s1) + " "))) << f.out;
  EXPECT_TRUE(std::regex_search(f.out, std::regex(image + "2 +" + std::to_string(s2) + " .*Microsoft basic data")))
      << f.out;
}

TEST_P(DiskTables, MbrWithLogicalPartitionsThroughTheControlCodes) {
  qx::test::TempMachine machine;
  const uint32_t ss = GetParam();
  uint32_t n = AddDisk(256 * kMiB, ss, true, "usb");
  HANDLE h = Open(DrivePath(n));
  ASSERT_TRUE(CreateMbr(h, 0x1EE7F00D));
  auto layout = MbrLayout(0x1EE7F00D, {{kMiB, 32 * kMiB, 0x0C}, {64 * kMiB, 128 * kMiB, 0x0F}}, 12);
  auto* l = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(layout.data());
  l->PartitionEntry[0].Mbr.BootIndicator = TRUE;
  SetMbrEntry(layout, 4, 65 * kMiB, 16 * kMiB, 0x07);
  SetMbrEntry(layout, 5, 96 * kMiB, 32 * kMiB, 0x05);
  SetMbrEntry(layout, 8, 97 * kMiB, 16 * kMiB, 0x83);
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size())) << GetLastError();
  CloseHandle(h);
  const std::string image = ImagePath(n);
  auto f = RunProgram("/usr/sbin/fdisk", {"-b", std::to_string(ss), "-l", image});
  EXPECT_NE(f.out.find("Disklabel type: dos"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("Disk identifier: 0x1ee7f00d"), std::string::npos) << f.out;
  auto sectors = [&](uint64_t bytes) { return std::to_string(bytes / ss); };
  for (const auto& [part, start, type] :
       {std::tuple{"1 \\*", kMiB, "W95 FAT32 \\(LBA\\)"}, std::tuple{"2 ", 64 * kMiB, "W95 Ext'd \\(LBA\\)"},
        std::tuple{"5 ", 65 * kMiB, "HPFS/NTFS/exFAT"}, std::tuple{"6 ", 97 * kMiB, "Linux"}})
    EXPECT_TRUE(std::regex_search(f.out, std::regex(image + part + " +" + sectors(start) + " .*" + type))) << f.out;
  if (ss == 512) {
    auto d = RunProgram("/usr/sbin/sfdisk", {"-d", image});
    EXPECT_NE(d.out.find("label-id: 0x1ee7f00d"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find(image + "5 : start=      133120, size=       32768, type=7"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find(image + "6 : start=      198656, size=       32768, type=83"), std::string::npos) << d.out;
    EXPECT_EQ(d.err, "");
  }
}

TEST_P(DiskTables, CreateDiskRawLeavesNoTable) {
  qx::test::TempMachine machine;
  const uint32_t ss = GetParam();
  uint32_t n = AddDisk(64 * kMiB, ss);
  HANDLE h = Open(DrivePath(n));
  CREATE_DISK cd{};
  cd.PartitionStyle = PARTITION_STYLE_GPT;
  ASSERT_TRUE(Control(h, IOCTL_DISK_CREATE_DISK, &cd, sizeof cd));
  cd.PartitionStyle = PARTITION_STYLE_RAW;
  ASSERT_TRUE(Control(h, IOCTL_DISK_CREATE_DISK, &cd, sizeof cd));
  CloseHandle(h);
  auto f = RunProgram("/usr/sbin/fdisk", {"-b", std::to_string(ss), "-l", ImagePath(n)});
  EXPECT_EQ(f.out.find("Disklabel type"), std::string::npos) << f.out;
  if (ss == 512) {
    auto d = RunProgram("/usr/sbin/sfdisk", {"-d", ImagePath(n)});
    EXPECT_NE(d.exitCode, 0);
    EXPECT_NE(d.err.find("does not contain a recognized partition table"), std::string::npos) << d.err;
  }
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, DiskTables, ::testing::Values(512u, 4096u));

TEST(DiskTables, TablesOfTheToolsReadBack) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(256 * kMiB);
  const std::string image = ImagePath(n);
  auto made =
      RunProgram("/usr/sbin/sfdisk", {"-q", image}, {},
                 "label: dos\nlabel-id: 0x0badcafe\n" + image + "1 : start=2048, size=65536, type=c, bootable\n" +
                     image + "2 : start=133120, size=327680, type=f\n" + image + "5 : size=32768, type=7\n" + image +
                     "6 : size=65536, type=83\n");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  HANDLE h = Open(DrivePath(n), GENERIC_READ);
  ASSERT_TRUE(Control(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0));
  DWORD style;
  auto parts = ReadLayout(h, &style);
  EXPECT_EQ(style, static_cast<DWORD>(PARTITION_STYLE_MBR));
  ASSERT_EQ(parts.size(), 12u);
  EXPECT_TRUE(parts[0].Mbr.BootIndicator);
  EXPECT_EQ(parts[0].Mbr.PartitionType, 0x0C);
  EXPECT_EQ(parts[1].Mbr.PartitionType, 0x0F);
  EXPECT_EQ(parts[4].PartitionNumber, 2u);
  EXPECT_EQ(parts[4].Mbr.PartitionType, 0x07);
  EXPECT_EQ(parts[4].PartitionLength.QuadPart, 32768 * 512);
  EXPECT_EQ(parts[5].Mbr.PartitionType, 0x05);
  EXPECT_EQ(parts[8].PartitionNumber, 3u);
  EXPECT_EQ(parts[8].Mbr.PartitionType, 0x83);
  EXPECT_EQ(Disks().Find(n)->volumes.size(), 3u);
  CloseHandle(h);

  n = AddDisk(256 * kMiB);
  made =
      RunProgram("/usr/sbin/sgdisk", {"-o", "-n", "1:2048:+32M", "-t", "1:ef00", "-c", "1:EFI", "-n", "2:0:+64M", "-t",
                                      "2:0c01", "-n", "3:0:+16M", "-t", "3:0700", "-c", "3:Data", ImagePath(n)});
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  h = Open(DrivePath(n), GENERIC_READ);
  ASSERT_TRUE(Control(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0));
  parts = ReadLayout(h, &style);
  EXPECT_EQ(style, static_cast<DWORD>(PARTITION_STYLE_GPT));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].StartingOffset.QuadPart, 2048 * 512);
  EXPECT_EQ(memcmp(&parts[0].Gpt.PartitionType, &kEsp, 16), 0);
  EXPECT_EQ(std::u16string(parts[0].Gpt.Name), u"EFI");
  EXPECT_EQ(parts[2].PartitionNumber, 3u);
  EXPECT_EQ(std::u16string(parts[2].Gpt.Name), u"Data");
  EXPECT_EQ(memcmp(&parts[2].Gpt.PartitionType, &kBasic, 16), 0);
  // The MSR (0c01) is no volume.
  EXPECT_EQ(Disks().Find(n)->volumes.size(), 2u);
  CloseHandle(h);
}

TEST(DiskTables, TheSystemDiskOfAMachine) {
  for (const char* firmware : {"uefi", "bios"}) {
    qx::test::TempMachine machine(qx::machine::Json{{"firmware", firmware}});
    // TempMachine patches after init: the disk was made for UEFI; a fresh one for this firmware.
    std::string root = qx::machine::Root();
    std::filesystem::remove(root + "/disks/disks.json");
    std::string error;
    ASSERT_TRUE(qx::machine::Init(root, std::nullopt, std::nullopt, &error)) << error;
    auto d = RunProgram("/usr/sbin/sfdisk", {"-d", ImagePath(0)});
    if (std::string(firmware) == "uefi") {
      EXPECT_NE(d.out.find("start=        2048, size=      204800, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B"),
                std::string::npos)
          << d.out;
      EXPECT_NE(d.out.find("start=      206848, size=       32768, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE"),
                std::string::npos)
          << d.out;
      EXPECT_NE(d.out.find("start=      239616, size=   268435456, type=EBD0A0A2"), std::string::npos) << d.out;
      auto v = RunProgram("/usr/sbin/sgdisk", {"-v", ImagePath(0)});
      EXPECT_NE(v.out.find("No problems found"), std::string::npos) << v.out;
    } else {
      EXPECT_NE(d.out.find("start=        2048, size=      204800, type=7, bootable"), std::string::npos) << d.out;
      EXPECT_NE(d.out.find("start=      206848, size=   268435456, type=7\n"), std::string::npos) << d.out;
    }
    auto s = Disks();
    ASSERT_EQ(s.Find(0)->volumes.size(), 3u);
    EXPECT_EQ(s.Find(0)->volumes[0].folder, "volumes/" + s.Find(0)->volumes[0].guid);
    EXPECT_EQ(s.LetterOf(s.Find(0)->volumes[1].guid), 'C');
    EXPECT_EQ(s.Find(0)->volumes[2].folder, "drives/D");
  }
}

}  // namespace
