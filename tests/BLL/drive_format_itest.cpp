// The large FAT32 writer, the sector erase and the partition boot record writer on image disks,
// checked by fsck.fat, minfo and mcopy on the volume copied out (nothing is mounted).
#include "drive/format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <regex>
#include <thread>

#include "boot_support.h"
#include "debug_lines.h"
#include "disk_support.h"
#include "drive/access.h"
#include "drive/describe.h"
#include "drive/lookup.h"
#include "manual_clock.h"
#include "md5sum.h"
#include "qx/clock.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "sizes.h"
#include "thread_wait.h"
#include "qx/toolsinstall.h"
#include "test_paths.h"
#include "own_process.h"

using namespace boottest;
using namespace disktest;

namespace {

// The format library's entry points are found once per process.
QX_TEST_SUITE_NEEDS_OWN_PROCESS(FormatVolumeFs);

using qx::test::FastClock;
using qx::test::HasLine;
using qx::test::kGiB;
using qx::test::kMiB;

// 2026-03-04 05:06:07.890 UTC: volume ID halves (5 x 256 + 6) + 2026 and (3 x 256 + 4) + (7 x 256 + 89).
constexpr uint32_t kVolumeId = 0x0CF00A5D;
qx::machine::Json ManualClockForVolumeId() {
  return qx::machine::Json::parse(R"({"clock": {"mode": "manual", "now": "2026-03-04T05:06:07.890Z"}})");
}

// A disk with one MBR partition of `sectors` at `start`, both in the disk's sectors.
uint32_t OnePartition(uint64_t start, uint64_t sectors, uint32_t sectorSize = 512, const char* type = "c") {
  uint32_t n = AddDisk((start + sectors + 2048) * sectorSize, sectorSize, true, "usb");
  Host("/usr/sbin/sfdisk", {"-q", "--no-reread", ImagePath(n)},
       "start=" + std::to_string(start) + ",size=" + std::to_string(sectors) + ",type=" + type + "\n");
  Rescan(n);
  return n;
}

// The volume's bytes in a sparse file of their own: only the image's data extents are copied.
std::string CopyOut(uint32_t n, uint64_t offset, uint64_t length, const std::string& name) {
  std::string path = qx::machine::Root() + "/" + name;
  int in = open(ImagePath(n).c_str(), O_RDONLY);
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(ftruncate(out, static_cast<off_t>(length)), 0);
  std::vector<char> block(1 << 20);
  for (off_t at = static_cast<off_t>(offset); at < static_cast<off_t>(offset + length);) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 || data >= static_cast<off_t>(offset + length)) break;
    off_t hole = std::min<off_t>(lseek(in, data, SEEK_HOLE), static_cast<off_t>(offset + length));
    for (off_t p = data; p < hole; p += static_cast<off_t>(block.size())) {
      size_t size = static_cast<size_t>(std::min<off_t>(hole - p, static_cast<off_t>(block.size())));
      EXPECT_EQ(pread(in, block.data(), size, p), static_cast<ssize_t>(size));
      EXPECT_EQ(pwrite(out, block.data(), size, p - static_cast<off_t>(offset)), static_cast<ssize_t>(size));
    }
    at = hole;
  }
  close(in);
  close(out);
  return path;
}

// The image's allocated bytes: any write into the partition's holes adds to them.
uint64_t Allocated(uint32_t n) {
  struct stat st {};
  EXPECT_EQ(stat(ImagePath(n).c_str(), &st), 0);
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

std::string MinfoField(const std::string& report, const std::string& field) {
  std::smatch m;
  std::regex re(field + "(: |=)([0-9a-fA-Fx]+)");
  return std::regex_search(report, m, re) ? m[2].str() : "";
}

std::string Bytes(uint32_t n, uint64_t at, size_t size) {
  std::string bytes(size, '\0');
  std::ifstream(ImagePath(n), std::ios::binary).seekg(static_cast<std::streamoff>(at)).read(bytes.data(), size);
  return bytes;
}

struct GoodCase {
  const char* what;
  uint64_t start, sectors;  // in the disk's sectors
  uint32_t sectorSize;
  DWORD cluster;
  uint32_t perCluster, fatSize, reserved, clusters;
  const char* clearing;
};

TEST(FormatLargeFat32, WritesAFileSystemThatFsckAndMtoolsRead) {
  const GoodCase cases[] = {
      {"16 GiB at 32768", 2048, 16 * kGiB / 512, 512, 32768, 64, 4096, 2048, 524128,
       "Clearing out 10304 sectors for reserved sectors, FATs and root cluster..."},
      {"8 GiB at the default", 2048, 8 * kGiB / 512, 512, 0, 16, 8185, 2062, 1047424,
       "Clearing out 18448 sectors for reserved sectors, FATs and root cluster..."},
      {"4096-byte sectors", 256, 2 * kGiB / 4096, 4096, 0, 1, 511, 258, 523008,
       "Clearing out 1281 sectors for reserved sectors, FATs and root cluster..."},
      {"exactly 65,536 clusters", 2048, 4196352, 512, 32768, 64, 513, 1022, 65536,
       "Clearing out 2112 sectors for reserved sectors, FATs and root cluster..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(ManualClockForVolumeId());
    uint32_t n = OnePartition(c.start, c.sectors, c.sectorSize);
    const uint64_t offset = c.start * c.sectorSize, length = c.sectors * c.sectorSize;
    qx::test::DebugLines log;
    ASSERT_TRUE(FormatLargeFat32(0x80 + n, offset, c.cluster, "FAT32", ""));
    auto texts = log.Texts();
    EXPECT_TRUE(HasLine(texts, c.clearing));
    EXPECT_TRUE(HasLine(texts, std::to_string(c.reserved) + " Reserved sectors, " + std::to_string(c.fatSize) +
                                   " sectors per FAT, 2 FATs"));
    EXPECT_TRUE(HasLine(texts, std::to_string(c.clusters) + " Total clusters"));
    EXPECT_TRUE(HasLine(texts, std::to_string(c.clusters - 1) + " Free clusters"));
    EXPECT_TRUE(HasLine(texts, "Volume ID is cf0:a5d"));
    EXPECT_TRUE(HasLine(texts, "Format completed."));
    EXPECT_EQ((c.reserved + 2ull * c.fatSize) * c.sectorSize % kMiB, 0u);
    std::string boot = Bytes(n, offset, c.sectorSize);
    EXPECT_EQ(boot.substr(71, 19), "NO NAME    FAT32   ");
    EXPECT_EQ(boot.substr(510, 2), "\x55\xAA");
    EXPECT_EQ(boot.substr(c.sectorSize - 2, 2), "\x55\xAA");
    EXPECT_EQ(Bytes(n, offset + 6ull * c.sectorSize, c.sectorSize), boot);

    std::string volume = CopyOut(n, offset, length, "vol.img");
    auto fsck = qx::test::RunProgram("/usr/sbin/fsck.fat", {"-n", volume});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    auto info = Host("/usr/bin/minfo", {"-i", ImagePath(n) + "@@" + std::to_string(offset), "::"});
    EXPECT_EQ(MinfoField(info.out, "reserved \\(boot\\) sectors"), std::to_string(c.reserved)) << info.out;
    EXPECT_EQ(MinfoField(info.out, "Big fatlen"), std::to_string(c.fatSize)) << info.out;
    EXPECT_EQ(MinfoField(info.out, "cluster size"), std::to_string(c.perCluster)) << info.out;
    EXPECT_EQ(MinfoField(info.out, "hidden sectors"), std::to_string(c.start)) << info.out;
    EXPECT_EQ(MinfoField(info.out, "serial number"), "0CF00A5D") << info.out;
    EXPECT_EQ(MinfoField(info.out, "backup boot sector"), "6") << info.out;
    EXPECT_EQ(MinfoField(info.out, "infoSector location"), "1") << info.out;

    std::string in = qx::machine::Root() + "/hello.txt", back = qx::machine::Root() + "/back.txt";
    std::ofstream(in) << "hello from the stick\n";
    std::string image = ImagePath(n) + "@@" + std::to_string(offset);
    Host("/usr/bin/mcopy", {"-i", image, in, "::/HELLO.TXT"});
    Host("/usr/bin/mcopy", {"-i", image, "::/HELLO.TXT", back});
    EXPECT_EQ(qx::test::Md5sum(in), qx::test::Md5sum(back));
  }
}

// The requested label lands in the root directory (CP936 bytes), the boot sector keeps "NO NAME".
TEST(FormatLargeFat32, TheLabelGoesToTheRootDirectoryInTheOemCodePage) {
  qx::test::TempMachine machine(ManualClockForVolumeId());
  uint32_t n = OnePartition(2048, 2 * kGiB / 512);
  ASSERT_TRUE(FormatLargeFat32(0x80 + n, kMiB, 8192, "FAT32", "青岫重装"));
  EXPECT_EQ(Bytes(n, kMiB + 71, 11), "NO NAME    ");
  // The root cluster follows the reserved sectors and both FATs.
  std::string boot = Bytes(n, kMiB, 512);
  auto le = [&](size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(boot[at + static_cast<size_t>(i)]);
    return v;
  };
  uint64_t root = kMiB + (le(14, 2) + 2ull * le(36, 4)) * 512;
  EXPECT_EQ(Bytes(n, root, 12), "\xC7\xE0\xE1\xB6\xD6\xD8\xD7\xB0   \x08");
  // fsck.fat takes any label byte above 0x7F for a fault, so the system's own reading decides.
  wchar_t label[64] = {}, fs[16] = {};
  DWORD serial = 0;
  std::wstring name = qx::utf8::Decode(FindDiskVolume(0x80 + n, kMiB, true));
  ASSERT_TRUE(GetVolumeInformationW(name.c_str(), label, 64, &serial, nullptr, nullptr, fs, 16));
  EXPECT_STREQ(label, L"青岫重装");
  EXPECT_STREQ(fs, L"FAT32");
  EXPECT_EQ(serial, kVolumeId);
}

struct RefusedCase {
  const char* what;
  uint64_t sectors;
  DWORD cluster;
  const char* fsName;
  const char* line;  // null: nothing logged
};

TEST(FormatLargeFat32, RefusesWhatCannotHoldAFat32AndWritesNothing) {
  const RefusedCase cases[] = {
      {"too few clusters at 32768", 1475646464 / 512, 32768, "FAT32",
       "FAT32 must have at least 65536 clusters, try to specify a smaller cluster size or use the default"},
      {"32 KiB short of 65,536 clusters", 4196352 - 64, 32768, "FAT32",
       "FAT32 must have at least 65536 clusters, try to specify a smaller cluster size or use the default"},
      {"under 65,536 sectors", 65535, 0, "FAT32",
       "This drive is too small for FAT32 - there must be at least 64K clusters"},
      {"not a FAT name", 4 * kGiB / 512, 0, "NTFS", nullptr},
      {"cluster below the sector size", 4 * kGiB / 512, 256, "FAT32",
       "Invalid cluster size 256 for 512 bytes per sector"},
      {"256 sectors per cluster", 16 * kGiB / 512, 131072, "FAT32",
       "Invalid cluster size 131072 for 512 bytes per sector"},
      {"3 sectors per cluster", 4 * kGiB / 512, 1536, "FAT32", "Invalid cluster size 1536 for 512 bytes per sector"},
      {"not a whole number of sectors", 4 * kGiB / 512, 1000, "FAT32",
       "Invalid cluster size 1000 for 512 bytes per sector"},
      {"clusters 0x0FFFFFF6", 272631798, 512, "FAT32",
       "This drive has more than 2^28 clusters, try to specify a larger cluster size or use the default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine(ManualClockForVolumeId());
    uint32_t n = OnePartition(2048, c.sectors);
    const uint64_t before = Allocated(n);
    qx::test::DebugLines log;
    EXPECT_FALSE(FormatLargeFat32(0x80 + n, kMiB, c.cluster, c.fsName, "X"));
    auto texts = log.Texts();
    if (c.line) {
      EXPECT_TRUE(HasLine(texts, c.line));
    } else {
      EXPECT_TRUE(texts.empty());
    }
    EXPECT_EQ(log.Count("Clearing out"), 0u);
    EXPECT_EQ(Allocated(n), before);
  }
}

// The clearing bursts pass, the boot sector's write fails: not reported formatted.
TEST(FormatLargeFat32, AFailedBootSectorWriteIsAFailedFormat) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}})"));
  uint32_t n = OnePartition(2048, 4 * kGiB / 512);
  qx::faults::Add({{"disk", n}, {"write_error", 2048}, {"after", 1}});
  qx::test::DebugLines log;
  EXPECT_FALSE(FormatLargeFat32(0x80 + n, kMiB, 0, "FAT32", ""));
  EXPECT_EQ(log.Count("Clearing out"), 1u);
  EXPECT_EQ(log.Count("Format completed."), 0u);
}

struct EraseCase {
  const char* what;
  DWORD firstData;
  bool extra;
  uint64_t head;  // sectors zeroed from 0
};

TEST(EraseSectors, ZeroesTheHeadUpToTheFirstPartitionAndTheTail) {
  const EraseCase cases[] = {
      {"first data 2048 with extra", 2048, true, 2048},
      {"first data 63", 63, true, 63},
      {"first data 2", 2, true, 2176},
      {"no partition", 0xFFFFFFFF, true, 2176},
      {"no extra", 2048, false, 128},
  };
  for (uint32_t sectorSize : {512u, 4096u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(sectorSize));
      qx::test::TempMachine machine;
      const uint64_t sectors = 8192;
      uint32_t n = AddDisk(sectors * sectorSize, sectorSize, true, "usb");
      std::string ones(sectors * sectorSize, '\x5A');
      WriteImage(n, ones);
      HandleGuard drive(OpenPhysicalDrive(0x80 + n, true, true, false));
      ASSERT_TRUE(drive.valid());
      qx::test::DebugLines log;
      EXPECT_TRUE(
          EraseSectors(drive.get(), c.firstData, static_cast<int64_t>(sectors * sectorSize), sectorSize, c.extra));
      EXPECT_EQ(log.Count("Erasing " + std::to_string(c.head) + " sectors"), 1u);
      std::string image = ReadImage(n, sectors * sectorSize);
      const uint64_t head = c.head * sectorSize, tail = (sectors - 128) * sectorSize;
      EXPECT_EQ(image.find_first_not_of('\0'), head);
      EXPECT_EQ(image.find_last_not_of('\x5A', tail - 1), head - 1);
      EXPECT_EQ(image.find_first_not_of('\0', tail), std::string::npos);
    }
  }
}

TEST(EraseSectors, OnlyTheHeadWriteDecides) {
  for (bool failHead : {true, false}) {
    SCOPED_TRACE(failHead ? "head fails" : "tail fails");
    qx::test::TempMachine machine(qx::machine::Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}})"));
    const uint64_t sectors = 8192;
    uint32_t n = AddDisk(sectors * 512, 512, true, "usb");
    qx::faults::Add({{"disk", n}, {"write_error", failHead ? 0 : sectors - 1}});
    HandleGuard drive(OpenPhysicalDrive(0x80 + n, true, true, false));
    ASSERT_TRUE(drive.valid());
    EXPECT_EQ(EraseSectors(drive.get(), 2048, static_cast<int64_t>(sectors * 512), 512, true), !failHead);
  }
}

// A machine whose System32 holds the format library, as qxmachine init installs it.
struct FormatMachine {
  qx::test::TempMachine machine;
  explicit FormatMachine(const qx::machine::Json& patch = qx::machine::Json::object()) : machine(patch) {
    std::string error;
    EXPECT_TRUE(qx::toolsinstall::InstallModules(qx::test::BinDir() + "/system32", L"C:\\Windows\\System32", &error))
        << error;
  }
};

// The partition's volume name and its label, file system and serial as the system reads them.
struct VolumeView {
  std::wstring label, fs;
  DWORD serial = 0;
};
VolumeView View(uint32_t n, uint64_t offset) {
  VolumeView v;
  wchar_t label[64] = {}, fs[16] = {};
  std::wstring name = qx::utf8::Decode(FindDiskVolume(0x80 + n, offset, true));
  EXPECT_TRUE(GetVolumeInformationW(name.c_str(), label, 64, &v.serial, nullptr, nullptr, fs, 16));
  v.label = label, v.fs = fs;
  return v;
}

DriveFormatParams DescribedParams(uint32_t n) {
  DriveFormatParams p{};
  DescribeDisk(0x80 + n, &p);
  return p;
}

TEST(FormatVolumeFs, FatThroughTheFormatLibraryIsFat16WithTheLabelInTheRoot) {
  FormatMachine machine(ManualClockForVolumeId());
  uint32_t n = OnePartition(2048, 500 * kMiB / 512, 512, "6");
  DriveFormatParams p = DescribedParams(n);
  qx::test::DebugLines log;
  ASSERT_TRUE(FormatVolumeFs(0x80 + n, &p, kMiB, 32768, "FAT", "青岫PE", 0x10002));
  auto texts = log.Texts();
  for (const char* line : {"Formatting to FAT (using IFS)", "Using cluster size: 32768 bytes",
                           "Quick format was selected", "Format completed."})
    EXPECT_TRUE(HasLine(texts, line)) << line;
  EXPECT_EQ(Bytes(n, kMiB + 54, 8), "FAT16   ");
  EXPECT_EQ(Bytes(n, kMiB + 13, 1), "\x40");
  VolumeView v = View(n, kMiB);
  EXPECT_EQ(v.label, L"青岫PE");
  EXPECT_EQ(v.fs, L"FAT");
  // fsck.fat takes label bytes above 0x7F for a fault: the label goes first.
  std::wstring name = qx::utf8::Decode(FindDiskVolume(0x80 + n, kMiB, true));
  ASSERT_TRUE(SetVolumeLabelW(name.c_str(), L""));
  EXPECT_EQ(View(n, kMiB).label, L"");
  auto fsck = qx::test::RunProgram("/usr/sbin/fsck.fat", {"-n", CopyOut(n, kMiB, 500 * kMiB, "vol.img")});
  EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
}

TEST(FormatVolumeFs, NtfsCarriesItsLabelAndClusterSize) {
  FormatMachine machine;
  uint32_t n = OnePartition(2048, 600 * kMiB / 512, 512, "7");
  DriveFormatParams p = DescribedParams(n);
  ASSERT_TRUE(FormatVolumeFs(0x80 + n, &p, kMiB, 32768, "NTFS", "青岫重装", kFormatQuick));
  auto info = Host("/usr/bin/ntfsinfo", {"-m", CopyOut(n, kMiB, 600 * kMiB, "vol.img")});
  EXPECT_NE(info.out.find("Volume Name: 青岫重装"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Cluster Size: 32768"), std::string::npos) << info.out;
  VolumeView v = View(n, kMiB);
  EXPECT_EQ(v.label, L"青岫重装");
  EXPECT_EQ(v.fs, L"NTFS");
}

struct OptionCase {
  const char* what;
  const char* fs;
  DWORD cluster, flags;
  std::vector<std::string> lines;
};

TEST(FormatVolumeFs, ClusterAndCompressionOptionsAreLogged) {
  const OptionCase cases[] = {
      {"cluster 256", "FAT", 256, kFormatQuick, {"Using default cluster size"}},
      {"NTFS at 4096 compressed", "NTFS", 4096, kFormatQuick | kFormatCompress, {"Enabled NTFS compression"}},
      {"NTFS at 32768 compressed",
       "NTFS",
       32768,
       kFormatQuick | kFormatCompress,
       {"Could not enable NTFS compression: [0x00000001] Incorrect function."}},
      {"FAT compressed",
       "FAT",
       8192,
       kFormatQuick | kFormatCompress,
       {"Could not enable NTFS compression: [0x00000001] Incorrect function."}},
      {"slow", "FAT", 0, 0, {"Slow format was selected"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormatMachine machine(FastClock());
    uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "7");
    DriveFormatParams p = DescribedParams(n);
    qx::test::DebugLines log;
    EXPECT_TRUE(FormatVolumeFs(0x80 + n, &p, kMiB, c.cluster, c.fs, "", c.flags))
        << ::testing::PrintToString(log.Texts());
    for (const auto& line : c.lines) EXPECT_TRUE(HasLine(log.Texts(), line)) << line;
    EXPECT_EQ(log.Count("Format completed."), 1u);
  }
}

// Another handle on the volume: four attempts, each "in use" and a retry 5 clock seconds later.
TEST(FormatVolumeFs, AVolumeHeldOpenIsInUseFourTimes) {
  FormatMachine machine(FastClock());
  uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "7");
  DriveFormatParams p = DescribedParams(n);
  std::wstring name = qx::utf8::Decode(FindDiskVolume(0x80 + n, kMiB, false));
  HandleGuard held(Open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
  ASSERT_TRUE(held.valid());
  qx::test::DebugLines log;
  EXPECT_FALSE(FormatVolumeFs(0x80 + n, &p, kMiB, 0, "FAT", "", kFormatQuick));
  EXPECT_EQ(log.Count("Volume is in use"), 4u);
  size_t retries = 0;
  for (const auto& t : log.Texts()) retries += t.find(" - Retrying...") != std::string::npos;
  EXPECT_EQ(retries, 4u);
  EXPECT_EQ(log.Count("Format completed."), 0u);
}

// The pause after each failed attempt runs on the machine clock: four of 5 seconds, stepped here.
TEST(FormatVolumeFs, TheRetriesWaitTwentyClockSeconds) {
  FormatMachine machine(ManualClockForVolumeId());
  uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "6");
  DriveFormatParams p = DescribedParams(n);
  qx::faults::Add(nlohmann::json::parse(R"({"format": "FAT", "command": 8, "times": 4})"));
  qx::test::DebugLines log;
  const ULONGLONG start = GetTickCount64();
  std::atomic<bool> finished{false};
  bool result = true;
  std::thread format([&] {
    result = FormatVolumeFs(0x80 + n, &p, kMiB, 0, "FAT", "", kFormatQuick);
    finished = true;
  });
  // Each pause follows its "Retrying" line: the clock moves only for those.
  auto retries = [&] {
    size_t n = 0;
    for (const auto& t : log.Texts()) n += t.find(" - Retrying...") != std::string::npos;
    return n;
  };
  size_t steps = 0;
  qx::test::Until([&] {
    if (steps < retries() && qx::clock::Waiters() > 0 && qx::clock::Advance(5000)) ++steps;
    return finished.load();
  });
  format.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(steps, 4u);
  EXPECT_EQ(GetTickCount64() - start, 20000u);
  EXPECT_EQ(log.Count("Volume is in use"), 4u);
}

// The library knows these file systems but makes none of them; a name it does not know fails.
TEST(FormatVolumeFs, OtherFileSystemsAreIncompatibleAndUnknownNamesFail) {
  FormatMachine machine(FastClock());
  uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "7");
  DriveFormatParams p = DescribedParams(n);
  for (const char* name : {"exFAT", "UDF", "ext4", "HFS"}) {
    SCOPED_TRACE(name);
    qx::test::DebugLines log;
    EXPECT_FALSE(FormatVolumeFs(0x80 + n, &p, kMiB, 0, name, "", kFormatQuick));
    const bool known = std::string(name) != "HFS";
    EXPECT_EQ(log.Count("Incompatible File System"), known ? 4u : 0u);
    EXPECT_EQ(log.Count("Error while formatting"), known ? 0u : 4u);
  }
}

struct MissingCase {
  const char* what;
  const char* modules;
};

// The entry points stay cached for the process once found: this holds in a process of its own, not
// after another test of the same process formatted through the library.
TEST(FormatVolumeFs, AMissingFormatExIsAnException) {
  const MissingCase cases[] = {
      {"library missing", R"({"modules": [{"name": "fmifs.dll", "missing": true}]})"},
      {"export hidden", R"({"modules": [{"name": "fmifs.dll", "hide": ["FormatEx"]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormatMachine machine(qx::machine::Json::parse(c.modules));
    uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "7");
    DriveFormatParams p = DescribedParams(n);
    try {
      FormatVolumeFs(0x80 + n, &p, kMiB, 0, "FAT", "", kFormatQuick);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Unable to locate FormatEx() in 'fmifs.dll': [0x", 0), 0u) << e.what();
    }
  }
}

struct PbrCase {
  const char* what;
  uint16_t code;
  bool result;
  const char* line;
};

TEST(WritePartitionBootRecord, WritesTheStandardRecordOfTheFileSystemItFinds) {
  FormatMachine machine;
  const uint64_t fat16At = 2048, fat32At = fat16At + 300 * kMiB / 512;
  uint32_t n = AddDisk(3 * kGiB, 512, true, "usb");
  Host("/usr/sbin/sfdisk", {"-q", "--no-reread", ImagePath(n)},
       "start=2048,size=614400,type=6\nstart=616448,size=4194304,type=c\n");
  Rescan(n);
  DriveFormatParams p = DescribedParams(n);
  ASSERT_TRUE(FormatVolumeFs(0x80 + n, &p, fat16At * 512, 0, "FAT", "", kFormatQuick));
  ASSERT_TRUE(FormatLargeFat32(0x80 + n, fat32At * 512, 0, "FAT32", ""));
  const PbrCase cases[] = {
      {"FAT16 on FAT16", kFsFat, true, "Confirmed new volume has a FAT16 boot sector"},
      {"FAT32 on FAT32", kFsFat32, true, "Confirmed new volume has a secondary FAT32 boot sector"},
      {"NTFS on FAT16", kFsNtfs, false, "New volume does not have an NTFS boot sector - aborting"},
      {"ext4", kFsExt4, true, nullptr},
      {"UDF", kFsUdf, false, "Unsupported FS for FS BR processing - aborting"},
      {"code 10", 10, false, "Unsupported FS for FS BR processing - aborting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t at = c.code == kFsFat32 ? fat32At : fat16At;
    HandleGuard volume(OpenLogicalDrive(0x80 + n, at * 512, true, true, false));
    ASSERT_TRUE(volume.valid());
    qx::test::DebugLines log;
    EXPECT_EQ(WritePartitionBootRecord(volume.get(), &p, c.code), c.result);
    if (c.line) {
      EXPECT_TRUE(HasLine(log.Texts(), c.line));
    }
  }
  for (auto [at, size] : {std::pair{fat16At, 300 * kMiB}, std::pair{fat32At, 2 * kGiB}}) {
    auto fsck = qx::test::RunProgram("/usr/sbin/fsck.fat", {"-n", CopyOut(n, at * 512, size, "vol.img")});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
  }
  // A backup record without its type: the primary is written, then false.
  WriteImage(n, "FAT99   ", (fat32At + 6) * 512 + 82);
  HandleGuard volume(OpenLogicalDrive(0x80 + n, fat32At * 512, true, true, false));
  qx::test::DebugLines log;
  EXPECT_FALSE(WritePartitionBootRecord(volume.get(), &p, kFsFat32));
  EXPECT_TRUE(HasLine(log.Texts(), "Confirmed new volume has a primary FAT32 boot sector"));
  EXPECT_TRUE(HasLine(log.Texts(), "New volume does not have a secondary FAT32 boot sector - aborting"));
}

// An NTFS volume the library made takes the NTFS record, and ntfsinfo still reads the volume.
TEST(WritePartitionBootRecord, AnNtfsVolumeTakesItsRecord) {
  FormatMachine machine;
  uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "7");
  DriveFormatParams p = DescribedParams(n);
  ASSERT_TRUE(FormatVolumeFs(0x80 + n, &p, kMiB, 4096, "NTFS", "DATA", kFormatQuick));
  {
    HandleGuard volume(OpenLogicalDrive(0x80 + n, kMiB, true, true, false));
    ASSERT_TRUE(volume.valid());
    qx::test::DebugLines log;
    EXPECT_TRUE(WritePartitionBootRecord(volume.get(), &p, kFsNtfs));
    EXPECT_TRUE(HasLine(log.Texts(), "Confirmed new volume has an NTFS boot sector"));
    EXPECT_FALSE(WritePartitionBootRecord(volume.get(), &p, kFsFat));
  }
  auto info = Host("/usr/bin/ntfsinfo", {"-m", CopyOut(n, kMiB, 300 * kMiB, "vol.img")});
  EXPECT_NE(info.out.find("Volume Name: DATA"), std::string::npos) << info.out;
}

// The developer commands: erase, format, read back; a missing FormatEx prints its text.
TEST(QxdevFormat, ErasesFormatsAndReadsBack) {
  FormatMachine machine;
  uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "6");
  const std::string N = std::to_string(n);
  auto fs = Qxdev({"format", "fs", N, "1", "FAT", "--cluster", "32768", "--label", "青岫PE", "--flags", "0x10002"});
  EXPECT_EQ(fs.out, "FormatPartitionFs: 1\n") << fs.err;
  auto info = Qxdev({"format", "info", N, "1"});
  EXPECT_EQ(info.out.rfind("fs=FAT label=青岫PE serial=", 0), 0u) << info.out << info.err;
  auto pbr = Qxdev({"format", "pbr", N, "1", "FAT"});
  EXPECT_EQ(pbr.out, "WritePartitionBootRecord: 1\n") << pbr.err;
  auto erase = Qxdev({"format", "erase", N});
  EXPECT_EQ(erase.out, "EraseSectors: 1\n") << erase.err;
  EXPECT_NE(erase.err.find("Erasing 2048 sectors"), std::string::npos) << erase.err;
  EXPECT_EQ(ReadImage(n, 2048 * 512), std::string(2048 * 512, '\0'));
}

// PARTITION counts as the disk report lists them, the EFI and reserved partitions too; a volume
// without a file system is named, and a number the report does not list is refused.
TEST(QxdevFormat, InfoNumbersPartitionsAsTheDiskReportDoes) {
  FormatMachine machine;
  uint32_t n = AddDisk(300 * kMiB);
  Host("/usr/sbin/sfdisk", {"-q", "--no-reread", ImagePath(n)},
       "label: gpt\n"
       "start=2048,size=65536,type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
       "start=67584,size=32768,type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\n"
       "start=100352,size=131072,type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
  Host("/usr/sbin/mkfs.fat", {"-F", "16", "-n", "ESP", "-i", "12345678", "--offset", "2048", ImagePath(n), "32768"});
  Host("/usr/sbin/mkfs.fat", {"-F", "16", "-n", "DATA", "-i", "9ABCDEF0", "--offset", "100352", ImagePath(n), "65536"});
  Rescan(n);
  const std::string N = std::to_string(n);
  auto report = Qxdev({"disk", "describe", N});
  for (const char* listed : {"Partition 1:", "Partition 2:", "Partition 3:"})
    EXPECT_NE(report.out.find(listed), std::string::npos) << report.out;
  EXPECT_EQ(report.out.find("Partition 4:"), std::string::npos) << report.out;
  struct Case {
    const char* partition;
    int exitCode;
    std::string out;
    std::vector<std::string> err;  // pieces of it
  } cases[] = {
      {"1", 0, "fs=FAT label=ESP serial=1234-5678\n", {}},
      {"2",
       1,
       "",
       {"qxdev format: partition 2 of disk " + N + ": the volume ", " has no file system the machine reads ("}},
      {"3", 0, "fs=FAT label=DATA serial=9ABC-DEF0\n", {}},
      {"4", 2, "", {"qxdev format: disk " + N + " has no partition 4 (qxdev disk describe " + N + " lists them)\n"}},
      {"0", 2, "", {"qxdev format: disk " + N + " has no partition 0 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partition);
    auto info = Qxdev({"format", "info", N, c.partition});
    EXPECT_EQ(info.exitCode, c.exitCode) << info.err;
    EXPECT_EQ(info.out, c.out) << info.err;
    for (const std::string& piece : c.err) EXPECT_NE(info.err.find(piece), std::string::npos) << info.err;
  }
}

TEST(QxdevFormat, AMissingFormatExPrintsItsText) {
  FormatMachine machine(qx::machine::Json::parse(R"({"modules": [{"name": "fmifs.dll", "missing": true}]})"));
  uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "6");
  auto fs = Qxdev({"format", "fs", std::to_string(n), "1", "NTFS"});
  EXPECT_EQ(fs.out.rfind("Unable to locate FormatEx() in 'fmifs.dll': ", 0), 0u) << fs.out << fs.err;
  EXPECT_EQ(fs.exitCode, 1);
}

struct FaultCase {
  const char* what;
  const char* rule;
  bool result;
  std::vector<std::pair<std::string, size_t>> counts;  // line prefix and how often it is logged
};

TEST(FormatVolumeFs, FormatFaultRulesAnswerThroughTheCallback) {
  const FaultCase cases[] = {
      {"in use every time",
       R"({"format": "FAT", "command": 8, "times": 4})",
       false,
       {{"Volume is in use", 4}, {"Format completed.", 0}}},
      {"in use once",
       R"({"format": "*", "command": 8, "times": 1})",
       true,
       {{"Volume is in use", 1}, {"Format completed.", 1}}},
      {"tool text",
       R"({"format": "FAT", "command": 14, "text": "mkfs.fat: 青岫 no room\n", "times": 1})",
       true,
       {{"mkfs.fat: 青岫 no room", 1}}},
      {"unknown command",
       R"({"format": "FAT", "command": 99, "times": 1})",
       true,
       {{"FormatExCallback: Received unhandled command 0x63 - aborting", 1}}},
      {"failed done", R"({"format": "FAT", "command": 11, "times": 1})", true, {{"Error while formatting", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormatMachine machine(FastClock());
    uint32_t n = OnePartition(2048, 300 * kMiB / 512, 512, "6");
    DriveFormatParams p = DescribedParams(n);
    qx::faults::Add(nlohmann::json::parse(c.rule));
    qx::test::DebugLines log;
    EXPECT_EQ(FormatVolumeFs(0x80 + n, &p, kMiB, 0, "FAT", "", kFormatQuick), c.result);
    for (const auto& [line, count] : c.counts) EXPECT_EQ(log.Count(line), count) << line;
  }
}

}  // namespace
