// The partition boot record writers, matchers and field writers on image-backed disks: which
// bytes each writes (a pattern and its complement), which matcher accepts what, and failures.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "bootrecord/fat16.h"
#include "bootrecord/fat32.h"
#include "bootrecord/fields.h"
#include "bootrecord/ntfs.h"
#include "boot_support.h"
#include "debug_lines.h"
#include "disk_support.h"
#include "qx/faults.h"
#include "qx/testing.h"

using namespace boottest;
using namespace disktest;

namespace {

std::string Le16(uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A FAT32 parameter block the writers' guard accepts: the sector size, 32 reserved sectors,
// FSInfo at sector 1 (the rest of the pattern stays).
void SoundBpb(std::string& bytes, uint64_t record, uint32_t sectorSize) {
  bytes.replace(record + 11, 2, Le16(sectorSize));
  bytes.replace(record + 14, 2, Le16(32));
  bytes.replace(record + 48, 2, Le16(1));
}

std::string FillWithSoundBpb(uint32_t n, bool complement, uint32_t sectorSize, uint64_t record = 0) {
  std::string bytes(kArea, '\0');
  for (uint64_t i = 0; i < kArea; ++i) bytes[i] = static_cast<char>(complement ? ~Pattern(i) : Pattern(i));
  SoundBpb(bytes, record, sectorSize);
  WriteImage(n, bytes);
  return bytes;
}

using Writer = int (*)(const SectorFile*, int);
using Matcher = int (*)(const SectorFile*);

struct Kind {
  const char* what;
  Writer write;
  Matcher match;
  std::vector<Range> ranges;  // the label not included
  Range label;
};

const std::vector<Kind>& Fat16Kinds() {
  static const std::vector<Kind> kinds = {
      {"FAT12", WriteFat12Pbr, IsFat12Pbr, {{0, 11}, {62, 450}}, {43, 11}},
      {"FAT16", WriteFat16Pbr, IsFat16Pbr, {{0, 11}, {62, 450}}, {43, 11}},
      {"FreeDOS FAT16", WriteFat16FreeDosPbr, IsFat16FreeDosPbr, {{0, 11}, {62, 450}}, {43, 11}},
      {"ReactOS FAT16", WriteFat16ReactOsPbr, IsFat16ReactOsPbr, {{0, 11}, {62, 450}}, {43, 11}},
  };
  return kinds;
}

const std::vector<Kind>& Fat32Kinds() {
  static const std::vector<Kind> kinds = {
      {"KolibriOS", WriteFat32KolibriOsPbr, IsFat32KolibriOsPbr, {{0, 11}, {82, 430}}, {71, 11}},
      {"ReactOS", WriteFat32ReactOsPbr, IsFat32ReactOsPbr, {{0, 11}, {82, 918}, {1008, 16}, {7168, 512}}, {71, 11}},
      {"BOOTMGR", WriteFat32BootmgrPbr, IsFat32BootmgrPbr, {{0, 11}, {82, 918}, {1008, 528}, {6144, 512}}, {71, 11}},
      {"NTLDR", WriteFat32NtldrPbr, IsFat32NtldrPbr, {{0, 11}, {82, 918}, {1008, 528}, {6144, 512}}, {71, 11}},
      {"FreeDOS", WriteFat32FreeDosPbr, IsFat32FreeDosPbr, {{0, 11}, {82, 918}, {1008, 528}}, {71, 11}},
      {"Standard", WriteFat32Pbr, IsFat32Pbr, {{0, 11}, {82, 918}, {1008, 528}}, {71, 11}},
  };
  return kinds;
}

bool Inside(const std::vector<Range>& ranges, uint64_t i) {
  for (const Range& r : ranges)
    if (i >= r.at && i < r.at + r.length) return true;
  return false;
}

// Writes over a pattern and over its complement: the bytes that come out the same both times are
// exactly `ranges` (relative to `record`); every other byte keeps its value; a second write
// changes nothing.
void ExpectWrites(uint32_t n, uint32_t sectorSize, uint64_t record, const std::function<int(const SectorFile*)>& write,
                  const std::vector<Range>& ranges) {
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(sectorSize);
  SectorFile file{h, record};
  std::string before[2], after[2];
  for (int c = 0; c < 2; ++c) {
    before[c] = FillWithSoundBpb(n, c == 1, sectorSize, record);
    ASSERT_EQ(write(&file), 1);
    after[c] = ReadImage(n);
    ASSERT_EQ(write(&file), 1);
    ASSERT_EQ(ReadImage(n), after[c]) << "a second write changes nothing";
  }
  CloseHandle(h);
  for (uint64_t i = 0; i < kArea; ++i) {
    if (i >= record && Inside(ranges, i - record)) {
      ASSERT_EQ(after[0][i], after[1][i]) << "written byte " << i;
    } else {
      ASSERT_EQ(after[0][i], before[0][i]) << "kept byte " << i;
      ASSERT_EQ(after[1][i], before[1][i]) << "kept byte " << i;
    }
  }
}

std::vector<Range> WithLabel(const Kind& k, int keepLabel) {
  std::vector<Range> ranges = k.ranges;
  if (!keepLabel) ranges.push_back(k.label);
  return ranges;
}

TEST(PbrWriters, EachFatKindWritesExactlyItsRanges) {
  qx::test::TempMachine machine;
  std::map<uint32_t, uint32_t> disks;
  for (uint32_t ss : {512u, 4096u}) disks[ss] = AddDisk(8 << 20, ss);
  for (bool fat32 : {false, true}) {
    for (const Kind& k : fat32 ? Fat32Kinds() : Fat16Kinds()) {
      for (auto [ss, n] : disks) {
        for (int keep : {0, 1}) {
          for (bool backup : {false, true}) {
            if (backup && !fat32) continue;
            SCOPED_TRACE(std::string(k.what) + " at " + std::to_string(ss) + " keep " + std::to_string(keep) +
                         (backup ? " backup" : ""));
            const uint64_t record = backup ? 6ull * ss : 0;
            ExpectWrites(
                n, ss, record, [&](const SectorFile* f) { return k.write(f, keep); }, WithLabel(k, keep));
            if (!keep) {
              EXPECT_EQ(ReadImage(n).substr(record + k.label.at, 11), "NO NAME    ");
            }
          }
        }
      }
    }
  }
  SetBootSectorSize(512);
}

TEST(PbrWriters, NtfsAndTheFieldWritersWriteOnlyTheirBytes) {
  qx::test::TempMachine machine;
  std::map<uint32_t, uint32_t> disks;
  for (uint32_t ss : {512u, 4096u}) disks[ss] = AddDisk(8 << 20, ss);
  const struct {
    const char* what;
    std::function<int(const SectorFile*)> write;
    std::vector<Range> ranges;
  } cases[] = {
      {"NTFS", WriteNtfsPbr, {{0, 11}, {84, 4052}}},
      {"FAT16 drive id", WriteFat16DriveId, {{36, 1}}},
      {"FAT32 drive id", WriteFat32DriveId, {{64, 1}}},
      {"hidden sectors", [](const SectorFile* f) { return WritePartitionHiddenSectors(f, 2048); }, {{28, 4}}},
      {"heads", [](const SectorFile* f) { return WritePartitionHeads(f, 255); }, {{26, 2}}},
  };
  for (const auto& c : cases) {
    for (auto [ss, n] : disks) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(ss));
      ExpectWrites(n, ss, 0, c.write, c.ranges);
    }
  }
  SetBootSectorSize(512);
}

TEST(PbrFields, ValuesAreLaidOutLeastSignificantFirst) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  const struct {
    const char* what;
    std::function<int()> write;
    uint32_t at;
    std::string bytes;
    uint64_t value;
  } cases[] = {
      {"hidden 2048", [&] { return WritePartitionHiddenSectors(&file, 2048); }, 28, std::string("\x00\x08\x00\x00", 4),
       2048},
      {"hidden max", [&] { return WritePartitionHiddenSectors(&file, 0xFFFFFFFF); }, 28, "\xFF\xFF\xFF\xFF",
       0xFFFFFFFF},
      {"heads 255", [&] { return WritePartitionHeads(&file, 255); }, 26, std::string("\xFF\x00", 2), 255},
      {"heads 0x0100", [&] { return WritePartitionHeads(&file, 0x0100); }, 26, std::string("\x00\x01", 2), 0x100},
      {"FAT16 drive", [&] { return WriteFat16DriveId(&file); }, 36, "\x80", 0x80},
      {"FAT32 drive", [&] { return WriteFat32DriveId(&file); }, 64, "\x80", 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteImage(n, std::string(512, '\x11'));
    ASSERT_EQ(c.write(), 1);
    EXPECT_EQ(ReadImage(n, 512).substr(c.at, c.bytes.size()), c.bytes);
    EXPECT_EQ(ReadPbrField(&file, c.at, c.bytes.size()), c.value);
  }
  CloseHandle(h);
}

// After writer A only matcher A of its family accepts the record; the NTFS code no FAT matcher.
TEST(PbrMatchers, OnlyTheWritersOwnKindMatches) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  std::vector<Kind> all = Fat16Kinds();
  all.insert(all.end(), Fat32Kinds().begin(), Fat32Kinds().end());
  for (const Kind& writer : all) {
    for (int keep : {0, 1}) {
      SCOPED_TRACE(std::string(writer.what) + " keep " + std::to_string(keep));
      FillWithSoundBpb(n, false, 512);
      ASSERT_EQ(writer.write(&file, keep), 1);
      for (const Kind& matcher : all) EXPECT_EQ(matcher.match(&file), &matcher == &writer ? 1 : 0) << matcher.what;
    }
  }
  CloseHandle(h);
}

TEST(PbrMatchers, BootRecordTestsAfterEachKind) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  const std::map<std::string, int> fat16 = {{"FAT12", 1}, {"FAT16", 1}, {"FreeDOS FAT16", 1}, {"ReactOS FAT16", 0}};
  for (const Kind& k : Fat16Kinds()) {
    SCOPED_TRACE(k.what);
    FillWithSoundBpb(n, false, 512);
    ASSERT_EQ(k.write(&file, 1), 1);
    EXPECT_EQ(IsFat16BootRecord(&file), fat16.at(k.what));
    EXPECT_EQ(IsFat32BootRecord(&file), 0);
    EXPECT_EQ(IsNtfsBootRecord(&file), 0);
  }
  // KolibriOS writes sector 0 only and ReactOS not sector 2: their answer is what was there.
  const std::string marker = "\x55\xAA";
  const struct {
    const char* kind;
    bool markersBefore;
    int expected;
  } fat32[] = {
      {"KolibriOS", false, 0}, {"KolibriOS", true, 1}, {"ReactOS", false, 0}, {"ReactOS", true, 1},
      {"BOOTMGR", false, 1},   {"NTLDR", false, 1},    {"FreeDOS", false, 1}, {"Standard", false, 1},
  };
  for (const auto& c : fat32) {
    SCOPED_TRACE(std::string(c.kind) + (c.markersBefore ? " over markers" : " over the pattern"));
    FillWithSoundBpb(n, false, 512);
    if (c.markersBefore) {
      WriteImage(n, marker, 1022);
      WriteImage(n, marker, 1534);
    }
    for (const Kind& k : Fat32Kinds())
      if (std::string(k.what) == c.kind) {
        ASSERT_EQ(k.write(&file, 0), 1);
      }
    EXPECT_EQ(IsFat32BootRecord(&file), c.expected);
    EXPECT_EQ(IsFat16BootRecord(&file), 1) << "the marker at 510 and MSWIN4.1";
  }

  FillWithSoundBpb(n, false, 512);
  ASSERT_EQ(WriteNtfsPbr(&file), 1);
  EXPECT_EQ(IsNtfsPbr(&file), 1);
  EXPECT_EQ(IsNtfsBootRecord(&file), 1);
  EXPECT_EQ(IsNtfsVolume(&file), 1);
  for (const Kind& k : Fat16Kinds()) EXPECT_EQ(k.match(&file), 0) << k.what;
  for (const Kind& k : Fat32Kinds()) EXPECT_EQ(k.match(&file), 0) << k.what;
  EXPECT_EQ(IsFat16BootRecord(&file) + IsFat32BootRecord(&file), 0);
  CloseHandle(h);
}

struct PbrMutation {
  const char* what;
  std::function<int(const SectorFile*)> write;
  std::vector<std::pair<uint32_t, std::string>> bytes;  // offset, new bytes
  Matcher test;
  int expected;
};

TEST(PbrMatchers, ChangedBytesInsideAndOutsideTheComparedRanges) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20, 4096);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(4096);
  SectorFile file{h, 0};
  auto fat16 = [](const SectorFile* f) { return WriteFat16Pbr(f, 0); };
  auto freedos = [](const SectorFile* f) { return WriteFat16FreeDosPbr(f, 0); };
  auto fat32 = [](const SectorFile* f) { return WriteFat32Pbr(f, 0); };
  auto bootmgr = [](const SectorFile* f) { return WriteFat32BootmgrPbr(f, 0); };
  auto ntldr = [](const SectorFile* f) { return WriteFat32NtldrPbr(f, 1); };
  auto reactos = [](const SectorFile* f) { return WriteFat32ReactOsPbr(f, 1); };
  auto kolibri = [](const SectorFile* f) { return WriteFat32KolibriOsPbr(f, 1); };
  const PbrMutation cases[] = {
      {"FAT16 label", fat16, {{43, "MYDISK     "}}, IsFat16Pbr, 1},
      {"FAT16 parameter block and serial", fat16, {{11, "\x01\x02"}, {36, "\x81"}, {39, "abcd"}}, IsFat16Pbr, 1},
      {"FAT16 head", fat16, {{5, "x"}}, IsFat16Pbr, 0},
      {"FAT16 jump", fat16, {{1, "\x3D"}}, IsFat16Pbr, 0},
      {"FAT16 code", fat16, {{300, "\x5A"}}, IsFat16Pbr, 0},
      {"FAT16 marker", fat16, {{511, "\xAB"}}, IsFat16Pbr, 0},
      {"FreeDOS loader name", freedos, {{497, "kernel  sys"}}, IsFat16FreeDosPbr, 0},
      {"FAT16 beyond the record", fat16, {{512, "z"}, {4095, "z"}}, IsFat16Pbr, 1},
      {"FAT32 label, block, serial", fat32, {{71, "LABEL      "}, {20, "\x01"}, {67, "wxyz"}}, IsFat32Pbr, 1},
      {"FAT32 FSInfo counters", fat32, {{1000, "\x12\x34\x56\x78\x9A\xBC\xDE\xF0"}}, IsFat32Pbr, 1},
      {"FAT32 head", fat32, {{3, "m"}}, IsFat32Pbr, 0},
      {"FAT32 code", fat32, {{200, "\x5A"}}, IsFat32Pbr, 0},
      {"FAT32 FSInfo signature", fat32, {{512, "r"}}, IsFat32Pbr, 0},
      {"FAT32 sector 2", fat32, {{1100, "\x5A"}}, IsFat32Pbr, 0},
      {"FAT32 sector 2 marker", fat32, {{1535, "\x01"}}, IsFat32BootRecord, 0},
      {"BOOTMGR sector 12", bootmgr, {{6200, "\x5A"}}, IsFat32BootmgrPbr, 0},
      {"NTLDR sector 12", ntldr, {{6655, "\x01"}}, IsFat32NtldrPbr, 0},
      {"ReactOS sector 14", reactos, {{7200, "\x5A"}}, IsFat32ReactOsPbr, 0},
      {"ReactOS sector 2 is not its own", reactos, {{1100, "\x5A"}}, IsFat32ReactOsPbr, 1},
      {"KolibriOS sectors 1 and on", kolibri, {{600, "\x5A"}, {1100, "\x5A"}}, IsFat32KolibriOsPbr, 1},
      {"OEM name for the boot record test", fat32, {{3, "MSWIN4.0"}}, IsFat32BootRecord, 0},
      {"NTFS parameter block", WriteNtfsPbr, {{11, "\x00\x10"}, {83, "q"}}, IsNtfsPbr, 1},
      {"NTFS past the code", WriteNtfsPbr, {{4136, "q"}}, IsNtfsPbr, 1},
      {"NTFS head", WriteNtfsPbr, {{10, "_"}}, IsNtfsPbr, 0},
      {"NTFS code start", WriteNtfsPbr, {{84, "\x90"}}, IsNtfsPbr, 0},
      {"NTFS code end", WriteNtfsPbr, {{4135, "\x01"}}, IsNtfsPbr, 0},
      {"NTFS marker missing", WriteNtfsPbr, {{510, "\x01\x01"}}, IsNtfsBootRecord, 0},
      {"NTFS marker missing, volume", WriteNtfsPbr, {{510, "\x01\x01"}}, IsNtfsVolume, 1},
      {"ntfs in lower case", WriteNtfsPbr, {{3, "ntfs    "}}, IsNtfsVolume, 0},
      {"NTFS with zeros", WriteNtfsPbr, {{3, std::string("NTFS\0\0\0\0", 8)}}, IsNtfsVolume, 0},
      {"FAT12 with zeros", fat16, {{54, std::string("FAT12\0\0\0", 8)}}, IsFat12Volume, 0},
      {"FAT12 type", fat16, {{54, "FAT12   "}}, IsFat12Volume, 1},
      {"FAT12 type is not FAT16", fat16, {{54, "FAT12   "}}, IsFat16Volume, 0},
      {"FAT16 type", fat16, {{54, "FAT16   "}}, IsFat16Volume, 1},
      {"FAT16 with zeros", fat16, {{54, std::string("FAT16\0\0\0", 8)}}, IsFat16Volume, 0},
      {"fat32 in lower case", fat32, {{82, "fat32   "}}, IsFat32Volume, 0},
      {"FAT32 written", fat32, {}, IsFat32Volume, 1},
  };
  for (const PbrMutation& c : cases) {
    SCOPED_TRACE(c.what);
    FillWithSoundBpb(n, false, 4096);
    ASSERT_EQ(c.write(&file), 1);
    for (const auto& [at, bytes] : c.bytes) WriteImage(n, bytes, at);
    EXPECT_EQ(c.test(&file), c.expected);
  }
  CloseHandle(h);
  SetBootSectorSize(512);
}

// The rules count transfers per process by their text: each case names its own disk. The
// writer's retry pauses pass on a fast clock.
TEST(PbrWriters, FailedWritesStopWithoutRollingBack) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}})"));
  struct Case {
    const char* what;
    std::function<int(const SectorFile*)> write;
    uint64_t lba, after;           // the refused sector; writes to it the fault lets through
    std::vector<Range> written;    // in place afterwards
    std::vector<Range> untouched;  // as before
  } cases[] = {
      {"FAT16 head refused", [](const SectorFile* f) { return WriteFat16Pbr(f, 0); }, 0, 0, {}, {{0, 512}}},
      {"FAT16 code refused",
       [](const SectorFile* f) { return WriteFat16Pbr(f, 0); },
       0,
       2,
       {{0, 11}, {43, 11}},
       {{62, 450}}},
      {"FAT32 head refused", [](const SectorFile* f) { return WriteFat32Pbr(f, 0); }, 0, 0, {}, {{0, 1536}}},
      {"BOOTMGR sector 12 refused",
       [](const SectorFile* f) { return WriteFat32BootmgrPbr(f, 1); },
       12,
       0,
       {{0, 11}, {82, 918}, {1008, 528}},
       {{6144, 512}, {71, 11}}},
      {"NTFS code refused", WriteNtfsPbr, 0, 1, {{0, 11}}, {{84, 4052}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t n = AddDisk(1 << 20);
    std::string before = FillWithSoundBpb(n, false, 512);
    qx::faults::Add({{"disk", n}, {"write_error", c.lba}, {"after", c.after}});
    HANDLE h = Open(DrivePath(n));  // a handle takes the rules in force when it opens
    SetBootSectorSize(512);
    SectorFile file{h, 0};
    EXPECT_EQ(c.write(&file), 0);
    CloseHandle(h);
    std::string after = ReadImage(n);
    for (const Range& r : c.written) EXPECT_NE(after.substr(r.at, r.length), before.substr(r.at, r.length)) << r.at;
    for (const Range& r : c.untouched) EXPECT_EQ(after.substr(r.at, r.length), before.substr(r.at, r.length)) << r.at;
  }
}

TEST(PbrWriters, AnUnreadableDeviceAnswersZeroEverywhereAndKeepsItsBytes) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"clock": {"mode": "scaled", "factor": 1000}})"));
  uint32_t n = AddDisk(1 << 20);
  std::string before = FillWithSoundBpb(n, false, 512);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  SectorFile file{h, 0};
  ASSERT_EQ(WriteFat32Pbr(&file, 0), 1);
  before = ReadImage(n);
  CloseHandle(h);
  qx::faults::Add({{"disk", n}, {"read_error", 0}});
  h = Open(DrivePath(n));
  file.Handle = h;
  for (Matcher t : {IsFat12Volume, IsFat16Volume, IsFat32Volume, IsNtfsVolume, IsFat16BootRecord, IsFat32BootRecord,
                    IsNtfsBootRecord, IsNtfsPbr})
    EXPECT_EQ(t(&file), 0);
  std::vector<Kind> all = Fat16Kinds();
  all.insert(all.end(), Fat32Kinds().begin(), Fat32Kinds().end());
  for (const Kind& k : all) {
    EXPECT_EQ(k.match(&file), 0) << k.what;
    EXPECT_EQ(k.write(&file, 0), 0) << k.what;
  }
  EXPECT_EQ(WriteNtfsPbr(&file), 0);
  EXPECT_EQ(WriteFat16DriveId(&file), 0);
  EXPECT_EQ(WriteFat32DriveId(&file), 0);
  EXPECT_EQ(WritePartitionHiddenSectors(&file, 1), 0);

  // A zero count is refused before any transfer: the failing device logs nothing.
  qx::test::DebugLines lines;
  EXPECT_EQ(WritePartitionHiddenSectors(&file, 0), 0);
  EXPECT_EQ(WritePartitionHeads(&file, 0), 0);
  EXPECT_TRUE(lines.Texts().empty());
  CloseHandle(h);
  EXPECT_EQ(ReadImage(n), before);
}

// The writers' guard: every byte a kind writes must lie in the reserved sectors, and the FSInfo
// bytes need FSInfo at sector 1.
TEST(PbrWriters, Fat32WritersRefuseVolumesWhoseReservedAreaIsTooSmall) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 20);
  HANDLE h = Open(DrivePath(n));
  SetBootSectorSize(512);
  const struct {
    const char* what;
    Writer write;
    uint16_t reserved, fsInfo;
    uint64_t record;
    int expected;
  } cases[] = {
      {"Standard, 3 sectors", WriteFat32Pbr, 3, 1, 0, 1},
      {"Standard, 2 sectors", WriteFat32Pbr, 2, 1, 0, 0},
      {"Standard backup, 8 sectors", WriteFat32Pbr, 8, 1, 6 * 512, 0},
      {"Standard backup, 9 sectors", WriteFat32Pbr, 9, 1, 6 * 512, 1},
      {"BOOTMGR, 12 sectors", WriteFat32BootmgrPbr, 12, 1, 0, 0},
      {"BOOTMGR, 13 sectors", WriteFat32BootmgrPbr, 13, 1, 0, 1},
      {"NTLDR, 8 sectors", WriteFat32NtldrPbr, 8, 1, 0, 0},
      {"ReactOS, 14 sectors", WriteFat32ReactOsPbr, 14, 1, 0, 0},
      {"ReactOS, 15 sectors", WriteFat32ReactOsPbr, 15, 1, 0, 1},
      {"KolibriOS, 1 sector", WriteFat32KolibriOsPbr, 1, 0, 0, 1},
      {"KolibriOS, none", WriteFat32KolibriOsPbr, 0, 1, 0, 0},
      {"FreeDOS, FSInfo at 2", WriteFat32FreeDosPbr, 32, 2, 0, 0},
      {"Standard, FSInfo at 0", WriteFat32Pbr, 32, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = FillWithSoundBpb(n, false, 512, c.record);
    bytes.replace(c.record + 14, 2, Le16(c.reserved));
    bytes.replace(c.record + 48, 2, Le16(c.fsInfo));
    WriteImage(n, bytes);
    SectorFile file{h, c.record};
    EXPECT_EQ(c.write(&file, 0), c.expected);
    if (!c.expected) {
      EXPECT_EQ(ReadImage(n), bytes) << "nothing written";
    }
  }
  CloseHandle(h);
}

}  // namespace
