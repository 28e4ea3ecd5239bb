#include "HardDiskInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disk_support.h"
#include "qx/testing.h"

namespace {

// A descriptor laid out by hand: the version field, then text at the given place.
std::vector<BYTE> Descriptor(size_t size, DWORD at, const std::string& text) {
  std::vector<BYTE> d(size, 0);
  DWORD version = 40;
  std::memcpy(d.data(), &version, 4);
  std::memcpy(d.data() + at, text.data(), std::min(text.size(), size - at));
  return d;
}

TEST(ReadDescriptorText, ReadsOnlyWhatTheDeviceReturned) {
  std::string longSerial(300, 'S');
  struct Case {
    const char* what;
    std::vector<BYTE> descriptor;
    DWORD returned;
    DWORD offset;
    std::wstring text;
  } cases[] = {
      {"blanks trimmed", Descriptor(100, 40, "  WD-123 \t\r\n"), 100, 40, L"WD-123"},
      {"offset 0 reads the version", Descriptor(100, 40, "x"), 100, 0, L"("},
      {"offset past the returned bytes", Descriptor(100, 80, "hidden"), 60, 80, L""},
      {"offset at the end", Descriptor(100, 40, "x"), 100, 100, L""},
      {"a text running past the returned bytes is cut there", Descriptor(100, 56, "ABCDEFGHIJ"), 60, 56, L"ABCD"},
      {"a 300-byte text cut to 259", Descriptor(400, 40, longSerial), 400, 40, std::wstring(259, L'S')},
      {"an empty text", Descriptor(100, 40, ""), 100, 40, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadDescriptorText(c.descriptor.data(), c.returned, c.offset), c.text);
  }
}

TEST(CHardDiskInfo, SerialsFromTheMachinesDisks) {
  qx::test::TempMachine m;
  disktest::ChangeDisk(0, [](qx::disks::Disk& d) {
    d.serial = "  QX-SERIAL-0  ";
    d.revision = "2.10";
  });
  CHardDiskInfo disks;
  HDInfo info;
  ASSERT_TRUE(disks.getSystemHDInfo(info)) << disks.GetErrMsg();
  EXPECT_EQ(info.serialNumber, L"QX-SERIAL-0");
  EXPECT_EQ(info.revision, L"2.10");
  EXPECT_EQ(disks.getPhysicalDriveFromPartitionLetter('C'), 0);
  EXPECT_EQ(disks.getPhysicalDriveFromPartitionLetter(std::string("C:\\")), 0);

  disktest::ChangeDisk(0, [](qx::disks::Disk& d) { d.serial = ""; });
  ASSERT_TRUE(disks.getHDInfoByIndex(0, info));
  EXPECT_EQ(info.serialNumber, L"(");  // an empty serial's offset is 0: the descriptor's own start
}

TEST(CHardDiskInfo, EnumerationStopsAtTheFirstMissingNumber) {
  qx::test::TempMachine m;
  disktest::AddDisk(8 << 20);
  disktest::AddDisk(8 << 20);
  disktest::AddDisk(8 << 20);
  std::string error;
  ASSERT_TRUE(qx::disks::Update(
      qx::machine::Root(),
      [](qx::disks::State& s, std::string*) {
        s.disks.erase(std::remove_if(s.disks.begin(), s.disks.end(), [](auto& d) { return d.number == 2; }),
                      s.disks.end());
        return true;
      },
      &error))
      << error;
  CHardDiskInfo disks;
  EXPECT_TRUE(disks.enumHDInfo());
  EXPECT_EQ(disks.Disks().size(), 2u);
  HDInfo info;
  info.vendor = L"stale";
  EXPECT_FALSE(disks.getHDInfoByIndex(2, info));
  EXPECT_EQ(info.vendor, L"");
}

TEST(CHardDiskInfo, AnUnknownLetterGivesMinusOneAndTheOpensError) {
  qx::test::TempMachine m;
  CHardDiskInfo disks;
  EXPECT_EQ(disks.getPhysicalDriveFromPartitionLetter('Q'), -1);
  std::wstring error = disks.GetErrMsg();
  EXPECT_EQ(error.rfind(L"Err:CreateFile,CHardDiskInfo::getPhysicalDriveFromPartitionLetter,", 0), 0u) << error;
  EXPECT_EQ(error.substr(error.rfind(L',') + 1), std::to_wstring(ERROR_FILE_NOT_FOUND)) << error;
}

}  // namespace
