#include "diskio/sectorfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "debug_lines.h"
#include "disk_support.h"
#include "qx/faults.h"
#include "qx/testing.h"

using namespace disktest;

namespace {

constexpr uint64_t kTouchedArea = 256 * 1024;  // the start of each disk that the cases touch

uint8_t AreaPattern(uint64_t i) { return static_cast<uint8_t>(i * 31 + 7); }

void FillPattern(uint32_t n) {
  std::string bytes(kTouchedArea, '\0');
  for (uint64_t i = 0; i < kTouchedArea; ++i) bytes[i] = static_cast<char>(AreaPattern(i));
  std::fstream f(ImagePath(n), std::ios::in | std::ios::out | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadTouchedArea(uint32_t n) {
  std::string bytes(kTouchedArea, '\0');
  std::ifstream(ImagePath(n), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(kTouchedArea));
  return bytes;
}

TEST(SectorFile, SetBootSectorSizeKeepsOnlyTheRange) {
  const struct {
    uint32_t in, out;
  } cases[] = {{511, 512}, {512, 512}, {65536, 65536}, {65537, 512}, {0, 512}, {1000, 1000}, {4096, 4096}};
  for (const auto& c : cases) {
    SetBootSectorSize(c.in);
    EXPECT_EQ(BootSectorSize, c.out) << c.in;
  }
  SetBootSectorSize(512);
}

struct RangeCase {
  uint32_t sectorSize;
  uint64_t offset, position, length;
  int result;
  const char* refusal;  // the one line a refused range logs
};

// Each disk starts with a pattern; a write puts its complement there: exactly the written bytes change.
TEST(SectorFile, ByteRangesThroughWholeSectors) {
  qx::test::TempMachine machine;
  const RangeCase cases[] = {
      {512, 0, 1, 65535, 1, nullptr},
      {512, 0, 1, 65536, 0, "write_data: Please increase MAX_DATA_LEN in file"},
      {512, 3072, 510, 4, 1, nullptr},
      {512, 0, 0, 0, 0, nullptr},  // covers no sector: the read moves nothing
      {512, 0, 1, 0, 1, nullptr},
      {4096, 0, 512, 7680, 1, nullptr},
      {4096, 0, 0, 512, 1, nullptr},
      {4096, 0, 4000, 65536 - 4096 + 96, 1, nullptr},
      {4096, 0, 4000, 65536, 0, "write_data: Please increase MAX_DATA_LEN in file"},
      {65536, 0, 0, 65536, 1, nullptr},
      {65536, 0, 65000, 1000, 0, "write_data: Please increase MAX_DATA_LEN in file"},
      {65536, 65536, 100, 1000, 1, nullptr},
      {1000, 0, 999, 2, 1, nullptr},
      {1000, 0, 123456, 4000, 1, nullptr},
  };
  std::map<uint32_t, uint32_t> disks;
  for (uint32_t ss : {512u, 4096u, 65536u, 1000u}) disks[ss] = AddDisk(8 << 20, ss);
  qx::test::DebugLines log;
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.sectorSize) + " @" + std::to_string(c.offset) + "+" +
                             std::to_string(c.position) + " len " + std::to_string(c.length);
    uint32_t n = disks[c.sectorSize];
    FillPattern(n);
    log.Clear();
    HANDLE h = Open(DrivePath(n));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetBootSectorSize(c.sectorSize);
    SectorFile file{h, c.offset};
    const uint64_t at = c.offset + c.position;

    std::vector<uint8_t> got(c.length + 1, 0xEE);
    EXPECT_EQ(read_data(&file, c.position, got.data(), c.length), c.result) << name;
    for (uint64_t i = 0; c.result && i < c.length; ++i) ASSERT_EQ(got[i], AreaPattern(at + i)) << name << " byte " << i;
    EXPECT_EQ(got[c.length], 0xEE) << name;

    std::vector<uint8_t> data(c.length);
    for (uint64_t i = 0; i < c.length; ++i) data[i] = static_cast<uint8_t>(~AreaPattern(at + i));
    log.Clear();
    EXPECT_EQ(write_data(&file, c.position, data.data(), c.length), c.result) << name;
    if (c.refusal) {
      EXPECT_EQ(log.Texts(), std::vector<std::string>{std::string(c.refusal) + "\r\n"}) << name;
    }
    std::string image = ReadTouchedArea(n);
    for (uint64_t i = 0; i < kTouchedArea; ++i) {
      bool written = c.result && i >= at && i < at + c.length;
      ASSERT_EQ(static_cast<uint8_t>(image[i]), written ? static_cast<uint8_t>(~AreaPattern(i)) : AreaPattern(i))
          << name << " byte " << i;
    }
    EXPECT_EQ(CompareSectorData(&file, c.position, data.data(), c.length), c.result) << name;
    CloseHandle(h);
  }
  SetBootSectorSize(512);
}

TEST(SectorFile, TransfersRefuseFourGigabytesAndReportShortReads) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  qx::test::DebugLines log;
  std::vector<uint8_t> buffer(4096);
  LARGE_INTEGER at, now, zero{};
  at.QuadPart = 4096;
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  EXPECT_EQ(read_sectors(h, 512, 0, 0x800000, buffer.data()), -1);
  EXPECT_EQ(write_sectors(h, 512, 0, 0x800000, buffer.data()), -1);
  SetFilePointerEx(h, zero, &now, FILE_CURRENT);
  EXPECT_EQ(now.QuadPart, 4096);  // nothing moved
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"read_sectors: nSectors x SectorSize is too big\r\n",
                                                   "write_sectors: nSectors x SectorSize is too big\r\n"}));
  // Exactly 0xFFFFFFFF passes the size test; the device refuses it.
  log.Clear();
  EXPECT_EQ(read_sectors(h, 1, 0, 0xFFFFFFFF, buffer.data()), -1);
  EXPECT_EQ(log.Texts().at(0), "read_sectors: Read error [0x00000057] The parameter is incorrect.\r\n");

  // A read over the disk's end moves the sector before it: -1 and three lines.
  log.Clear();
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  EXPECT_EQ(read_data(&file, (1 << 20) - 512, buffer.data(), 1024), 0);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"read_sectors: Read error\r\n", "  Read: 512, Expected: 1024\r\n",
                                                   "  StartSector: 0x000007ff, nSectors: 0x2, SectorSize: 0x200\r\n"}));
  log.Clear();
  EXPECT_EQ(write_data(&file, (1 << 20) - 512, buffer.data(), 1024), 0);  // nothing written either
  EXPECT_EQ(log.Count("read_sectors: Read error"), 1u);
  EXPECT_EQ(log.Count("write_sectors"), 0u);

  // An unreadable range compares as different.
  std::vector<uint8_t> zeros(512, 0);
  EXPECT_EQ(CompareSectorData(&file, 0, zeros.data(), 512), 1);
  zeros[3] = 1;
  EXPECT_EQ(CompareSectorData(&file, 0, zeros.data(), 512), 0);
  zeros[3] = 0;
  qx::faults::Add({{"disk", n}, {"read_error", 0}});
  CloseHandle(h);
  h = Open(DrivePath(n));
  file.Handle = h;
  EXPECT_EQ(CompareSectorData(&file, 0, zeros.data(), 512), 0);
  CloseHandle(h);
}

TEST(SectorFile, TheSectorSizeBelongsToEachThread) {
  qx::test::TempMachine machine;
  uint32_t big = AddDisk(8 << 20, 4096), small = AddDisk(8 << 20, 512);
  std::atomic<int> failures{0};
  auto worker = [&](uint32_t n, uint32_t ss, int seed) {
    SetBootSectorSize(ss);
    HANDLE h = Open(DrivePath(n));
    SectorFile file{h, 0};
    std::vector<uint8_t> data(1024), back(1024);
    for (int round = 0; round < 3000; ++round) {
      uint64_t position = static_cast<uint64_t>(round * 37 + seed) % 60000;
      uint64_t length = 1 + static_cast<uint64_t>(round * 13 + seed) % 1000;
      for (uint64_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(round + i + seed);
      if (!write_data(&file, position, data.data(), length) || !read_data(&file, position, back.data(), length) ||
          std::memcmp(data.data(), back.data(), length) != 0 || BootSectorSize != ss)
        ++failures;
    }
    CloseHandle(h);
  };
  std::thread a(worker, big, 4096u, 1), b(worker, small, 512u, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(BootSectorSize, 512u);  // this thread never set it
}

}  // namespace
