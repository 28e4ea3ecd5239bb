// The USB maker's drive list against virtual disks that must stay off it and against more sticks
// than the list holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "debug_lines.h"
#include "disk_support.h"
#include "drive/usb.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "sizes.h"

using namespace disktest;

namespace {

using qx::test::kMiB;

void LayGpt(uint32_t n, const std::vector<std::tuple<uint64_t, uint64_t, GUID, std::u16string>>& parts) {
  HANDLE h = Open(DrivePath(n));
  CREATE_DISK cd{};
  cd.PartitionStyle = PARTITION_STYLE_GPT;
  EXPECT_TRUE(Control(h, IOCTL_DISK_CREATE_DISK, &cd, sizeof cd));
  auto layout = GptLayout(parts);
  EXPECT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size())) << GetLastError();
  CloseHandle(h);
}

void RunHostProgram(const std::string& program, const std::vector<std::string>& args) {
  auto r = qx::test::RunProgram(program, args);
  EXPECT_EQ(r.exitCode, 0) << program << ": " << r.err;
}

bool Listed(const UsbDeviceList& list, uint32_t disk) {
  for (const UsbDeviceInfo& d : list)
    if (d.DriveIndex == static_cast<int32_t>(0x80 + disk)) return true;
  return false;
}

}  // namespace

TEST(EnumUsbDevices, ADevDriveAndTheSandboxesBaseLayerAreNotSticks) {
  qx::test::TempMachine machine;
  const uint32_t plain = AddDisk(64 * kMiB, 512, false, "virtual");
  // A Dev Drive: a reserved partition and a ReFS data partition of 20 GiB (the image stays sparse).
  const uint64_t devSize = 20ull << 30;
  const uint32_t dev = AddDisk(devSize + 64 * kMiB, 512, false, "virtual");
  LayGpt(dev, {{kMiB, 16 * kMiB, kReserved, u"MSR"}, {17 * kMiB, devSize, kBasic, u"Dev"}});
  {
    std::fstream image(ImagePath(dev), std::ios::in | std::ios::out | std::ios::binary);
    image.seekp(static_cast<std::streamoff>(17 * kMiB + 3));
    image.write("ReFS\0\0\0\0", 8);
  }
  // Windows Sandbox's base layer: an NTFS volume with that label.
  const uint32_t sandbox = AddDisk(64 * kMiB, 512, false, "virtual");
  LayGpt(sandbox, {{kMiB, 32 * kMiB, kBasic, u"Base"}});
  const std::string volume = machine.Path("base.img");
  std::ofstream(volume).close();
  std::filesystem::resize_file(volume, 32 * kMiB);
  RunHostProgram("/usr/sbin/mkntfs", {"-F", "-Q", "-q", "-s", "512", "-p", "2048", "-L", "PortableBaseLayer", volume});
  RunHostProgram("/usr/bin/dd",
                 {"if=" + volume, "of=" + ImagePath(sandbox), "bs=1M", "seek=1", "conv=notrunc,sparse", "status=none"});
  std::string error;
  ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), sandbox, &error)) << error;

  qx::test::DebugLines log;
  UsbDeviceList list;
  ASSERT_TRUE(EnumUsbDevices(&list));
  EXPECT_TRUE(Listed(list, plain));
  EXPECT_FALSE(Listed(list, dev));
  EXPECT_FALSE(Listed(list, sandbox));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(log.Has("Device eliminated because it was detected as a Microsoft Dev Drive"));
  EXPECT_TRUE(log.Has("Device eliminated because it is a Windows Sandbox VHD"));
}

// Disk numbers run to 65 here: from 64 on a number is refused, so 63 sticks are listed beside the
// system disk, each once, and the list never reaches its 64 entries.
TEST(EnumUsbDevices, SixtyFiveSticksListThoseNumberedBelowSixtyFour) {
  qx::test::TempMachine machine;
  std::vector<uint32_t> sticks;
  for (int i = 0; i < 65; ++i) sticks.push_back(AddDisk(16 * kMiB, 512, true, "usb"));
  qx::test::DebugLines log;
  UsbDeviceList list;
  ASSERT_TRUE(EnumUsbDevices(&list));
  EXPECT_EQ(list.size(), 63u);
  std::set<int32_t> seen;
  for (const UsbDeviceInfo& d : list) seen.insert(d.DriveIndex);
  EXPECT_EQ(seen.size(), list.size()) << "each stick once";
  for (uint32_t n : sticks) EXPECT_EQ(Listed(list, n), n < 64) << n;
  EXPECT_EQ(log.Count("Device Number for device "), 2u);
  EXPECT_EQ(log.Count("NOTE: This may be due to an excess of Virtual Drives"), 2u);
  EXPECT_FALSE(log.Has("Warning: Found more than 64 drives - ignoring remaining ones..."));
  // One root hub's ports run past the first sixty without wrapping.
  for (const UsbDeviceInfo& d : list) EXPECT_EQ(d.Port, static_cast<uint32_t>(d.DriveIndex - 0x80)) << d.DriveIndex;
}
