// The probes on boot sectors that Debian's mkfs tools wrote, and on crafted ones.
#include "drive/identify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "debug_lines.h"
#include "disk_support.h"
#include "drive/access.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "sizes.h"

using namespace disktest;
using qx::test::RunProgram;

namespace {

using qx::test::kMiB;
constexpr uint64_t kHead = 64 * 1024;  // what the probes look at: boot sector, superblock, UDF descriptor

// The first 64 KiB of a file system that a Debian tool makes in a file of its own.
std::string Made(const std::string& tool, std::vector<std::string> args, uint64_t size) {
  std::string file = qx::machine::Root() + "/fs.img";
  std::filesystem::remove(file);
  std::ofstream(file).close();
  std::filesystem::resize_file(file, size);
  args.push_back(file);
  auto r = RunProgram(tool, args);
  EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.err;
  std::string head(kHead, '\0');
  std::ifstream(file, std::ios::binary).read(head.data(), kHead);
  return head;
}

std::string Crafted(const std::vector<std::pair<size_t, std::string>>& pieces) {
  std::string head(kHead, '\0');
  for (const auto& [at, bytes] : pieces) head.replace(at, bytes.size(), bytes);
  return head;
}

std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// An ext superblock (at 1024) with its magic and the three feature words.
std::string Ext(uint32_t compat, uint32_t incompat, uint32_t roCompat) {
  return Crafted({{1024 + 56, "\x53\xEF"}, {1024 + 92, Le32(compat) + Le32(incompat) + Le32(roCompat)}});
}

TEST(DetectFileSystem, OnBothSectorSizes) {
  qx::test::TempMachine machine;
  const uint64_t fsSize = 40 * kMiB;
  const struct {
    const char* what;
    std::string head;
    const char* name;
  } cases[] = {
      {"mkfs.fat -F 12", Made("/usr/sbin/mkfs.fat", {"-F", "12"}, 8 * kMiB), "FAT12"},
      {"mkfs.fat -F 16", Made("/usr/sbin/mkfs.fat", {"-F", "16"}, fsSize), "FAT16"},
      {"mkfs.fat -F 32", Made("/usr/sbin/mkfs.fat", {"-F", "32"}, fsSize), "FAT32"},
      {"mke2fs -t ext2", Made("/usr/sbin/mke2fs", {"-q", "-F", "-t", "ext2"}, fsSize), "ext2"},
      {"mke2fs -t ext3", Made("/usr/sbin/mke2fs", {"-q", "-F", "-t", "ext3"}, fsSize), "ext3"},
      {"mke2fs -t ext4", Made("/usr/sbin/mke2fs", {"-q", "-F", "-t", "ext4"}, fsSize), "ext4"},
      {"mkntfs", Made("/usr/sbin/mkntfs", {"-F", "-Q", "-q"}, fsSize), "NTFS"},
      {"BitLocker over FAT32", Crafted({{3, "-FVE-FS-"}, {82, "FAT32   "}}), "BitLocker"},
      {"ReFS", Crafted({{3, std::string("ReFS\0\0\0\0", 8)}}), "ReFS"},
      {"exFAT", Crafted({{3, "EXFAT   "}}), "exFAT"},
      {"ISO9660", Crafted({{1, "CD001"}}), "ISO9660"},
      {"APFS", Crafted({{32, "NXSB"}}), "APFS"},
      {"HFS+", Crafted({{1024, "H+"}}), "HFS/HFS+"},
      {"HFSX", Crafted({{1024, "HX"}}), "HFS/HFS+"},
      {"UDF", Crafted({{32768 + 1, "BEA01"}}), "UDF"},
      {"FAT at 54 first", Crafted({{54, "FAT     "}, {82, "FAT32   "}}), "FAT"},
      {"ext without masked bits", Ext(0, 0, 0), "ext"},
      {"ext4 by the 0x40 incompat bit", Ext(0, 0x40, 0), "ext4"},
      {"ext3 by the journal", Ext(0x4, 0, 0), "ext3"},
      {"ext2 by sparse super", Ext(0, 0, 0x1), "ext2"},
      {"ext3 by huge files (its row's second mask)", Ext(0, 0, 0x8), "ext3"},
      {"ext4 by a read-only feature of the third mask", Ext(0, 0, 0x80), "ext4"},
      {"nothing", Crafted({}), "(Unrecognized)"},
  };
  for (uint32_t sectorSize : {512u, 4096u}) {
    uint32_t n = AddDisk(64 * kMiB, sectorSize, true, "usb");
    HandleGuard h(CreateFileW(DrivePath(n).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h.valid());
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(sectorSize));
      PutAt(n, kMiB, c.head);
      EXPECT_STREQ(DetectFileSystem(h.get(), kMiB), c.name);
    }
    EXPECT_STREQ(DetectFileSystem(h.get(), 64 * kMiB), "(Unrecognized)");  // past the end
  }
}

TEST(ReportMbrType, MarkerZeroedAndUnknown) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(8 * kMiB, 512, true, "usb");
  HandleGuard h(CreateFileW(DrivePath(n).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  DriveFormatParams p{};
  p.SectorSize = 512;
  const struct {
    const char* what;
    std::string sector;
    bool ok;
    const char* line;
  } cases[] = {
      {"no marker", std::string(512, '\0'), false, "Stick does not have a Boot Marker\r\n"},
      {"zeroed", Crafted({{440, "SIGN"}, {510, "\x55\xAA"}}).substr(0, 512), true,
       "Stick has a Zeroed Master Boot Record\r\n"},
      {"unknown code", Crafted({{0, "\xEB\x63\x90"}, {510, "\x55\xAA"}}).substr(0, 512), true,
       "Stick has an unknown Master Boot Record\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutAt(n, 0, c.sector);
    qx::test::DebugLines log;
    EXPECT_EQ(ReportMbrType(h.get(), &p, "Stick"), c.ok);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.line});
  }
}

}  // namespace
