// The stick layouts written on disk images, read back by sfdisk, sgdisk and fdisk.
#include "drive/layout.h"

#include <gtest/gtest.h>

#include <regex>

#include "debug_lines.h"
#include "disk_support.h"
#include "drive/access.h"
#include "host_files.h"
#include "qx/testing.h"
#include "run_tool.h"
#include "sizes.h"

using namespace disktest;
using qx::test::RunProgram;

namespace {

using qx::test::kMiB;
constexpr uint64_t kStick = 16008609792;  // a 16 GB stick

DriveFormatParams Params(uint64_t size, uint32_t sectorSize = 512) {
  DriveFormatParams p{};
  p.DiskSize = static_cast<int64_t>(size);
  p.SectorsPerTrack = 63;
  p.SectorSize = sectorSize;
  return p;
}

std::string Tool(const std::string& path, const std::vector<std::string>& args) {
  auto r = RunProgram(path, args);
  EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
  return r.out;
}

// sfdisk -d without the image's path.
std::string Dump(uint32_t n) {
  std::string out = Tool("/usr/sbin/sfdisk", {"-d", ImagePath(n)});
  return std::regex_replace(out, std::regex(ImagePath(n)), "IMG");
}

struct Laid {
  bool ok;
  std::vector<std::string> lines;
};

// Clears the stick's table and lays it out through a locked write handle.
Laid Lay(uint32_t n, const std::function<bool(HANDLE)>& layout) {
  qx::test::DebugLines log;
  HandleGuard h(OpenPhysicalDrive(0x80 + n, true, true, false));
  EXPECT_TRUE(h.valid());
  EXPECT_TRUE(ClearDriveLayout(h.get()));
  log.Clear();
  bool ok = layout(h.get());
  return {ok, log.Texts()};
}

TEST(UsbLayouts, EspAndMainOnTheWorkedExample) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(kStick, 512, true, "usb");
  DriveFormatParams p = Params(kStick);
  auto laid = Lay(n, [&](HANDLE h) { return CreateUsbLayoutEsp(h, &p, 0x8000, kStyleMbr, 1, false); });
  ASSERT_TRUE(laid.ok);
  ASSERT_GE(laid.lines.size(), 2u);
  EXPECT_EQ(laid.lines[0], "\xE2\x97\x8F Creating EFI System Partition (offset: 65536, size: 500.00MB)\r\n");
  EXPECT_EQ(laid.lines[1], "\xE2\x97\x8F Creating Main Data Partition (offset: 524354560, size: 14.42GB)\r\n");
  EXPECT_EQ(std::wstring(p.Partitions[0].Name), L"EFI System Partition");
  EXPECT_EQ(p.Partitions[0].Offset, 65536u);
  EXPECT_EQ(p.Partitions[0].Size, 524289024u);
  EXPECT_EQ(p.Partitions[1].Offset, 524354560u);
  EXPECT_EQ(p.Partitions[1].Size, 15484223488u);
  EXPECT_EQ(p.Partitions[2].Size, 0u);
  std::string dump = Dump(n);
  EXPECT_NE(dump.find("IMG1 : start=         128, size=     1024002, type=ef\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("IMG2 : start=     1024130, size=    30242624, type=c, bootable\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("IMG3"), std::string::npos);
  // The table holds four entries, two of them empty: Windows' MBR layout.
  auto volumes = Disks().Find(n)->volumes;
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[1].offset, 524354560u);
}

TEST(UsbLayouts, SingleGptMainAndUefiMarker) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(kStick, 512, true, "usb");
  const struct {
    const char* what;
    std::function<bool(HANDLE, DriveFormatParams*)> layout;
    std::vector<std::pair<uint64_t, uint64_t>> slots;
    const char* tool;
    std::vector<std::string> args;
    std::vector<std::string> expected;  // lines the tool prints
  } cases[] = {
      {"single MBR",
       [](HANDLE h, DriveFormatParams* p) { return CreateUsbLayoutSingle(h, p, 0x8000, kStyleMbr, 2, false); },
       {{1048576, 16007528448}},
       "/usr/sbin/sfdisk",
       {"-d"},
       {"IMG1 : start=        2048, size=    31264704, type=7\n"}},
      {"ESP and main, GPT",
       [](HANDLE h, DriveFormatParams* p) { return CreateUsbLayoutEsp(h, p, 0x8000, kStyleGpt, 1, false); },
       {{1048576, 524289024}, {525337600, 15483207680}},
       "/usr/sbin/sgdisk",
       {"-p"},
       {"First usable sector is 34, last usable sector is 31266782",
        "   1            2048         1026049   500.0 MiB   EF00  EFI System Partition",
        "   2         1026050        31266689   14.4 GiB    0700  Main Data Partition"}},
      {"main with a UD reserve",
       [](HANDLE h, DriveFormatParams* p) {
         UdOptions ud{true, 200 * kMiB};
         return CreateUsbLayoutMain(h, p, 0x8000, kStyleMbr, 1, &ud);
       },
       {{1048576, 15797813248}},
       "/usr/sbin/sfdisk",
       {"-d"},
       {"IMG1 : start=        2048, size=    30855104, type=c, bootable\n"}},
      {"UEFI marker",
       [](HANDLE h, DriveFormatParams* p) { return CreateUsbLayoutEsp(h, p, 0x8000, kStyleMbr, 1, true); },
       {{65536, 524289024}, {524354560, 15484223488}},
       "/usr/sbin/sfdisk",
       {"-d"},
       {"label-id: 0x49464555\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriveFormatParams p = Params(kStick);
    auto laid = Lay(n, [&](HANDLE h) { return c.layout(h, &p); });
    ASSERT_TRUE(laid.ok);
    for (size_t i = 0; i < kMaxLayoutSlots; ++i) {
      SCOPED_TRACE(i);
      auto slot = i < c.slots.size() ? c.slots[i] : std::pair<uint64_t, uint64_t>{0, 0};
      EXPECT_EQ(p.Partitions[i].Offset, slot.first);
      EXPECT_EQ(p.Partitions[i].Size, slot.second);
    }
    auto args = c.args;
    args.push_back(ImagePath(n));
    std::string out = std::regex_replace(Tool(c.tool, args), std::regex(ImagePath(n)), "IMG");
    for (const auto& line : c.expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
  }
}

TEST(UsbLayouts, RefusalsLeaveTheDiskAsItWas) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(256 * kMiB, 512, true, "usb");
  {
    HandleGuard h(OpenPhysicalDrive(0x80 + n, true, true, false));
    DriveFormatParams p = Params(256 * kMiB);
    ASSERT_TRUE(CreateUsbLayoutSingle(h.get(), &p, 0x8000, kStyleMbr, 1, false));
  }
  std::string md5 = hostfs::Md5sum(ImagePath(n));
  const struct {
    const char* what;
    std::function<bool(HANDLE, DriveFormatParams*)> layout;
    bool ok;
    std::vector<std::string> lines;
  } cases[] = {
      {"superfloppy",
       [](HANDLE h, DriveFormatParams* p) { return CreateUsbLayoutEsp(h, p, 0, kStyleSuperfloppy, 1, false); },
       true,
       {}},
      {"file system code 9",
       [](HANDLE h, DriveFormatParams* p) { return CreateUsbLayoutSingle(h, p, 0x8000, kStyleMbr, 9, false); },
       false,
       {"Unsupported file system\r\n"}},
      {"code 9, main with a UD reserve",
       [](HANDLE h, DriveFormatParams* p) {
         UdOptions ud{true, 8 * kMiB};
         return CreateUsbLayoutMain(h, p, 0x8000, kStyleMbr, 9, &ud);
       },
       false,
       {"Unsupported file system\r\n"}},
      {"no room for the main partition",
       [](HANDLE h, DriveFormatParams* p) { return CreateUsbLayoutEsp(h, p, 0x8000, kStyleMbr, 1, false); },
       false,
       {"Error: Invalid Main Data Partition size\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriveFormatParams p = Params(256 * kMiB);
    p.Partitions[3].Size = 77;
    HandleGuard h(OpenPhysicalDrive(0x80 + n, true, true, false));
    qx::test::DebugLines log;
    EXPECT_EQ(c.layout(h.get(), &p), c.ok);
    EXPECT_EQ(log.Texts(), c.lines);
    h.reset(INVALID_HANDLE_VALUE);
    EXPECT_EQ(hostfs::Md5sum(ImagePath(n)), md5);
    EXPECT_EQ(p.Partitions[3].Size, c.ok ? 77u : 0u);  // superfloppy leaves the slots alone
  }
}

TEST(UsbLayouts, FourKilobyteSectors) {
  qx::test::TempMachine machine;
  const uint64_t size = 2048 * kMiB;
  uint32_t n = AddDisk(size, 4096, true, "usb");
  DriveFormatParams p = Params(size, 4096);
  auto laid = Lay(n, [&](HANDLE h) { return CreateUsbLayoutEsp(h, &p, 0x8000, kStyleMbr, 1, false); });
  ASSERT_TRUE(laid.ok);
  // T = 63 x 4096: the ESP starts two aligned tracks in and fills whole tracks.
  EXPECT_EQ(p.Partitions[0].Offset, 2 * 262144u);
  EXPECT_EQ(p.Partitions[0].Size, 2032u * 258048u);
  EXPECT_EQ(p.Partitions[1].Offset, 524288u + 2032u * 258048u);
  EXPECT_EQ(p.Partitions[1].Size % 258048u, 0u);
  EXPECT_EQ(p.Partitions[1].Size % 0x8000u, 0u);
  std::string out = Tool("/usr/sbin/fdisk", {"-l", "-b", "4096", ImagePath(n)});
  std::string start1 = std::to_string(p.Partitions[0].Offset / 4096);
  std::string start2 = std::to_string(p.Partitions[1].Offset / 4096);
  bool esp = std::regex_search(out, std::regex("img1 +" + start1 + " +\\d+ +\\d+ .* ef "));
  bool main = std::regex_search(out, std::regex("img2 +\\* +" + start2 + " +\\d+ +\\d+ .* c "));
  EXPECT_TRUE(esp) << out;
  EXPECT_TRUE(main) << out;
}

}  // namespace
