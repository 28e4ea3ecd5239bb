#include "drive/access.h"
#include "drive/lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "debug_lines.h"
#include "disk_support.h"
#include "manual_clock.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "sizes.h"
#include "untouched.h"

using namespace disktest;
using qx::test::ManualClock;
using qx::test::OnManualClock;

namespace {

using qx::test::kMiB;

// A stick with a FAT32 partition (and a second one) whose first volume has the letter.
uint32_t Stick(char letter, bool removable = true) {
  return PartitionedDisk(64 * kMiB, {{kMiB, 8 * kMiB, 0x0C}, {16 * kMiB, 8 * kMiB, 0x0C}}, letter, removable);
}

std::string VolumeName(uint32_t disk, size_t volume) {
  return "\\\\?\\Volume" + Disks().Find(disk)->volumes.at(volume).guid + "\\";
}

TEST(DriveIndex, RangeIsEightyToCZero) {
  qx::test::TempMachine machine;
  const struct {
    DWORD index;
    const char* name;
  } cases[] = {{0x7F, ""}, {0x80, "\\\\.\\PhysicalDrive0"}, {0xC0, "\\\\.\\PhysicalDrive64"}, {0xC1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(GetPhysicalDriveName(c.index), c.name);
    char letters[27] = "x";
    UINT type = 7;
    EXPECT_EQ(GetDriveLettersAndType(c.index, letters, &type), c.index == 0x80);
    if (c.index != 0x80) {
      EXPECT_EQ(OpenPhysicalDrive(c.index, false, false, true), INVALID_HANDLE_VALUE);
    }
  }
}

TEST(DriveLetters, PerDiskWithTheirType) {
  qx::test::TempMachine machine;
  uint32_t stick = Stick('E');
  uint32_t fixed = Stick('F', false);
  uint32_t bare = Stick(0);
  const struct {
    uint32_t disk;
    const char* letters;
    UINT type;
  } cases[] = {
      {0, "CD", DRIVE_FIXED},
      {stick, "E", DRIVE_REMOVABLE},
      {fixed, "F", DRIVE_FIXED},
      {bare, "", DRIVE_REMOVABLE},  // no letter: the type from the geometry's media
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk);
    char letters[27];
    std::memset(letters, 'x', sizeof letters);
    UINT type = 0;
    EXPECT_TRUE(GetDriveLettersAndType(0x80 + c.disk, letters, &type));
    EXPECT_STREQ(letters, c.letters);
    EXPECT_EQ(type, c.type);
    EXPECT_TRUE(GetDriveLetters(0x80 + c.disk, letters));
    EXPECT_STREQ(letters, c.letters);
  }
}

TEST(DriveLetters, FreeingTakesTheStickLettersAndNeverTheSystemDisks) {
  qx::test::TempMachine machine;
  uint32_t stick = Stick('E');
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), stick, 2, 'G', &error)) << error;
  EXPECT_EQ(GetUnusedDriveLetter(), 'F');
  qx::test::DebugLines log;
  EXPECT_EQ(FreeDriveLetter(0x80 + stick, true), 'G');
  EXPECT_EQ(log.Texts(), std::vector<std::string>{});
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3));
  EXPECT_EQ(GetUnusedDriveLetter(), 'E');

  // Without letters: the first free one.
  EXPECT_EQ(FreeDriveLetter(0x80 + stick, false), 'E');
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"No drive letter was assigned...\r\n"});
  log.Clear();

  EXPECT_EQ(FreeDriveLetter(0x80, false), 'C');
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"Failed to delete mountpoint C:\\: [0x00000005] Access is denied.\r\n",
                                      "Failed to delete mountpoint D:\\: [0x00000005] Access is denied.\r\n"}));
  HANDLE c = CreateFileA("\\\\.\\C:", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(c, INVALID_HANDLE_VALUE);
  CloseHandle(c);
  EXPECT_EQ(FreeDriveLetter(0x7F, false), 0);
}

TEST(MountVolumeAs, SameOtherGlobalRootAndSystemLetters) {
  qx::test::TempMachine machine;
  uint32_t stick = Stick('E');
  std::string first = VolumeName(stick, 0), second = VolumeName(stick, 1);
  qx::test::DebugLines log;

  EXPECT_TRUE(MountVolumeAs("E:\\", first.c_str()));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{first + " is already mounted as E:\r\n"});
  log.Clear();

  // Another volume at E: takes the letter over after the old mount point goes.
  EXPECT_TRUE(MountVolumeAs("E:\\", second.c_str()));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"E:\\ is mounted, but volume GUID doesn't match:\r\n  expected " +
                                                       second + ", got " + first + "\r\n",
                                                   "Retrying after dismount...\r\n"}));
  char mounted[52];
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointA("E:\\", mounted, sizeof mounted));
  EXPECT_EQ(std::string(mounted), second);
  log.Clear();

  std::string device = "\\\\?\\GLOBALROOT\\Device\\Harddisk" + std::to_string(stick) + "\\Partition1";
  EXPECT_TRUE(MountVolumeAs("H:\\", device.c_str()));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{device + " was successfully mounted as H:\r\n"});
  char target[128];
  ASSERT_NE(QueryDosDeviceA("H:", target, sizeof target), 0u);
  EXPECT_STREQ(target, device.c_str() + 14);
  log.Clear();

  EXPECT_FALSE(MountVolumeAs("C:\\", first.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(MountVolumeAs("?:\\", first.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(MountVolumeAs(nullptr, first.c_str()));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{});
}

TEST(OpenDeviceLocked, MalformedPathsFailSilently) {
  qx::test::TempMachine machine;
  qx::test::DebugLines log;
  for (const char* path : {static_cast<const char*>(nullptr), "", "\\\\.\\", "//./PhysicalDrive0",
                           "\\\\.XPhysicalDrive0", "C:\\Windows"}) {
    SCOPED_TRACE(path ? path : "null");
    EXPECT_EQ(OpenDeviceLocked(path, false, true, false), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(log.Texts(), std::vector<std::string>{});
}

TEST(OpenDeviceLocked, HeldDisksSwitchToSharingAfterFiftyTwoTries) {
  qx::test::TempMachine machine(ManualClock());
  uint32_t stick = Stick('E');
  HANDLE other = Open(DrivePath(stick));  // another program writes, sharing read and write
  qx::test::DebugLines log;
  HANDLE h = INVALID_HANDLE_VALUE;
  uint64_t took =
      OnManualClock(100, [&] { h = OpenDeviceLocked(GetPhysicalDriveName(0x80 + stick).c_str(), false, true, false); });
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_GE(took, 5200u);  // 52 failed tries, 100 ms after each
  std::string path = "\\\\.\\PhysicalDrive" + std::to_string(stick);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "Notice: Volume Device Path is \\Device\\Harddisk" + std::to_string(stick) + "\\DR" +
                                 std::to_string(stick) + "\r\n",
                             "Waiting for access on " + path + "...\r\n",
                             "Warning: Could not obtain exclusive rights. Retrying with write sharing enabled...\r\n",
                             "Opened " + path + " for shared write access\r\n"}));
  CloseHandle(h);

  // With the lock asked for, the other handle keeps it from being taken: 15 seconds, then nothing.
  log.Clear();
  took = OnManualClock(100, [&] { h = OpenDeviceLocked(path.c_str(), true, true, true); });
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_GE(took, 15000u);
  auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "I/O boundary checks disabled\r\n");
  EXPECT_EQ(lines[2].rfind("Could not lock access to " + path + ": [0x", 0), 0u) << lines[2];
  CloseHandle(other);

  // Alone on the disk: exclusive, locked at once.
  log.Clear();
  h = OpenDeviceLocked(path.c_str(), true, true, false);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Opened " + path + " for exclusive write access\r\n",
                                                   "I/O boundary checks disabled\r\n"}));
  CloseHandle(h);
}

TEST(OpenDeviceLocked, BusyOpensAreWaitedOut) {
  qx::test::TempMachine machine(ManualClock());
  uint32_t stick = Stick('E');
  qx::faults::Add({{"disk", stick}, {"open_busy", 3}});
  qx::test::DebugLines log;
  HANDLE h = INVALID_HANDLE_VALUE;
  uint64_t took = OnManualClock(100, [&] { h = OpenDeviceLocked("\\\\.\\E:", false, false, false); });
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_GE(took, 300u);
  auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Notice: Volume Device Path is \\Device\\HarddiskVolume", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Waiting for access on \\\\.\\E:...\r\n");
  CloseHandle(h);
}

TEST(GetDiskNumber, SpannedVolumesAreIgnored) {
  qx::test::TempMachine machine;
  uint32_t stick = Stick('E');
  auto open = [] {
    return CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  };
  HandleGuard h(open());
  ASSERT_TRUE(h.valid());
  qx::test::DebugLines log;
  EXPECT_EQ(GetDiskNumber(h.get(), "E:"), static_cast<int>(stick));
  qx::faults::Add({{"volume", Disks().mounts.at('E')}, {"extents", 2}});
  h.reset(open());  // the rules hold from the open on
  EXPECT_EQ(GetDiskNumber(h.get(), "E:"), -1);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Ignoring drive 'E:' as it spans multiple disks (RAID?)\r\n"});
}

TEST(HandleGuard, ClosesOnlyRealHandles) {
  qx::test::TempMachine machine;
  HANDLE raw =
      CreateFileA("\\\\.\\PhysicalDrive0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  { HandleGuard g(raw); }
  SetLastError(qx::test::kUntouched);
  EXPECT_FALSE(CloseHandle(raw));  // already closed by the guard
  { HandleGuard none(nullptr), invalid; }
  HandleGuard kept(
      CreateFileA("\\\\.\\PhysicalDrive0", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  HANDLE released = kept.release();
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(CloseHandle(released));
}

// A disk without volumes is waited on for 15 clock seconds; a hung volume costs the search 3
// (lower bounds: the helper may step the clock past a waiter that is about to leave).
TEST(VolumeLookupOnTheClock, WaitsFifteenSecondsAndSkipsAHungVolumeAfterThree) {
  qx::test::TempMachine machine(ManualClock());
  uint32_t bare = AddDisk(16 * kMiB, 512, true, "usb");
  qx::test::DebugLines log;
  bool ready = true;
  uint64_t took = OnManualClock(100, [&] { ready = WaitLogicalDriveReady(0x80 + bare, 0); });
  EXPECT_FALSE(ready);
  EXPECT_GE(took, 15000u);
  EXPECT_EQ(log.Count("Timeout while waiting for logical drive"), 1u);

  uint32_t n = Stick(0);
  qx::faults::Add({{"disk", n}, {"hang_on_open", true}, {"times", 1}});
  log.Clear();
  std::string found;
  took = OnManualClock(100, [&] { found = FindDiskVolume(0x80 + n, 16 * kMiB, true); });
  qx::faults::Clear();
  EXPECT_EQ(found, VolumeName(n, 1));  // the first volume hung and was passed over
  EXPECT_GE(took, 3000u);
  EXPECT_EQ(log.Count("Could not open GUID volume '" + VolumeName(n, 0).substr(0, VolumeName(n, 0).size() - 1)), 1u);
}

// The letters of a floppy are not a disk's; a volume that hangs is passed over after 3 clock seconds.
TEST(DriveLetters, AFloppyIsPassedOverAndAHungVolumeAfterThreeClockSeconds) {
  qx::test::TempMachine machine(ManualClock());
  uint32_t stick = Stick('E');
  uint32_t floppy = Stick('F');
  ChangeDisk(floppy, [](qx::disks::Disk& d) { d.kind = "floppy"; });
  uint32_t hung = Stick('G');
  char letters[27] = "?";
  auto lettersOf = [&](uint32_t disk) {
    return OnManualClock(100, [&] { EXPECT_TRUE(GetDriveLetters(0x80 + disk, letters)); });
  };
  lettersOf(stick);
  EXPECT_STREQ(letters, "E");
  lettersOf(floppy);
  EXPECT_STREQ(letters, "");
  qx::faults::Add({{"disk", hung}, {"hang_on_open", true}, {"times", 1}});
  qx::test::DebugLines log;
  EXPECT_GE(lettersOf(hung), 3000u);
  qx::faults::Clear();
  EXPECT_STREQ(letters, "");
  EXPECT_EQ(log.Count("Warning: Time-out while trying to query drive G"), 1u);
  lettersOf(hung);
  EXPECT_STREQ(letters, "G");
}

}  // namespace
