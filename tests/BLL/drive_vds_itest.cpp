// Deleting partitions through the disk service, its faults and its guard of the system disk,
// checked with sfdisk and sgdisk.
#include "drive/vds.h"

#include <gtest/gtest.h>

#include <fstream>

#include "debug_lines.h"
#include "disk_support.h"
#include "md5sum.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "run_tool.h"
#include "sizes.h"
#include "test_paths.h"

using namespace disktest;
using qx::machine::Json;

namespace {

using qx::test::kMiB;

std::string FirstMiBMd5(uint32_t n) {
  std::ifstream in(ImagePath(n), std::ios::binary);
  std::string bytes(kMiB, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return qx::test::Md5sumOf(bytes);
}

// A stick with three partitions (1, 9 and 17 MiB in, 8 MiB each), E: on the first.
uint32_t ThreePartitions() {
  const uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  auto r = qx::test::RunProgram("/usr/sbin/sfdisk", {"-q", ImagePath(n)}, {},
                                "label: dos\nstart=2048, size=16384, type=c\nstart=18432, size=16384, type=c\n"
                                "start=34816, size=16384, type=7\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string error;
  EXPECT_TRUE(qx::disks::Rescan(qx::machine::Root(), n, &error)) << error;
  EXPECT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, 'E', &error)) << error;
  return n;
}

// The start sectors sfdisk lists.
std::vector<std::string> Starts(uint32_t n) {
  auto r = qx::test::RunProgram("/usr/sbin/sfdisk", {"-d", ImagePath(n)});
  std::vector<std::string> out;
  for (size_t at = r.out.find("start="); at != std::string::npos; at = r.out.find("start=", at + 1)) {
    size_t end = r.out.find(',', at);
    std::string v = r.out.substr(at + 6, end - at - 6);
    v.erase(0, v.find_first_not_of(' '));
    out.push_back(v);
  }
  return out;
}

// vdsutil.dll in the machine's System32, as a machine made by qxmachine has it.
void InstallModules() {
  std::string error;
  ASSERT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
      << error;
}

// The log, for a failure's message.
std::string All(qx::test::DebugLines& log) {
  std::string out;
  for (const auto& t : log.Texts()) out += t;
  return out;
}

}  // namespace

TEST(VdsDeletePartitions, DeletesAllOrOneAndForgetsTheLetters) {
  struct Case {
    const char* what;
    uint64_t offset;
    std::vector<std::string> left;
    const char* heading;
  } cases[] = {
      {"all", 0, {}, "Deleting partitions:"},
      {"the middle one", 9 * kMiB, {"2048", "34816"}, "Deleting partition:"},
      {"an offset where none starts", 5 * kMiB, {"2048", "18432", "34816"}, "Deleting partition:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    InstallModules();
    const uint32_t n = ThreePartitions();
    qx::test::DebugLines log;
    EXPECT_TRUE(VdsDeletePartitions(0x80 + n, c.offset));
    EXPECT_EQ(Starts(n), c.left);
    EXPECT_TRUE(log.Has(c.heading));
    if (c.offset == 0) {
      EXPECT_TRUE(log.Has("● Partition 1 (offset: 1048576, size: 8.00MB)"));
      EXPECT_EQ(Disks().mounts.count('E'), 0u) << "the letter went with its volume";
      EXPECT_EQ(GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    }
  }
}

TEST(VdsDeletePartitions, NoPartitionsIsDoneAndABadIndexFailsAtOnce) {
  qx::test::TempMachine machine;
  InstallModules();
  const uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  qx::test::DebugLines log;
  EXPECT_TRUE(VdsDeletePartitions(0x80 + n, 0));
  EXPECT_TRUE(log.Has("No partition to delete on disk"));
  log.Clear();
  EXPECT_FALSE(VdsDeletePartitions(0xC1, 0));
  EXPECT_TRUE(log.Texts().empty());
}

TEST(VdsDeletePartitions, TheSystemDiskIsRefusedAndLeftAsItWas) {
  qx::test::TempMachine machine;
  InstallModules();
  auto before = qx::test::RunProgram("/usr/sbin/sgdisk", {"-p", ImagePath(0)});
  const std::string md5 = FirstMiBMd5(0);
  qx::test::DebugLines log;
  EXPECT_FALSE(VdsDeletePartitions(0x80, 0));
  EXPECT_TRUE(
      log.Has("Could not delete partition: [0x8004240A] The operation is not permitted on the specified "
              "disk, partition, or volume."))
      << All(log);
  EXPECT_EQ(qx::test::RunProgram("/usr/sbin/sgdisk", {"-p", ImagePath(0)}).out, before.out);
  EXPECT_EQ(FirstMiBMd5(0), md5);
}

TEST(VdsDeletePartitions, FaultsOfTheService) {
  {
    SCOPED_TRACE("a lost disk comes back after the rescan");
    qx::test::TempMachine machine;
    InstallModules();
    const uint32_t n = ThreePartitions();
    machine.Set("faults", Json::array({{{"vds", "lost"}, {"disk", n}}}));
    qx::test::DebugLines log;
    EXPECT_TRUE(VdsDeletePartitions(0x80 + n, 0));
    EXPECT_TRUE(log.Has("Looks like Windows has \"lost\" our disk - Forcing a VDS rescan..."));
    EXPECT_TRUE(Starts(n).empty());
  }
  {
    SCOPED_TRACE("a middle deletion fails");
    qx::test::TempMachine machine;
    InstallModules();
    const uint32_t n = ThreePartitions();
    machine.Set("faults",
                Json::array({{{"vds", "delete_error"}, {"disk", n}, {"offset", 9 * kMiB}, {"error", 0x80042405}}}));
    qx::test::DebugLines log;
    EXPECT_FALSE(VdsDeletePartitions(0x80 + n, 0)) << "the last deletion succeeded, an earlier one did not";
    EXPECT_EQ(Starts(n), std::vector<std::string>{"18432"});
    EXPECT_TRUE(log.Has("Could not delete partition: [0x80042405] The object was not found."));
  }
  {
    SCOPED_TRACE("the service cannot be made");
    qx::test::TempMachine machine;
    InstallModules();
    const uint32_t n = ThreePartitions();
    machine.Set("faults", Json::array({{{"vds", "unavailable"}}}));
    qx::test::DebugLines log;
    EXPECT_FALSE(VdsDeletePartitions(0x80 + n, 0));
    EXPECT_TRUE(log.Has("Could not create VDS Loader Instance: [0x80040154]"));
    EXPECT_EQ(Starts(n).size(), 3u);
    EXPECT_FALSE(VdsRefreshDisks(kVdsRefresh, 0));
  }
  {
    SCOPED_TRACE("without the message module the system's table answers");
    qx::test::TempMachine machine;
    InstallModules();
    machine.Set("modules", Json::array({{{"name", "vdsutil.dll"}, {"missing", true}}}));
    qx::test::DebugLines log;
    EXPECT_FALSE(VdsDeletePartitions(0x80, 0));
    EXPECT_TRUE(
        log.Has("Could not delete partition: [0x8004240A] (NB: This system was unable to provide an English "
                "error message)"));
  }
}
