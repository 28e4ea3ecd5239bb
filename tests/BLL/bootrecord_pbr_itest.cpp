// Partition boot records on volumes that Debian's mkfs.fat and mkntfs made inside a disk image,
// written and read through qxdev on the partitions' volumes, then checked by fsck.fat, minfo,
// ntfsinfo and ntfsls on a copy of the volume (nothing is mounted).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "boot_support.h"
#include "disk_support.h"
#include "md5sum.h"
#include "qx/testing.h"
#include "run_tool.h"

using namespace boottest;
using namespace disktest;
using qx::test::RunProgram;
using qx::test::ToolResult;

namespace {

constexpr uint64_t kSector = 512;

// `pbr-write`, expected to print "WRITER: result".
void PbrWrite(uint32_t n, int partition, const std::string& writer, int result,
              const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"bootrec", "pbr-write", std::to_string(n), std::to_string(partition), writer};
  args.insert(args.end(), more.begin(), more.end());
  auto r = Qxdev(args);
  EXPECT_EQ(r.out, writer + ": " + std::to_string(result) + "\n") << r.err;
  EXPECT_EQ(r.exitCode, result == 1 ? 0 : 1);
}

std::string PbrInfo(uint32_t n, int partition, bool backup = false) {
  std::vector<std::string> args = {"bootrec", "pbr-info", std::to_string(n), std::to_string(partition)};
  if (backup) args.push_back("--backup");
  auto r = Qxdev(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// The volume's bytes copied out of the image into a file of their own, only the blocks that
// hold data written (the rest stays a hole).
std::string CopySectorsOut(uint32_t n, uint64_t start, uint64_t sectors, const std::string& name) {
  std::ifstream in(ImagePath(n), std::ios::binary);
  std::string path = qx::machine::Root() + "/" + name;
  std::fstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
  std::string block(1 << 16, '\0');
  const std::string zero(block.size(), '\0');
  in.seekg(static_cast<std::streamoff>(start * kSector));
  for (uint64_t done = 0; done < sectors * kSector; done += block.size()) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (block == zero) continue;
    out.seekp(static_cast<std::streamoff>(done));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  out.close();
  std::filesystem::resize_file(path, sectors * kSector);
  return path;
}

std::string Without(const std::string& report, const std::vector<std::string>& words) {
  std::istringstream in(report);
  std::string line, kept;
  while (std::getline(in, line)) {
    bool drop = false;
    for (const auto& w : words) drop = drop || line.find(w) != std::string::npos;
    if (!drop) kept += line + "\n";
  }
  return kept;
}

// FAT16 at 2048, FAT32 at 133120, NTFS at 264192 and FAT12 at 395264, 64 MiB each but FAT12's 8.
constexpr uint64_t kFat16At = 2048, kFat32At = 133120, kNtfsAt = 264192, kFat12At = 395264, kSize = 131072;

uint32_t FourVolumes() {
  uint32_t n = AddDisk(256 << 20);
  Host("/usr/sbin/sfdisk", {"-q", ImagePath(n)},
       "start=2048,size=131072,type=6\nstart=133120,size=131072,type=c\n"
       "start=264192,size=131072,type=7\nstart=395264,size=16384,type=1\n");
  Host("/usr/sbin/mkfs.fat", {"-F", "16", "--offset", "2048", ImagePath(n), "65536"});
  Host("/usr/sbin/mkfs.fat", {"-F", "32", "--offset", "133120", ImagePath(n), "65536"});
  Host("/usr/sbin/mkfs.fat", {"-F", "12", "-n", "KEEP", "--offset", "395264", ImagePath(n), "8192"});
  std::string ntfs = qx::machine::Root() + "/ntfs.img";
  std::ofstream(ntfs).close();
  std::filesystem::resize_file(ntfs, kSize * kSector);
  Host("/usr/sbin/mkntfs", {"-F", "-Q", "-q", "-s", "512", "-p", std::to_string(kNtfsAt), "-L", "DATA", ntfs});
  Host("/usr/bin/dd", {"if=" + ntfs, "of=" + ImagePath(n), "bs=1M", "seek=" + std::to_string(kNtfsAt * kSector >> 20),
                       "conv=notrunc,sparse", "status=none"});
  Rescan(n);
  return n;
}

TEST(PbrVolumes, DebianRecordsPassOnlyTheirVolumeTests) {
  qx::test::TempMachine machine;
  uint32_t n = FourVolumes();
  EXPECT_EQ(PbrInfo(n, 1), "matches: IsFat16Volume\n");
  EXPECT_EQ(PbrInfo(n, 2), "matches: IsFat32Volume\n");
  EXPECT_EQ(PbrInfo(n, 2, true), "matches: IsFat32Volume\n");
  EXPECT_EQ(PbrInfo(n, 3), "matches: IsNtfsVolume IsNtfsBootRecord\n");
  EXPECT_EQ(PbrInfo(n, 4), "matches: IsFat12Volume\n");
}

TEST(PbrVolumes, TheStandardRecordsLeaveCleanFileSystems) {
  qx::test::TempMachine machine;
  uint32_t n = FourVolumes();
  PbrWrite(n, 1, "WriteFat16Pbr", 1);
  PbrWrite(n, 1, "WriteFat16DriveId", 1);
  for (bool backup : {false, true}) {
    std::vector<std::string> more;
    if (backup) more.push_back("--backup");
    PbrWrite(n, 2, "WriteFat32Pbr", 1, more);
    PbrWrite(n, 2, "WriteFat32DriveId", 1, more);
  }
  EXPECT_EQ(PbrInfo(n, 1), "matches: IsFat16Volume IsFat16BootRecord IsFat16Pbr\n");
  // A FAT32 record carries the marker at 510 and "MSWIN4.1" too: all the FAT16 boot record test reads.
  EXPECT_EQ(PbrInfo(n, 2), "matches: IsFat32Volume IsFat16BootRecord IsFat32BootRecord IsFat32Pbr\n");
  EXPECT_EQ(PbrInfo(n, 2, true), "matches: IsFat32Volume IsFat16BootRecord IsFat32BootRecord IsFat32Pbr\n");
  for (auto [at, name] : {std::pair{kFat16At, "fat16.img"}, std::pair{kFat32At, "fat32.img"}}) {
    auto fsck = RunProgram("/usr/sbin/fsck.fat", {"-n", CopySectorsOut(n, at, kSize, name)});
    EXPECT_EQ(fsck.exitCode, 0) << name << ": " << fsck.out << fsck.err;
  }

  // The fields minfo reports change, and nothing else it reports (the geometry it derives and
  // its mformat line follow the heads and hidden sectors).
  const std::string volume = ImagePath(n) + "@@" + std::to_string(kFat32At * kSector);
  std::string before = Host("/usr/bin/minfo", {"-i", volume}).out;
  PbrWrite(n, 2, "WritePartitionHiddenSectors", 1, {"2048"});
  PbrWrite(n, 2, "WritePartitionHeads", 1, {"255"});
  std::string after = Host("/usr/bin/minfo", {"-i", volume}).out;
  EXPECT_NE(after.find("hidden sectors: 2048\n"), std::string::npos) << after;
  EXPECT_NE(after.find("heads: 255\n"), std::string::npos) << after;
  const std::vector<std::string> derived = {"heads", "hidden", "cylinders", "mformat"};
  EXPECT_EQ(Without(after, derived), Without(before, derived));
  PbrWrite(n, 2, "WritePartitionHiddenSectors", 0, {"0"});

  // The keep-label flag leaves the labelled FAT12 volume's label where its root directory agrees.
  PbrWrite(n, 4, "WriteFat12Pbr", 1, {"--keep-label"});
  EXPECT_EQ(PbrInfo(n, 4), "matches: IsFat12Volume IsFat16BootRecord IsFat12Pbr\n");
  auto fat12 = Host("/usr/bin/minfo", {"-i", ImagePath(n) + "@@" + std::to_string(kFat12At * kSector)});
  EXPECT_NE(fat12.out.find("disk label=\"KEEP       \""), std::string::npos) << fat12.out;
  auto fsck = RunProgram("/usr/sbin/fsck.fat", {"-n", CopySectorsOut(n, kFat12At, 16384, "fat12.img")});
  EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;

  PbrWrite(n, 3, "WriteNtfsPbr", 1);
  EXPECT_EQ(PbrInfo(n, 3), "matches: IsNtfsVolume IsNtfsBootRecord IsNtfsPbr\n");
  std::string ntfs = CopySectorsOut(n, kNtfsAt, kSize, "ntfs-out.img");
  auto info = Host("/usr/bin/ntfsinfo", {"-m", ntfs});
  EXPECT_NE(info.out.find("Volume Name: DATA"), std::string::npos) << info.out;
  auto ls = Host("/usr/bin/ntfsls", {"-s", "-a", ntfs});
  EXPECT_NE(ls.out.find("$Volume"), std::string::npos) << ls.out;
}

// mkfs.fat -R 8: the kinds that reach past the eighth sector write nothing; the Standard kind
// fits from the record but not from its backup at sector 6.
TEST(PbrVolumes, Fat32WritersRefuseTooFewReservedSectors) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 << 20);
  Host("/usr/sbin/sfdisk", {"-q", ImagePath(n)}, "start=2048,size=65536,type=c\n");
  Host("/usr/sbin/mkfs.fat", {"-F", "32", "-R", "8", "--offset", "2048", ImagePath(n), "32768"});
  Rescan(n);
  const std::string md5 = qx::test::Md5sum(ImagePath(n));
  for (const char* writer : {"WriteFat32BootmgrPbr", "WriteFat32NtldrPbr", "WriteFat32ReactOsPbr"}) {
    SCOPED_TRACE(writer);
    PbrWrite(n, 1, writer, 0);
  }
  PbrWrite(n, 1, "WriteFat32Pbr", 0, {"--backup"});
  EXPECT_EQ(qx::test::Md5sum(ImagePath(n)), md5);
  PbrWrite(n, 1, "WriteFat32Pbr", 1);
  EXPECT_EQ(PbrInfo(n, 1), "matches: IsFat32Volume IsFat16BootRecord IsFat32BootRecord IsFat32Pbr\n");
  EXPECT_EQ(PbrInfo(n, 1, true), "matches: IsFat32Volume\n");

  std::fstream(ImagePath(n), std::ios::in | std::ios::out | std::ios::binary).seekp(2048 * kSector + 48).put('\x02');
  PbrWrite(n, 1, "WriteFat32FreeDosPbr", 0);
  PbrWrite(n, 1, "WriteFat32KolibriOsPbr", 1);
}

TEST(PbrVolumes, QxdevRefusesUnknownWritersAndValues) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(8 << 20);
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"pbr-write", std::to_string(n), "1", "WriteFat33Pbr"}},
      {{"pbr-write", std::to_string(n), "1", "WritePartitionHeads", "65536"}},
      {{"pbr-write", std::to_string(n), "1", "WritePartitionHeads"}},
      {{"pbr-write", std::to_string(n), "1", "WriteNtfsPbr", "7"}},
      {{"pbr-info", std::to_string(n), "0"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"bootrec"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Qxdev(args);
    EXPECT_EQ(r.exitCode, 2) << c.args[3 % c.args.size()] << r.out << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
