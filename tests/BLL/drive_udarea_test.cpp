// The UD area's header, its MBR variant and second stage from data files of each size, the report
// and the search.
#include "drive/udarea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "debug_lines.h"
#include "disk_support.h"
#include "diskio/writer.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "sizes.h"

using namespace disktest;

namespace {

using qx::test::kMiB;

// A data file of that size: boot code at 0 with a disk signature, then code-like bytes.
std::wstring MbrDataFile(const qx::test::TempMachine& m, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  bytes[0] = 0xFA;
  const uint8_t signature[] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(&bytes[440], signature, 4);
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  bytes[512] = 0xEB;
  std::ofstream(m.Path("drives/C/qxmbr.dat"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
  return L"C:\\qxmbr.dat";
}

uint32_t AddStick(uint64_t size, uint32_t sector = 512) {
  const uint32_t n = AddDisk(size, sector, true, "usb");
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(0xA1B2C3D4, {{kMiB, 64 * kMiB, 0x0C}});
  EXPECT_TRUE(CreateMbr(h, 0xA1B2C3D4));
  EXPECT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  return n;
}

}  // namespace

TEST(UDHeader, ValidOnlyWithSignatureVersionSizeAndChecksum) {
  UDHeader h;
  InitUDHeader(&h, 2048, 209715200, 512);
  EXPECT_EQ(h.FsOffset, 12288u);
  EXPECT_EQ(h.FsSize, 209702912u);
  EXPECT_TRUE(IsValidUDHeader(&h));
  for (size_t at = 0; at < 44; ++at) {
    SCOPED_TRACE(at);
    UDHeader changed = h;
    reinterpret_cast<uint8_t*>(&changed)[at] ^= 0x01;
    EXPECT_FALSE(IsValidUDHeader(&changed));
  }
  struct Case {
    uint64_t size;
    bool valid;
  } sizes[] = {{104857599, false}, {104857600, true}};
  for (const Case& c : sizes) {
    InitUDHeader(&h, 2048, c.size, 512);
    EXPECT_EQ(IsValidUDHeader(&h), c.valid) << c.size;
  }
  InitUDHeader(nullptr, 1, 2, 3);  // nothing happens
}

TEST(WriteMBRWithUDInfo, TheLowWordOfTheStartGoesTo0x1B0OverTheDisksTable) {
  qx::test::TempMachine machine;
  const uint32_t n = AddStick(128 * kMiB);
  const auto before = ImageBytes(n, 0, 512);
  HANDLE h = Open(DrivePath(n));
  DriveFormatParams params{};
  params.SectorSize = 512;
  ASSERT_TRUE(WriteMBRWithUDInfoFrom(MbrDataFile(machine, 8704), h, &params, 0, 0x100000800ull));
  CloseHandle(h);
  const auto after = ImageBytes(n, 0, 512);
  const uint8_t lba[] = {0x00, 0x08, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(&after[0x1B0], lba, 4), 0);
  EXPECT_EQ(std::memcmp(&after[446], &before[446], 66), 0) << "table and marker kept";
  const uint8_t signature[] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(std::memcmp(&after[440], signature, 4), 0);
  EXPECT_EQ(after[0], 0xFA);
}

TEST(WriteSBRToUD, EachDataFileSizeWritesItsSecondStage) {
  struct Case {
    const char* what;
    size_t file;
    uint32_t written;
    const char* line;
  } cases[] = {
      {"new", 8704, 8192, "Detected NEW qxmbr.dat format"},
      {"old", 8192, 7680, "Detected OLD qxmbr.dat format"},
      {"odd", 9000, 8192, "WARNING: Unexpected qxmbr.dat size: 9000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::TempMachine machine;
    const uint32_t n = AddStick(256 * kMiB);
    const uint64_t area = 128 * kMiB;
    const std::wstring file = MbrDataFile(machine, c.file);
    qx::test::DebugLines log;
    HANDLE h = Open(DrivePath(n));
    EXPECT_EQ(WriteSBRToUDFrom(file, h, area, 512, 0), 0u);
    CloseHandle(h);
    EXPECT_TRUE(log.Has(c.line));
    EXPECT_TRUE(log.Has("  Bytes written: " + std::to_string((c.written + 511) / 512 * 512)));
    const auto sbr = ImageBytes(n, area + 4096, 8192);
    EXPECT_EQ(sbr[0], 0xEB);
    for (uint32_t i = 1; i < c.written; ++i)
      if (sbr[i] != static_cast<uint8_t>((i + 512) * 7 + 1)) FAIL() << "byte " << i;
  }
  qx::test::TempMachine machine;
  const uint32_t n = AddStick(256 * kMiB);
  HANDLE h = Open(DrivePath(n));
  EXPECT_EQ(WriteSBRToUDFrom(MbrDataFile(machine, 4000), h, 128 * kMiB, 512, 0), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(WriteSBRToUDFrom(L"C:\\missing.dat", h, 128 * kMiB, 512, 0), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  CloseHandle(h);
}

TEST(UdArea, AFormattedAreaPassesTheReportAndIsFound) {
  qx::test::TempMachine machine;
  const uint64_t size = 4000 * kMiB;
  const uint32_t n = AddDisk(size, 512, true, "usb");
  const uint64_t area = size - 256 * kMiB;
  HANDLE h = Open(DrivePath(n));
  ASSERT_TRUE(CreateMbr(h, 0x12345678));
  ASSERT_TRUE(FormatUDPartition(h, area, 200 * kMiB, 512));
  EXPECT_EQ(WriteSBRToUDFrom(MbrDataFile(machine, 8704), h, area, 512, 0), 0u);
  DriveFormatParams params{};
  params.SectorSize = 512;
  ASSERT_TRUE(WriteMBRWithUDInfoFrom(MbrDataFile(machine, 8704), h, &params, 0, area / 512));
  qx::test::DebugLines log;
  EXPECT_TRUE(VerifyUDPartition(h, area, 512));
  EXPECT_TRUE(log.Has("  Overall Result: [ALL CHECKS PASSED]"));
  // A hidden-sector count that disagrees only warns.
  const uint32_t wrong = 1234;
  std::vector<uint8_t> boot = ImageBytes(n, area + 12288, 512);
  std::memcpy(&boot[28], &wrong, 4);
  DWORD written = 0;
  ASSERT_TRUE(WriteFileAtOffset(h, area + 12288, boot.data(), 512, &written, 1));
  log.Clear();
  EXPECT_TRUE(VerifyUDPartition(h, area, 512));
  EXPECT_TRUE(log.Has("    Hidden sectors verification: [MISMATCH]"));
  // A zero start in the MBR fails the report.
  std::vector<uint8_t> mbr = ImageBytes(n, 0, 512);
  std::memset(&mbr[0x1B0], 0, 4);
  ASSERT_TRUE(WriteFileAtOffset(h, 0, mbr.data(), 512, &written, 1));
  log.Clear();
  EXPECT_FALSE(VerifyUDPartition(h, area, 512));
  EXPECT_TRUE(log.Has("UD LBA is ZERO!"));
  EXPECT_TRUE(log.Has("  Overall Result: [SOME CHECKS FAILED]"));
  CloseHandle(h);

  // The search tries 500 MiB from the end before 256 MiB.
  log.Clear();
  UDHeader found{};
  ASSERT_TRUE(FindUDHeader(0x80 + n, &found));
  EXPECT_EQ(found.UdStartLBA, area / 512);
  std::vector<std::string> reads;
  for (const auto& t : log.Texts())
    if (t.rfind("ReadUDHeader:", 0) == 0) reads.push_back(t);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_NE(reads[0].find("Invalid UD header"), std::string::npos);
  EXPECT_NE(reads[1].find("at offset " + std::to_string(area)), std::string::npos);
}

TEST(FormatUDPartition, TooSmallIsRefusedAndABrokenFileSystemLeavesNoHeader) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}})"));
  const uint32_t n = AddDisk(512 * kMiB, 512, true, "usb");
  const uint64_t area = 256 * kMiB;
  HANDLE h = Open(DrivePath(n));
  EXPECT_FALSE(FormatUDPartition(h, area, 104857599, 512));
  EXPECT_EQ(ImageBytes(n, area, 4096), std::vector<uint8_t>(4096, 0)) << "nothing written";
  CloseHandle(h);
  // A handle takes the disk's fault rules when it opens.
  qx::faults::Add({{"disk", n}, {"write_error", (area + 12288) / 512}, {"times", 4}});
  h = Open(DrivePath(n));
  EXPECT_FALSE(FormatUDPartition(h, area, 200 * kMiB, 512));
  UDHeader header{};
  EXPECT_FALSE(ReadUDHeader(h, area, &header));
  CloseHandle(h);
}

TEST(UdArea, OnFourKilobyteSectorsTheWholeSectorsGoThroughAndTheAreaIsFound) {
  qx::test::TempMachine machine;
  const uint64_t size = 1024 * kMiB;
  const uint32_t n = AddStick(size, 4096);
  const uint64_t area = size - 256 * kMiB;
  HANDLE h = Open(DrivePath(n));
  ASSERT_TRUE(FormatUDPartition(h, area, 200 * kMiB, 4096));
  EXPECT_EQ(WriteSBRToUDFrom(MbrDataFile(machine, 8704), h, area, 4096, 0), 0u);
  const auto before = ImageBytes(n, 0, 4096);
  DriveFormatParams params{};
  params.SectorSize = 4096;
  ASSERT_TRUE(WriteMBRWithUDInfoFrom(MbrDataFile(machine, 8704), h, &params, 0, area / 4096));
  const auto after = ImageBytes(n, 0, 4096);
  const uint32_t lba = static_cast<uint32_t>(area / 4096);
  EXPECT_EQ(std::memcmp(&after[0x1B0], &lba, 4), 0);
  EXPECT_EQ(std::memcmp(&after[446], &before[446], 66), 0) << "table and marker kept";
  EXPECT_EQ(std::memcmp(&after[512], &before[512], 4096 - 512), 0) << "the rest of the sector kept";
  qx::test::DebugLines log;
  EXPECT_TRUE(VerifyUDPartition(h, area, 4096));
  EXPECT_TRUE(log.Has("  Overall Result: [ALL CHECKS PASSED]"));
  CloseHandle(h);
  UDHeader found{};
  ASSERT_TRUE(FindUDHeader(0x80 + n, &found));
  EXPECT_EQ(found.UdStartLBA, area / 4096);
  EXPECT_EQ(found.SectorSize, 4096u);
}
