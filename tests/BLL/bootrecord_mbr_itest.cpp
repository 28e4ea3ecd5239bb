// MBR writers and matchers against other tools' view of a disk: sfdisk's table and disk id, and
// the records that install-mbr and syslinux write.
#include "bootrecord/mbr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "disk_support.h"
#include "qx/testing.h"
#include "run_tool.h"

using namespace disktest;
using qx::test::RunProgram;

namespace {

std::string HostOutput(const std::string& path, const std::vector<std::string>& args, const std::string& input = "") {
  auto r = RunProgram(path, args, {}, input);
  EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
  return r.out;
}

std::string Sector(uint32_t n) {
  std::string bytes(512, '\0');
  std::ifstream(ImagePath(n), std::ios::binary).read(bytes.data(), 512);
  return bytes;
}

// A disk partitioned by sfdisk: its empty MBR is the zeroed kind with a disk id.
uint32_t SfdiskDisk() {
  uint32_t n = AddDisk(64 << 20);
  HostOutput("/usr/sbin/sfdisk", {"-q", ImagePath(n)}, "label-id: 0x1234abcd\nstart=2048,size=40960,type=c,bootable\n");
  return n;
}

std::string Kind(const SectorFile* file) {
  if (!HasBootMarker(file)) return "-";
  for (size_t i = 0; i < MbrKindCount; ++i)
    if (MbrKindTable[i].Matches(file)) return MbrKindTable[i].Name;
  return "unknown";
}

TEST(MbrForeignRecords, SfdiskKeepsItsTableUnderEveryWriter) {
  qx::test::TempMachine machine;
  uint32_t n = SfdiskDisk();
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  EXPECT_EQ(Kind(&file), "Zeroed");
  EXPECT_EQ(IsZeroMbrWhole(&file), 0);  // the disk id
  const std::string before = HostOutput("/usr/sbin/sfdisk", {"-d", ImagePath(n)});
  for (size_t w = 0; w < MbrWriterCount; ++w) {
    if (std::string(MbrWriters[w].Name) == "WriteZeroMbr") continue;  // it clears the disk id
    SCOPED_TRACE(MbrWriters[w].Name);
    ASSERT_EQ(MbrWriters[w].Run(&file), 1);
    EXPECT_EQ(HostOutput("/usr/sbin/sfdisk", {"-d", ImagePath(n)}), before);
  }
  CloseHandle(h);
}

TEST(MbrForeignRecords, TheDiskSignatureIsSfdisksDiskId) {
  qx::test::TempMachine machine;
  uint32_t n = SfdiskDisk();
  std::string before = Sector(n);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  EXPECT_EQ(ReadDiskSignature(&file), 0x1234abcdu);
  ASSERT_EQ(WriteDiskSignature(&file, 0xC0FFEE42), 1);
  CloseHandle(h);
  EXPECT_EQ(HostOutput("/usr/sbin/sfdisk", {"--disk-id", ImagePath(n)}), "0xc0ffee42\n");
  std::string after = Sector(n);
  EXPECT_EQ(after.substr(0, 440), before.substr(0, 440));
  EXPECT_EQ(after.substr(444), before.substr(444));
}

TEST(MbrForeignRecords, OtherToolsBootCodeNamesNoKind) {
  qx::test::TempMachine machine;
  const struct {
    const char* what;
    std::vector<std::string> command;  // run on the image; empty: copy the file at `file`
    const char* file;
  } cases[] = {
      {"install-mbr", {"/sbin/install-mbr", "--force"}, nullptr},
      {"syslinux mbr.bin", {}, "/usr/lib/syslinux/mbr/mbr.bin"},
      {"syslinux gptmbr.bin", {}, "/usr/lib/syslinux/mbr/gptmbr.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t n = SfdiskDisk();
    if (c.file) {
      std::string code(440, '\0');
      std::ifstream(c.file, std::ios::binary).read(code.data(), 440);
      std::fstream(ImagePath(n), std::ios::in | std::ios::out | std::ios::binary).write(code.data(), 440);
    } else {
      auto args = c.command;
      std::string program = args.front();
      args.erase(args.begin());
      args.push_back(ImagePath(n));
      HostOutput(program, args);
    }
    HANDLE h = Open(DrivePath(n));
    SetBootSectorSize(512);
    SectorFile file{h, 0};
    EXPECT_EQ(HasBootMarker(&file), 1);
    EXPECT_EQ(Kind(&file), "unknown");
    for (size_t m = 0; m < MbrMatcherCount; ++m) EXPECT_EQ(MbrMatchers[m].Run(&file), 0) << MbrMatchers[m].Name;
    CloseHandle(h);
  }
}

}  // namespace
