#include "bootrecord/mbr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "boot_support.h"
#include "disk_support.h"
#include "qx/faults.h"
#include "qx/testing.h"

using namespace boottest;
using namespace disktest;

namespace {

std::string Fill(uint32_t n, bool complement) {
  std::string bytes(kArea, '\0');
  for (uint64_t i = 0; i < kArea; ++i) bytes[i] = static_cast<char>(complement ? ~Pattern(i) : Pattern(i));
  WriteImage(n, bytes);
  return bytes;
}

struct KindCase {
  const char* what;
  int (*writer)(const SectorFile*);
  int (*matcher)(const SectorFile*);
  std::vector<Range> ranges;
};

const std::vector<KindCase>& Kinds() {
  static const std::vector<KindCase> kinds = {
      {"Zeroed", WriteZeroMbr, IsZeroMbrWhole, {{0, 446}}},
      {"Grub 2.0", WriteGrub2Mbr, IsGrub2Mbr, {{0, 432}}},
      {"Grub4DOS", WriteProductMbr, IsGrub4DosMbr, {{0, 423}}},
      {"Syslinux GPT", WriteSyslinuxGptMbr, IsSyslinuxGptMbr, {{0, 440}}},
      {"Syslinux", WriteSyslinuxMbr, IsSyslinuxMbr, {{0, 440}}},
      {"KolibriOS", WriteKolibriOsMbr, IsKolibriOsMbr, {{0, 440}}},
      {"ReactOS", WriteReactOsMbr, IsReactOsMbr, {{0, 267}}},
      {"Rufus protective", WriteProtectiveMbr, IsProtectiveMbr, {{0, 432}}},
      {"Rufus", WriteRufusMbr, IsRufusMbr, {{0, 440}}},
      {"Windows 7", WriteWin7Mbr, IsWin7Mbr, {{0, 440}}},
      {"Windows Vista", WriteVistaMbr, IsVistaMbr, {{0, 440}}},
      {"Windows 2000/XP/2003", WriteWin2000Mbr, IsWin2000Mbr, {{0, 440}}},
      {"Windows 95B/98/98SE/ME", WriteWin95bMbr, IsWin95bMbr, {{0, 218}, {224, 216}}},
      {"DOS/NT/95A", WriteDosMbr, IsDosMbr, {{0, 440}}},
  };
  return kinds;
}

bool InRanges(const std::vector<Range>& ranges, uint64_t i, uint32_t sectorSize) {
  for (const Range& r : ranges)
    if (i >= r.at && i < r.at + r.length) return true;
  return i < sectorSize && i % 512 >= 510;
}

// Written over a pattern and over its complement: the bytes that come out the same both times
// are exactly the kind's ranges and the markers; every other byte keeps its value.
TEST(MbrWriters, EachKindWritesExactlyItsRangesAndMarkers) {
  qx::test::TempMachine machine;
  std::map<uint32_t, uint32_t> disks;
  for (uint32_t ss : {512u, 4096u, 65536u}) disks[ss] = AddDisk(8 << 20, ss);
  for (const KindCase& k : Kinds()) {
    for (auto [ss, n] : disks) {
      SCOPED_TRACE(std::string(k.what) + " at " + std::to_string(ss));
      HANDLE h = Open(DrivePath(n));
      SetBootSectorSize(ss);
      SectorFile file{h, 0};
      std::string before[2], after[2];
      for (int c = 0; c < 2; ++c) {
        before[c] = Fill(n, c == 1);
        ASSERT_EQ(k.writer(&file), 1);
        after[c] = ReadImage(n);
        EXPECT_EQ(k.matcher(&file), 1);
        ASSERT_EQ(k.writer(&file), 1);
        EXPECT_EQ(ReadImage(n), after[c]) << "a second write changes nothing";
      }
      for (uint64_t i = 0; i < kArea; ++i) {
        if (InRanges(k.ranges, i, ss)) {
          ASSERT_EQ(after[0][i], after[1][i]) << "byte " << i;
        } else {
          ASSERT_EQ(after[0][i], before[0][i]) << "byte " << i;
          ASSERT_EQ(after[1][i], before[1][i]) << "byte " << i;
        }
      }
      for (uint64_t at = 510; at < ss; at += 512) {
        ASSERT_EQ(static_cast<uint8_t>(after[0][at]), 0x55);
        ASSERT_EQ(static_cast<uint8_t>(after[0][at + 1]), 0xAA);
      }
      CloseHandle(h);
    }
  }
  SetBootSectorSize(512);
}

TEST(MbrWriters, ALaterKindReplacesOnlyItsOwnRanges) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  Fill(n, false);
  ASSERT_EQ(WriteWin7Mbr(&file), 1);
  std::string win7 = ReadImage(n, 512);
  ASSERT_EQ(WriteProductMbr(&file), 1);
  std::string both = ReadImage(n, 512);
  EXPECT_EQ(both.substr(423), win7.substr(423));
  EXPECT_EQ(IsGrub4DosMbr(&file), 1);
  EXPECT_EQ(IsWin7Mbr(&file), 0);
  CloseHandle(h);
}

// After writer A only matcher A accepts the record (and both zero tests after the zero writer).
TEST(MbrMatchers, OnlyTheWritersOwnKindMatches) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  const std::map<std::string, std::string> own = {
      {"WriteZeroMbr", ""},
      {"WriteGrub2Mbr", "IsGrub2Mbr"},
      {"WriteProductMbr", "IsGrub4DosMbr"},
      {"WriteSyslinuxGptMbr", "IsSyslinuxGptMbr"},
      {"WriteSyslinuxMbr", "IsSyslinuxMbr"},
      {"WriteKolibriOsMbr", "IsKolibriOsMbr"},
      {"WriteReactOsMbr", "IsReactOsMbr"},
      {"WriteProtectiveMbr", "IsProtectiveMbr"},
      {"WriteRufusMbr", "IsRufusMbr"},
      {"WriteWin7Mbr", "IsWin7Mbr"},
      {"WriteVistaMbr", "IsVistaMbr"},
      {"WriteWin2000Mbr", "IsWin2000Mbr"},
      {"WriteWin95bMbr", "IsWin95bMbr"},
      {"WriteDosMbr", "IsDosMbr"},
  };
  ASSERT_EQ(MbrWriterCount, 15u);
  ASSERT_EQ(MbrMatcherCount, 14u);
  for (size_t w = 0; w + 1 < MbrWriterCount; ++w) {
    SCOPED_TRACE(MbrWriters[w].Name);
    Fill(n, false);
    ASSERT_EQ(MbrWriters[w].Run(&file), 1);
    for (size_t m = 0; m < MbrMatcherCount; ++m)
      EXPECT_EQ(MbrMatchers[m].Run(&file), own.at(MbrWriters[w].Name) == MbrMatchers[m].Name) << MbrMatchers[m].Name;
    const int zeroed = std::string(MbrWriters[w].Name) == "WriteZeroMbr";
    EXPECT_EQ(IsZeroMbr(&file), zeroed);
    EXPECT_EQ(IsZeroMbrWhole(&file), zeroed);
  }
  CloseHandle(h);
}

TEST(MbrMatchers, TheKindTableNamesItsRowsInOrder) {
  const std::vector<std::pair<int (*)(const SectorFile*), std::string>> rows = {
      {IsDosMbr, "DOS/NT/95A"},
      {IsDosF2Mbr, "DOS/NT/95A (F2)"},
      {IsWin95bMbr, "Windows 95B/98/98SE/ME"},
      {IsWin2000Mbr, "Windows 2000/XP/2003"},
      {IsVistaMbr, "Windows Vista"},
      {IsWin7Mbr, "Windows 7"},
      {IsRufusMbr, "Rufus"},
      {IsSyslinuxMbr, "Syslinux"},
      {IsReactOsMbr, "ReactOS"},
      {IsKolibriOsMbr, "KolibriOS"},
      {IsGrub4DosMbr, "Grub4DOS"},
      {IsGrub2Mbr, "Grub 2.0"},
      {IsZeroMbr, "Zeroed"},
  };
  ASSERT_EQ(MbrKindCount, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(MbrKindTable[i].Matches, rows[i].first) << i;
    EXPECT_EQ(MbrKindTable[i].Name, rows[i].second) << i;
  }
}

struct MbrMutation {
  const char* what;
  int (*writer)(const SectorFile*);
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // offset, new value
  int (*matcher)(const SectorFile*);
  int expected;
};

TEST(MbrMatchers, ChangedBytesInsideAndOutsideTheComparedRanges) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20, 4096);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(4096);
  SectorFile file{h, 0};
  const MbrMutation cases[] = {
      {"DOS byte 22 F2 is the F2 kind", WriteDosMbr, {{22, 0xF2}}, IsDosF2Mbr, 1},
      {"DOS byte 22 F2 is not DOS", WriteDosMbr, {{22, 0xF2}}, IsDosMbr, 0},
      {"DOS byte 22 F3 is DOS", WriteDosMbr, {{22, 0xF3}}, IsDosMbr, 1},
      {"DOS byte 22 F3 is not F2", WriteDosMbr, {{22, 0xF3}}, IsDosF2Mbr, 0},
      {"DOS byte 22 other is not DOS", WriteDosMbr, {{22, 0x90}}, IsDosMbr, 0},
      {"DOS byte 22 other is not F2", WriteDosMbr, {{22, 0x90}}, IsDosF2Mbr, 0},
      {"Windows 7 texts", WriteWin7Mbr, {{355, 'x'}, {439, 1}}, IsWin7Mbr, 1},
      {"Windows 7 code", WriteWin7Mbr, {{354, 0x5A}}, IsWin7Mbr, 0},
      {"Vista texts", WriteVistaMbr, {{354, 'x'}, {420, 7}}, IsVistaMbr, 1},
      {"Vista code", WriteVistaMbr, {{353, 0x5A}}, IsVistaMbr, 0},
      {"Windows 2000 texts", WriteWin2000Mbr, {{300, 'x'}, {350, 'y'}}, IsWin2000Mbr, 1},
      {"Windows 2000 code", WriteWin2000Mbr, {{299, 0x5A}}, IsWin2000Mbr, 0},
      {"Windows 95B time stamp", WriteWin95bMbr, {{218, 1}, {221, 2}, {223, 3}}, IsWin95bMbr, 1},
      {"Windows 95B second range", WriteWin95bMbr, {{224, 0x5A}}, IsWin95bMbr, 0},
      {"Windows 95B first range", WriteWin95bMbr, {{217, 0x5A}}, IsWin95bMbr, 0},
      {"KolibriOS inside 158-294", WriteKolibriOsMbr, {{200, 0x5A}}, IsKolibriOsMbr, 0},
      {"Grub 2.0 zero area", WriteGrub2Mbr, {{90, 1}}, IsGrub2Mbr, 0},
      {"Grub 2.0 zero area start", WriteGrub2Mbr, {{3, 1}}, IsGrub2Mbr, 0},
      {"Grub4DOS zero area", WriteProductMbr, {{89, 1}}, IsGrub4DosMbr, 0},
      {"Grub4DOS behind its code", WriteProductMbr, {{423, 1}, {439, 1}}, IsGrub4DosMbr, 1},
      {"ReactOS behind its code", WriteReactOsMbr, {{267, 1}}, IsReactOsMbr, 1},
      {"marker swapped", WriteRufusMbr, {{510, 0xAA}, {511, 0x55}}, IsRufusMbr, 0},
      {"marker zero", WriteSyslinuxMbr, {{510, 0}, {511, 0}}, IsSyslinuxMbr, 0},
      {"later markers are not tested", WriteSyslinuxMbr, {{1022, 0}, {4095, 0}}, IsSyslinuxMbr, 1},
      {"signature and table", WriteDosMbr, {{440, 1}, {444, 0x5A}, {446, 0x80}, {500, 9}}, IsDosMbr, 1},
      {"signature after zeros", WriteZeroMbr, {{441, 1}}, IsZeroMbr, 1},
      {"signature after zeros, whole", WriteZeroMbr, {{441, 1}}, IsZeroMbrWhole, 0},
      {"zero code without marker", WriteZeroMbr, {{510, 0}, {511, 0}}, IsZeroMbr, 1},
  };
  for (const MbrMutation& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(n, false);
    ASSERT_EQ(c.writer(&file), 1);
    for (auto [at, value] : c.bytes) WriteImage(n, std::string(1, static_cast<char>(value)), at);
    EXPECT_EQ(c.matcher(&file), c.expected);
  }
  CloseHandle(h);
  SetBootSectorSize(512);
}

// The rules count transfers per process by their text: each case names its own disk. The
// writer's retry pauses pass on a fast clock.
TEST(MbrWriters, FailedWritesStopTheWriterWithoutRollingBack) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}})"));
  struct Case {
    const char* what;
    int (*writer)(const SectorFile*);
    uint64_t after;        // write transfers the fault lets through
    uint32_t writtenUpTo;  // bytes of code in place afterwards
    bool marker;
  } cases[] = {
      {"code write fails", WriteProductMbr, 0, 0, false},
      {"marker fails after the code", WriteProductMbr, 1, 423, false},
      {"second Windows 95B range fails", WriteWin95bMbr, 1, 218, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t n = AddDisk(1 << 20);
    std::string before = Fill(n, false);
    qx::faults::Add({{"disk", n}, {"write_error", 0}, {"after", c.after}});
    HANDLE h = Open(DrivePath(n));  // a handle takes the rules in force when it opens
    SetBootSectorSize(512);
    SectorFile file{h, 0};
    EXPECT_EQ(c.writer(&file), 0);
    std::string after = ReadImage(n, 512);
    for (uint32_t i = c.writtenUpTo; i < 510; ++i) ASSERT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(after.substr(510, 2) == "\x55\xAA", c.marker);
    if (c.writtenUpTo) {
      EXPECT_NE(after.substr(0, c.writtenUpTo), before.substr(0, c.writtenUpTo));
    }
    CloseHandle(h);
  }
}

TEST(MbrFields, LiloCopyProtectAndDiskSignature) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  const struct {
    const char* what;
    uint32_t at;
    const char* text;
    int expected;
  } lilo[] = {{"at 2", 2, "LILO", 1}, {"at 6", 6, "LILO", 1}, {"at 3", 3, "LILO", 0}, {"lower case", 6, "lilo", 0}};
  for (const auto& c : lilo) {
    SCOPED_TRACE(c.what);
    WriteImage(n, std::string(16, '\0'));
    WriteImage(n, c.text, c.at);
    EXPECT_EQ(IsLiloBootRecord(&file), c.expected);
  }
  const struct {
    uint8_t lo, hi;
    uint16_t word;
    const char* text;
  } words[] = {{0x5A, 0x5A, 0x5A5A, "copy protected"},
               {0, 0, 0, "not copy protected"},
               {0x5A, 0, 0x005A, "unknown value"},
               {0, 0x5A, 0x5A00, "unknown value"},
               {0xFF, 0xFF, 0xFFFF, "unknown value"}};
  for (const auto& c : words) {
    SCOPED_TRACE(c.text);
    WriteImage(n, std::string{static_cast<char>(c.lo), static_cast<char>(c.hi)}, 444);
    EXPECT_EQ(ReadCopyProtectWord(&file), c.word);
    EXPECT_STREQ(DescribeCopyProtect(&file), c.text);
  }

  Fill(n, false);
  std::string before = ReadImage(n, 512);
  ASSERT_EQ(WriteDiskSignature(&file, 0x12345678), 1);
  std::string after = ReadImage(n, 512);
  EXPECT_EQ(after.substr(440, 4), "\x78\x56\x34\x12");
  EXPECT_EQ(after.substr(0, 440), before.substr(0, 440));
  EXPECT_EQ(after.substr(444), before.substr(444));
  EXPECT_EQ(ReadDiskSignature(&file), 0x12345678u);

  qx::faults::Add({{"disk", n}, {"read_error", 0}});
  CloseHandle(h);
  h = Open(DrivePath(n));
  file.Handle = h;
  EXPECT_EQ(ReadCopyProtectWord(&file), 0xFFFF);
  EXPECT_STREQ(DescribeCopyProtect(&file), "unknown value");
  EXPECT_EQ(ReadDiskSignature(&file), 0u);
  EXPECT_EQ(IsLiloBootRecord(&file), 0);
  EXPECT_EQ(WriteDiskSignature(&file, 1), 0);
  CloseHandle(h);
}

}  // namespace
