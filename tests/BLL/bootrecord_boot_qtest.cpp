// Sticks given our boot records through qxdev, booted in qemu (SeaBIOS): what the screen shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boot_support.h"
#include "disk_support.h"
#include "manual_clock.h"
#include "qx/testing.h"
#include "test_paths.h"
#include "run_tool.h"

using namespace boottest;
using namespace disktest;
using qx::test::RunProgram;
using qx::test::RunTool;
using qx::test::ToolResult;

namespace {

ToolResult Screen(uint32_t n, const std::string& wait) {
  return RunTool("qemu-screen", {ImagePath(n), "--wait", wait, "--timeout", "20"});
}

// A removable stick: FAT16 from mkfs.fat on partition 1, an empty partition 2 (active unless
// the first is asked to be).
uint32_t Stick(bool firstActive) {
  uint32_t n = AddDisk(64 << 20, 512, true, "usb");
  std::string table = firstActive ? "start=128,size=40000,type=e,bootable\nstart=40128,type=c\n"
                                  : "start=128,size=40000,type=ef\nstart=40128,type=c,bootable\n";
  Host("/usr/sbin/sfdisk", {"-q", ImagePath(n)}, table);
  Host("/usr/sbin/mkfs.fat", {"-F", "16", "--offset", "128", ImagePath(n), "20000"});
  return n;
}

std::string Partition1(uint32_t n) {
  std::string bytes(40000 * 512, '\0');
  std::ifstream f(ImagePath(n), std::ios::binary);
  f.seekg(128 * 512);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string path = qx::machine::Root() + "/part1.img";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(BootStick, TheSecondStageStartsTheFirstBootablePartition) {
  qx::test::TempMachine machine;
  uint32_t n = Stick(false);
  auto usb = Qxdev({"bootrec", "usb", std::to_string(n)});
  ASSERT_EQ(usb.exitCode, 0) << usb.out << usb.err;
  EXPECT_EQ(usb.out, "WriteMbr: 1\nWriteSbr: 0\n");
  EXPECT_NE(usb.err.find("Using QXReNew MBR"), std::string::npos);
  auto screen = Screen(n, "This is not a bootable disk");
  EXPECT_EQ(screen.exitCode, 0) << screen.out;
  EXPECT_NE(screen.out.find("QXReNew second stage"), std::string::npos) << screen.out;
  EXPECT_NE(screen.out.find("Booting partition 1"), std::string::npos) << screen.out;
  auto fsck = RunProgram("/usr/sbin/fsck.fat", {"-n", Partition1(n)});
  EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;

  // Without the tail the MBR finds no second stage, and no floppy either.
  std::fstream(ImagePath(n), std::ios::in | std::ios::out | std::ios::binary).seekp(8191).put('X');
  screen = Screen(n, "Missing helper.");
  EXPECT_EQ(screen.exitCode, 0) << screen.out;
}

TEST(BootStick, AWindows7RecordStartsTheActivePartition) {
  qx::test::TempMachine machine;
  uint32_t n = Stick(true);
  auto write = Qxdev({"bootrec", "mbr-write", std::to_string(n), "WriteWin7Mbr"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(write.out, "WriteWin7Mbr: 1\n");
  auto screen = Screen(n, "This is not a bootable disk");
  EXPECT_EQ(screen.exitCode, 0) << screen.out;
}

TEST(BootStick, AGptDiskShowsTheProtectiveMessage) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 << 20, 512, true, "usb");
  Host("/usr/sbin/sgdisk", {"-o", "-n", "1:2048:+10M", "-t", "1:0700", ImagePath(n)});
  auto usb = Qxdev({"bootrec", "usb", std::to_string(n), "--mode", "1"});
  ASSERT_EQ(usb.exitCode, 0) << usb.out << usb.err;
  EXPECT_NE(usb.err.find("Using Rufus protective MBR"), std::string::npos);
  auto screen = Screen(n, "Please remove this media and press any key to reboot");
  EXPECT_EQ(screen.exitCode, 0) << screen.out;
  EXPECT_NE(screen.out.find("GPT partition table"), std::string::npos) << screen.out;
  auto verify = Host("/usr/sbin/sgdisk", {"-v", ImagePath(n)});
  EXPECT_NE(verify.out.find("No problems found"), std::string::npos) << verify.out;
}

// A stick the preparation dialog laid out: our records start the second stage.
TEST(BootStick, APreparedStickStartsTheSecondStage) {
  qx::test::TempMachine machine(qx::test::FastClock());
  uint32_t n = PreparedStick();
  ASSERT_FALSE(HasFailure());
  auto screen = Screen(n, "QXReNew second stage");
  EXPECT_EQ(screen.exitCode, 0) << screen.out;
}

ToolResult Pbr(uint32_t n, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"bootrec", "pbr-write", std::to_string(n), "1"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = Qxdev(all);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return r;
}

// A stick whose one active partition at 2048 holds the volume; our MBR and second stage start it.
uint32_t StickWithVolume(const std::string& type) {
  uint32_t n = AddDisk(64 << 20, 512, true, "usb");
  Host("/usr/sbin/sfdisk", {"-q", ImagePath(n)}, "start=2048,size=98304,type=" + type + ",bootable\n");
  return n;
}

// Each FAT code reads the sectors its kind owns (the hidden sectors added: mkfs.fat leaves them
// at 0 in a file) and shows its missing-loader texts.
TEST(BootStick, TheFatRecordsReadTheirSectorsAndFindNoLoader) {
  const struct {
    const char* type;
    const char* fat;
    const char* writer;
    const char* driveId;
    const char* wait;
    const char* also;
  } cases[] = {
      {"c", "32", "WriteFat32Pbr", "WriteFat32DriveId", "Invalid system disk",
       "Replace the disk, and then press any key"},
      {"c", "32", "WriteFat32BootmgrPbr", "WriteFat32DriveId", "BOOTMGR is missing", "Press any key to restart"},
      {"c", "32", "WriteFat32ReactOsPbr", "WriteFat32DriveId", "freeldr.sys not found", "Loading FreeLoader..."},
      {"e", "16", "WriteFat16Pbr", "WriteFat16DriveId", "Invalid system disk",
       "Replace the disk, and then press any key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    qx::test::TempMachine machine;
    uint32_t n = StickWithVolume(c.type);
    Host("/usr/sbin/mkfs.fat", {"-F", c.fat, "--offset", "2048", ImagePath(n), "49152"});
    Rescan(n);
    ASSERT_EQ(Qxdev({"bootrec", "usb", std::to_string(n)}).exitCode, 0);
    Pbr(n, {c.writer});
    Pbr(n, {c.driveId});
    Pbr(n, {"WritePartitionHiddenSectors", "2048"});
    auto screen = Screen(n, c.wait);
    EXPECT_EQ(screen.exitCode, 0) << screen.out;
    EXPECT_NE(screen.out.find(c.also), std::string::npos) << screen.out;
  }
}

TEST(BootStick, TheNtfsRecordReadsItsRestAndFindsNoLoader) {
  qx::test::TempMachine machine;
  uint32_t n = StickWithVolume("7");
  std::string ntfs = qx::machine::Root() + "/ntfs.img";
  std::ofstream(ntfs).close();
  std::filesystem::resize_file(ntfs, 98304ull * 512);
  Host("/usr/sbin/mkntfs", {"-F", "-Q", "-q", "-s", "512", "-p", "2048", ntfs});
  Host("/usr/bin/dd", {"if=" + ntfs, "of=" + ImagePath(n), "bs=1M", "seek=1", "conv=notrunc,sparse", "status=none"});
  Rescan(n);
  ASSERT_EQ(Qxdev({"bootrec", "usb", std::to_string(n)}).exitCode, 0);
  Pbr(n, {"WriteNtfsPbr"});
  auto screen = Screen(n, "Press Ctrl+Alt+Del to restart");
  EXPECT_EQ(screen.exitCode, 0) << screen.out;
  EXPECT_NE(screen.out.find("BOOTMGR is missing"), std::string::npos) << screen.out;
  EXPECT_EQ(screen.out.find("A disk read error occurred"), std::string::npos) << screen.out;
}

}  // namespace
