#include "drive/bootdata.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bootrecord/mbr.h"
#include "debug_lines.h"
#include "disk_support.h"
#include "drive/access.h"
#include "qx/testing.h"
#include "untouched.h"

using namespace disktest;

namespace {

constexpr uint64_t kComparedArea = 64 * 1024;

std::string ReadImageStart(uint32_t n, uint64_t size = kComparedArea) {
  std::string bytes(size, '\0');
  std::ifstream(ImagePath(n), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

void FillImage(uint32_t n) {
  std::string bytes(kComparedArea, '\0');
  for (uint64_t i = 0; i < kComparedArea; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
  std::fstream(ImagePath(n), std::ios::in | std::ios::out | std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A data file of that many bytes (byte i = i * 7 + 1) in the machine folder; its Windows path.
std::wstring DataFile(const std::string& name, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  std::ofstream(qx::machine::Root() + "/drives/C/" + name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(size));
  return L"C:\\" + std::wstring(name.begin(), name.end());
}

std::string Bytes(const std::wstring& /*path*/, const std::string& name) {
  std::string bytes(9000, '\0');
  std::ifstream f(qx::machine::Root() + "/drives/C/" + name, std::ios::binary);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

DriveFormatParams Params(uint64_t firstPartition, uint32_t style = kStyleMbr) {
  DriveFormatParams p{};
  p.SectorSize = 512;
  p.PartitionStyle = style;
  p.Partitions[0].Offset = firstPartition;
  return p;
}

TEST(WriteSbr, TakesItsRangeOfTheDataFileOrRefuses) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 << 20);
  const struct {
    const char* what;
    size_t fileSize;  // 0: no file
    uint64_t firstPartition;
    uint32_t style;
    int mode;
    DWORD result;
    uint64_t target, length;  // what is written: disk bytes [target, target + length) from file byte 512
    bool tooLarge;
  } cases[] = {
      {"old layout", 8192, 1 << 20, kStyleMbr, 0, 0, 512, 7680, false},
      {"new layout writes the same range", 8704, 1 << 20, kStyleMbr, 0, 0, 512, 7680, false},
      {"short file", 8191, 1 << 20, kStyleMbr, 0, ERROR_MORE_DATA, 0, 0, false},
      {"missing file", 0, 1 << 20, kStyleMbr, 0, ERROR_FILE_NOT_FOUND, 0, 0, false},
      {"partition at 8191", 8192, 8191, kStyleMbr, 0, ERROR_FILE_TOO_LARGE, 0, 0, true},
      {"partition at 8192", 8192, 8192, kStyleMbr, 0, 0, 512, 7680, false},
      {"protective at 21503", 8192, 21503, kStyleMbr, 1, ERROR_FILE_TOO_LARGE, 0, 0, true},
      {"protective at 21504", 8192, 21504, kStyleGpt, 1, 0, 17408, 4096, false},
      {"partition at 4 GiB", 8192, 4ull << 30, kStyleMbr, 0, 0, 512, 7680, false},
      {"GPT disk in standard mode", 8192, 1 << 20, kStyleGpt, 0, ERROR_INVALID_PARAMETER, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "data" + std::to_string(c.fileSize) + ".dat";
    std::wstring path = c.fileSize ? DataFile(name, c.fileSize) : L"C:\\missing.dat";
    FillImage(n);
    std::string before = ReadImageStart(n);
    HANDLE h = Open(DrivePath(n));
    DriveFormatParams p = Params(c.firstPartition, c.style);
    qx::test::DebugLines log;
    SetLastError(qx::test::kUntouched);
    EXPECT_EQ(WriteSbrFrom(path, h, &p, c.mode), c.result);
    EXPECT_EQ(GetLastError(), c.result);
    CloseHandle(h);
    EXPECT_EQ(log.Count("  SBR size is too large"), c.tooLarge ? 1u : 0u);
    EXPECT_EQ(log.Count("Writing protective message SBR"), c.mode == 1 ? 1u : 0u);
    std::string after = ReadImageStart(n);
    std::string file = c.fileSize ? Bytes(path, name) : "";
    for (uint64_t i = 0; i < kComparedArea; ++i) {
      bool written = i >= c.target && i < c.target + c.length;
      ASSERT_EQ(after[i], written ? file[512 + i - c.target] : before[i]) << i;
    }
  }
}

TEST(WriteMbr, WritesTheProductOrProtectiveCodeAndKeepsTheTable) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 << 20, 4096);
  const struct {
    int mode;
    const char* line;
    int (*matcher)(const SectorFile*);
    uint32_t codeLength;
  } cases[] = {{0, "Using QXReNew MBR\r\n", IsGrub4DosMbr, 423},
               {1, "Using Rufus protective MBR\r\n", IsProtectiveMbr, 432}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FillImage(n);
    std::string before = ReadImageStart(n);
    HANDLE h = Open(DrivePath(n));
    DriveFormatParams p = Params(1 << 20);
    p.SectorSize = 4096;
    qx::test::DebugLines log;
    EXPECT_TRUE(WriteMbr(h, &p, c.mode, 0));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.line});
    SectorFile file{h, 0};
    EXPECT_EQ(c.matcher(&file), 1);
    CloseHandle(h);
    std::string after = ReadImageStart(n);
    EXPECT_EQ(after.substr(c.codeLength, 510 - c.codeLength), before.substr(c.codeLength, 510 - c.codeLength));
    for (uint64_t at = 510; at < 4096; at += 512) EXPECT_EQ(after.substr(at, 2), "\x55\xAA") << at;
    EXPECT_EQ(after.substr(4096), before.substr(4096));
  }

  // Below 512 bytes a sector is refused before any I/O and any line.
  FillImage(n);
  std::string before = ReadImageStart(n);
  DriveFormatParams p = Params(1 << 20);
  p.SectorSize = 511;
  qx::test::DebugLines log;
  EXPECT_FALSE(WriteMbr(INVALID_HANDLE_VALUE, &p, 0, 0));
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_EQ(ReadImageStart(n), before);
}

TEST(SbrData, ValidityCounts) {
  const struct {
    const char* what;
    size_t zeros, ffs, others, length;
    bool valid;
    const char* line;
  } cases[] = {
      {"all zero", 512, 0, 0, 512, false, "  WARNING: SBR appears to be empty (zeros: 512, FFs: 0, valid: 0)\r\n"},
      {"461 FF", 0, 461, 51, 512, false, "  WARNING: SBR appears to be empty (zeros: 0, FFs: 461, valid: 51)\r\n"},
      {"460 zeros and 52 others", 460, 0, 52, 512, true, nullptr},
      {"49 others", 460, 3, 49, 512, false, "  WARNING: SBR has very few valid bytes (49)\r\n"},
      {"100 bytes judged alone", 0, 0, 100, 100, true, nullptr},
      {"beyond 512 not counted", 463, 0, 49, 1024, false,
       "  WARNING: SBR appears to be empty (zeros: 463, FFs: 0, valid: 49)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data;
    data.insert(data.end(), c.zeros, 0);
    data.insert(data.end(), c.ffs, 0xFF);
    data.insert(data.end(), c.others, 0x42);
    data.resize(std::max(data.size(), c.length), 0x42);
    qx::test::DebugLines log;
    EXPECT_EQ(IsValidSbrData(data.data(), c.length), c.valid);
    EXPECT_EQ(log.Texts(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

TEST(SbrData, FindBytesAndBootCodeStart) {
  const uint8_t buffer[] = {'x', 'U', 'D', '-', 'M', 'B', 'R', 'U', 'D'};
  const struct {
    const char* pattern;
    size_t length;
    long at;  // -1: none
  } cases[] = {{"UD-MBR", 6, 1}, {"UD", 2, 1}, {"", 0, 0}, {"RUD", 3, 6}, {"UDX", 3, -1}, {"xUD-MBRUDx", 10, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const uint8_t* got = FindBytes(buffer, sizeof buffer, reinterpret_cast<const uint8_t*>(c.pattern), c.length);
    EXPECT_EQ(got ? got - buffer : -1, c.at);
  }
  for (int b = 0; b < 256; ++b) {
    const uint8_t record[1] = {static_cast<uint8_t>(b)};
    EXPECT_EQ(IsBootCodeStart(record), b == 0xEB || b == 0xE9 || b == 0xFA) << b;
  }
}

// The built data file beside the programs: its layout, and its MBR image equal to our MBR code.
TEST(BootDataFile, TheBuiltFileFitsTheProductCode) {
  qx::test::TempMachine machine;
  std::wstring path = BootDataFilePath();
  HandleGuard f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(f.valid());
  std::vector<uint8_t> data(9000);
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(f.get(), data.data(), static_cast<DWORD>(data.size()), &got, nullptr));
  ASSERT_EQ(got, 8192u);
  EXPECT_TRUE(IsBootCodeStart(data.data()));
  EXPECT_EQ(data[0], 0xEB);
  EXPECT_TRUE(IsValidSbrData(data.data() + 512, 512));
  EXPECT_EQ(std::string(data.begin() + 8188, data.begin() + 8192), "GR\x55\xAA");
  EXPECT_EQ(std::string(data.begin() + 510, data.begin() + 512), "\x55\xAA");
  const uint8_t ud[] = {'U', 'D', '-', 'M', 'B', 'R'};
  EXPECT_EQ(FindBytes(data.data(), 512, ud, sizeof ud), nullptr);
  for (size_t i = 423; i < 510; ++i) EXPECT_EQ(data[i], 0) << i;

  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  ASSERT_EQ(WriteProductMbr(&file), 1);
  CloseHandle(h);
  EXPECT_EQ(ReadImageStart(n, 423), std::string(data.begin(), data.begin() + 423));
}

}  // namespace
