#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "disk_support.h"
#include "qx/clock.h"
#include "qx/debugout.h"
#include "qx/faults.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "sizes.h"
#include "untouched.h"

using qx::test::kUntouched;

using namespace disktest;

namespace {

using qx::test::kMiB;

struct Transfer {
  const char* name;
  bool write;
  DWORD access;
  int64_t position;
  DWORD size;
  BOOL ok;
  DWORD error;  // when it fails
  DWORD moved;
  int64_t after;  // position afterwards
};

TEST(DiskDevice, TransfersFollowTheSectorRules) {
  qx::test::TempMachine machine;
  const int64_t L = static_cast<int64_t>(kMiB);
  uint32_t n = AddDisk(kMiB);
  const DWORD RW = GENERIC_READ | GENERIC_WRITE;
  const Transfer cases[] = {
      {"whole sector", false, RW, 0, 512, TRUE, 0, 512, 512},
      {"part of a sector", false, RW, 0, 100, FALSE, ERROR_INVALID_PARAMETER, 0, 0},
      {"inside a sector", false, RW, 100, 512, FALSE, ERROR_INVALID_PARAMETER, 0, 100},
      {"at the end", false, RW, L, 512, FALSE, ERROR_SECTOR_NOT_FOUND, 0, L},
      {"past the end", false, RW, L + 512, 512, FALSE, ERROR_SECTOR_NOT_FOUND, 0, L + 512},
      {"over the end", false, RW, L - 512, 1024, TRUE, 0, 512, L},
      {"nothing", false, RW, 0, 0, TRUE, 0, 0, 0},
      {"write without write access", true, GENERIC_READ, 0, 512, FALSE, ERROR_ACCESS_DENIED, 0, 0},
      {"read without read access", false, GENERIC_WRITE, 0, 512, FALSE, ERROR_ACCESS_DENIED, 0, 0},
      {"write", true, RW, 1024, 1024, TRUE, 0, 1024, 2048},
      {"write over the end", true, RW, L - 512, 4096, TRUE, 0, 512, L},
      {"write misaligned", true, RW, 0, 513, FALSE, ERROR_INVALID_PARAMETER, 0, 0},
  };
  const std::vector<char> data(8192, 'w');
  std::vector<char> buffer(8192);
  for (const auto& c : cases) {
    HANDLE h = Open(DrivePath(n), c.access);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
    LARGE_INTEGER to, now;
    to.QuadPart = c.position;
    ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
    SetLastError(77);
    DWORD moved = 99;
    BOOL ok = c.write ? WriteFile(h, data.data(), c.size, &moved, nullptr)
                      : ReadFile(h, buffer.data(), c.size, &moved, nullptr);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(GetLastError(), c.ok ? 0u : c.error) << c.name;
    EXPECT_EQ(moved, c.moved) << c.name;
    LARGE_INTEGER zero{};
    ASSERT_TRUE(SetFilePointerEx(h, zero, &now, FILE_CURRENT));
    EXPECT_EQ(now.QuadPart, c.after) << c.name;
    CloseHandle(h);
  }
  std::ifstream image(ImagePath(n), std::ios::binary);
  std::string bytes(2048, '\0');
  image.read(bytes.data(), 2048);
  EXPECT_EQ(bytes.substr(0, 1024), std::string(1024, '\0'));
  EXPECT_EQ(bytes.substr(1024), std::string(1024, 'w'));
}

TEST(DiskDevice, PositionsAndFlush) {
  qx::test::TempMachine machine;
  HANDLE h = Open(DrivePath(AddDisk(kMiB)));
  LARGE_INTEGER d, now;
  d.QuadPart = -1;
  EXPECT_FALSE(SetFilePointerEx(h, d, &now, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  d.QuadPart = 4096;
  EXPECT_TRUE(SetFilePointerEx(h, d, &now, FILE_END));
  EXPECT_EQ(now.QuadPart, static_cast<LONGLONG>(kMiB + 4096));
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  HANDLE reader = Open(DrivePath(1), GENERIC_READ);
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
}

TEST(DiskDevice, OpensNameDisksVolumesAndPartitions) {
  qx::test::TempMachine machine;
  const struct {
    const wchar_t* path;
    DWORD error;  // 0 opens
  } cases[] = {
      {L"\\\\.\\PhysicalDrive0", 0},
      {L"\\\\.\\physicaldrive1", 0},
      {L"\\\\.\\PhysicalDrive9", 2},
      {L"\\\\.\\C:", 0},
      {L"\\\\?\\D:", 0},
      {L"\\\\.\\Q:", 2},
      {L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition0", 0},
      {L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition2", 0},  // the MSR: a partition, no volume
      {L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition9", 2},
      {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}", 2},
      {L"\\\\.\\Nothing", 2},
  };
  AddDisk(kMiB);
  for (const auto& c : cases) {
    HANDLE h = Open(c.path, 0);
    EXPECT_EQ(h == INVALID_HANDLE_VALUE ? GetLastError() : 0u, c.error) << qx::utf8::Encode(c.path);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // The volume of C: by its GUID, as the mount table names it.
  std::string guid = Disks().mounts.at('C');
  HANDLE h = Open(L"\\\\?\\Volume" + std::wstring(guid.begin(), guid.end()), 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(DiskDevice, DataAccessNeedsAnElevatedUser) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"user": {"elevated": false}})"));
  uint32_t n = AddDisk(kMiB);
  EXPECT_EQ(Open(DrivePath(n), GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE h = Open(DrivePath(n), 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DISK_GEOMETRY g{};
  EXPECT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g));
  PARTITION_INFORMATION p{};
  EXPECT_FALSE(Control(h, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &p, sizeof p));  // needs read access
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
}

TEST(DiskDevice, ShareModesHoldPerDisk) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(kMiB);
  HANDLE reader = Open(DrivePath(n), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(DrivePath(n), GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE second = Open(DrivePath(n), GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  HANDLE query = Open(DrivePath(n), 0, 0);  // no data access: shares with anything
  EXPECT_NE(query, INVALID_HANDLE_VALUE);
  HANDLE other = Open(DrivePath(0), GENERIC_WRITE);  // another disk
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  for (HANDLE h : {reader, second, query, other}) CloseHandle(h);
  HANDLE writer = Open(DrivePath(n), GENERIC_WRITE);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

TEST(DiskDevice, LocksNeedTheOnlyHandleAndNoHolder) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(0x1234, {{kMiB, 8 * kMiB, 0x0C}});
  ASSERT_TRUE(CreateMbr(h, 0x1234));
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  HANDLE other = Open(DrivePath(n), 0);
  EXPECT_FALSE(Control(h, FSCTL_LOCK_VOLUME, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(other);
  EXPECT_TRUE(Control(h, FSCTL_LOCK_VOLUME, nullptr, 0));
  EXPECT_TRUE(Control(h, FSCTL_UNLOCK_VOLUME, nullptr, 0));
  EXPECT_TRUE(Control(h, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0));

  std::string guid = Disks().Find(n)->volumes.at(0).guid;
  HANDLE volume = Open(L"\\\\?\\Volume" + std::wstring(guid.begin(), guid.end()));
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Control(volume, FSCTL_LOCK_VOLUME, nullptr, 0));  // the disk handle is no handle of the volume
  EXPECT_TRUE(Control(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0));
  EXPECT_TRUE(Control(volume, FSCTL_UNLOCK_VOLUME, nullptr, 0));
  std::string error;
  ASSERT_TRUE(qx::disks::Update(
      qx::machine::Root(),
      [&](qx::disks::State& s, std::string*) {
        s.Find(n)->holders.push_back({4242, "explorer.exe", guid});
        return true;
      },
      &error));
  EXPECT_FALSE(Control(volume, FSCTL_LOCK_VOLUME, nullptr, 0));
  EXPECT_FALSE(Control(h, FSCTL_LOCK_VOLUME, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(volume);
  CloseHandle(h);
}

TEST(DiskDevice, FolderBackedVolumesRefuseLocksAndRawWrites) {
  qx::test::TempMachine machine;
  HANDLE c = Open(L"\\\\.\\C:");
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  std::vector<char> sector(512);
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(c, sector.data(), 512, &n, nullptr));
  EXPECT_EQ(std::string(sector.data() + 3, 8), "NTFS    ");
  EXPECT_FALSE(WriteFile(c, sector.data(), 512, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(Control(c, FSCTL_LOCK_VOLUME, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(c);
  // Through the disk: the volume's range is refused, the table's layout change too.
  HANDLE disk = Open(DrivePath(0));
  const auto disks = Disks();  // Disks() makes a new state: references into it need it kept
  const auto& v = disks.Find(0)->volumes.at(1);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(v.offset);
  SetFilePointerEx(disk, at, nullptr, FILE_BEGIN);
  EXPECT_FALSE(WriteFile(disk, sector.data(), 512, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CreateMbr(disk, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(disk);
}

TEST(DiskDevice, GeometryDescriptorsAndNumbers) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(1 << 30, 4096, true, "usb");
  HANDLE h = Open(DrivePath(n), 0);
  BYTE buffer[256] = {};
  DWORD got = 0;
  ASSERT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer, sizeof buffer, &got));
  auto* g = reinterpret_cast<DISK_GEOMETRY_EX*>(buffer);
  EXPECT_EQ(got, 32u + sizeof(DISK_PARTITION_INFO) + sizeof(DISK_DETECTION_INFO));
  EXPECT_EQ(g->DiskSize.QuadPart, 1 << 30);
  EXPECT_EQ(g->Geometry.BytesPerSector, 4096u);
  EXPECT_EQ(g->Geometry.MediaType, RemovableMedia);
  EXPECT_EQ(g->Geometry.TracksPerCylinder, 255u);
  EXPECT_EQ(g->Geometry.SectorsPerTrack, 63u);
  EXPECT_EQ(g->Geometry.Cylinders.QuadPart, (1 << 30) / (255 * 63 * 4096));
  EXPECT_EQ(DiskGeometryGetPartition(g)->PartitionStyle, PARTITION_STYLE_RAW);
  ASSERT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer, 32, &got));
  EXPECT_EQ(got, 32u);
  EXPECT_FALSE(Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, buffer, 23, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  STORAGE_DEVICE_NUMBER number{};
  ASSERT_TRUE(Control(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got));
  EXPECT_EQ(got, 12u);
  EXPECT_EQ(number.DeviceType, static_cast<DWORD>(FILE_DEVICE_DISK));
  EXPECT_EQ(number.DeviceNumber, n);
  EXPECT_EQ(number.PartitionNumber, 0u);

  STORAGE_PROPERTY_QUERY q{StorageDeviceProperty, PropertyStandardQuery, {0}};
  STORAGE_DESCRIPTOR_HEADER header{};
  ASSERT_TRUE(Control(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, &header, sizeof header, &got));
  EXPECT_EQ(got, 8u);
  std::vector<BYTE> full(header.Size);
  ASSERT_TRUE(Control(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, full.data(), full.size(), &got));
  auto* d = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(full.data());
  EXPECT_EQ(got, header.Size);
  EXPECT_EQ(d->BusType, BusTypeUsb);
  EXPECT_TRUE(d->RemovableMedia);
  EXPECT_STREQ(reinterpret_cast<char*>(full.data() + d->ProductIdOffset), "USB Flash Disk");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(full.data() + d->SerialNumberOffset)), Disks().Find(n)->serial);

  STORAGE_HOTPLUG_INFO hot{};
  ASSERT_TRUE(Control(h, IOCTL_STORAGE_GET_HOTPLUG_INFO, nullptr, 0, &hot, sizeof hot, &got));
  EXPECT_TRUE(hot.MediaRemovable && hot.DeviceHotplug);
  EXPECT_FALSE(Control(h, CTL_CODE(FILE_DEVICE_DISK, 0x7FF, METHOD_BUFFERED, FILE_ANY_ACCESS), nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(h);
}

TEST(DiskDevice, LayoutsListAsWindowsListsThem) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(256 * kMiB);
  HANDLE h = Open(DrivePath(n));
  std::vector<BYTE> out(4096);
  DWORD got = 0;
  ASSERT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, out.data(), out.size(), &got));
  EXPECT_EQ(got, 48u);
  EXPECT_EQ(reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(out.data())->PartitionStyle, PARTITION_STYLE_RAW);

  // Primary, extended container and two logical partitions: three tables of four.
  ASSERT_TRUE(CreateMbr(h, 0xCAFE));
  auto layout = MbrLayout(0xCAFE, {{kMiB, 32 * kMiB, 0x07}, {64 * kMiB, 128 * kMiB, 0x0F}}, 12);
  SetMbrEntry(layout, 4, 65 * kMiB, 16 * kMiB, 0x07);
  SetMbrEntry(layout, 5, 96 * kMiB, 32 * kMiB, 0x05);
  SetMbrEntry(layout, 8, 97 * kMiB, 16 * kMiB, 0x0C);
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  ASSERT_FALSE(Control(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, out.data(), 48 + 144 * 11, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, out.data(), out.size(), &got));
  auto* r = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(out.data());
  EXPECT_EQ(got, 48u + 12 * 144);
  ASSERT_EQ(r->PartitionCount, 12u);
  EXPECT_EQ(r->Mbr.Signature, 0xCAFEu);
  const struct {
    int slot;
    uint64_t start, length;
    BYTE type;
    DWORD number;
  } want[] = {{0, kMiB, 32 * kMiB, 0x07, 1},
              {1, 64 * kMiB, 128 * kMiB, 0x0F, 0},
              {2, 0, 0, 0, 0},
              {4, 65 * kMiB, 16 * kMiB, 0x07, 2},
              {5, 96 * kMiB, 32 * kMiB, 0x05, 0},
              {6, 0, 0, 0, 0},
              {8, 97 * kMiB, 16 * kMiB, 0x0C, 3},
              {9, 0, 0, 0, 0}};
  for (const auto& w : want) {
    const auto& p = r->PartitionEntry[w.slot];
    EXPECT_EQ(static_cast<uint64_t>(p.StartingOffset.QuadPart), w.start) << w.slot;
    EXPECT_EQ(static_cast<uint64_t>(p.PartitionLength.QuadPart), w.length) << w.slot;
    EXPECT_EQ(p.Mbr.PartitionType, w.type) << w.slot;
    EXPECT_EQ(p.PartitionNumber, w.number) << w.slot;
  }
  // Volumes: every partition but the containers, numbered as listed.
  const auto disks = Disks();
  const auto* d = disks.Find(n);
  ASSERT_EQ(d->volumes.size(), 3u);
  EXPECT_EQ(d->volumes[2].partition, 3u);
  EXPECT_EQ(d->volumes[2].offset, 97 * kMiB);

  PARTITION_INFORMATION_EX whole{};
  ASSERT_TRUE(Control(h, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &whole, sizeof whole, &got));
  EXPECT_EQ(got, 144u);
  EXPECT_EQ(whole.PartitionLength.QuadPart, static_cast<LONGLONG>(256 * kMiB));
  EXPECT_EQ(whole.PartitionNumber, 0u);
  PARTITION_INFORMATION old{};
  EXPECT_TRUE(Control(h, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &old, sizeof old, &got));
  EXPECT_EQ(got, 32u);

  // Bad entries change nothing.
  auto bad = MbrLayout(0xCAFE, {{kMiB, 32 * kMiB, 0x07}, {16 * kMiB, 32 * kMiB, 0x07}});
  EXPECT_FALSE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, bad.data(), bad.size()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  auto misaligned = MbrLayout(0xCAFE, {{kMiB + 100, 32 * kMiB, 0x07}});
  EXPECT_FALSE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, misaligned.data(), misaligned.size()));
  auto outside = MbrLayout(0xCAFE, {{kMiB, 512 * kMiB, 0x07}});
  EXPECT_FALSE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, outside.data(), outside.size()));
  EXPECT_EQ(Disks().Find(n)->volumes.size(), 3u);
  CloseHandle(h);
}

TEST(DiskDevice, GptPartitionInfoAndExtents) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 4096);
  HANDLE h = Open(DrivePath(n));
  CREATE_DISK cd{};
  cd.PartitionStyle = PARTITION_STYLE_GPT;
  ASSERT_TRUE(Control(h, IOCTL_DISK_CREATE_DISK, &cd, sizeof cd));
  const size_t header = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  std::vector<BYTE> in(header + 144);
  auto* l = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(in.data());
  l->PartitionStyle = PARTITION_STYLE_GPT;
  l->PartitionCount = 1;
  l->PartitionEntry[0].PartitionStyle = PARTITION_STYLE_GPT;
  l->PartitionEntry[0].StartingOffset.QuadPart = kMiB;
  l->PartitionEntry[0].PartitionLength.QuadPart = 16 * kMiB;
  static const GUID basic = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};
  l->PartitionEntry[0].Gpt.PartitionType = basic;
  std::u16string name = u"Main Data Partition";
  std::copy(name.begin(), name.end(), l->PartitionEntry[0].Gpt.Name);
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, in.data(), in.size()));
  PARTITION_INFORMATION old{};
  EXPECT_FALSE(Control(h, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &old, sizeof old));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));

  HANDLE part = Open(L"\\\\?\\GLOBALROOT\\Device\\Harddisk" + std::to_wstring(n) + L"\\Partition1");
  ASSERT_NE(part, INVALID_HANDLE_VALUE);
  PARTITION_INFORMATION_EX p{};
  ASSERT_TRUE(Control(part, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &p, sizeof p));
  EXPECT_EQ(p.PartitionStyle, PARTITION_STYLE_GPT);
  EXPECT_EQ(p.StartingOffset.QuadPart, static_cast<LONGLONG>(kMiB));
  EXPECT_EQ(p.PartitionNumber, 1u);
  EXPECT_EQ(std::u16string(p.Gpt.Name), name);
  VOLUME_DISK_EXTENTS e{};
  DWORD got = 0;
  ASSERT_TRUE(Control(part, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &e, sizeof e, &got));
  EXPECT_EQ(got, 32u);
  EXPECT_EQ(e.NumberOfDiskExtents, 1u);
  EXPECT_EQ(e.Extents[0].DiskNumber, n);
  EXPECT_EQ(e.Extents[0].ExtentLength.QuadPart, static_cast<LONGLONG>(16 * kMiB));
  CloseHandle(part);
  // A spanned volume by the fault rule: the first extent, and 234.
  std::string guid = Disks().Find(n)->volumes.at(0).guid;
  qx::faults::Add({{"volume", guid}, {"extents", 2}});
  part = Open(L"\\\\?\\Volume" + std::wstring(guid.begin(), guid.end()));
  EXPECT_FALSE(Control(part, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &e, sizeof e, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(e.NumberOfDiskExtents, 2u);
  EXPECT_FALSE(Control(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &e, sizeof e, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(part);
  CloseHandle(h);
}

TEST(DiskDevice, VolumeGuidsFollowTheTableAndKeepTheirLetters) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(64 * kMiB, 512, true, "usb");
  ChangeDisk(n, [](qx::disks::Disk& d) { d.serial = "QX0001"; });
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(0x5151, {{kMiB, 8 * kMiB, 0x0C}, {16 * kMiB, 8 * kMiB, 0x07}});
  ASSERT_TRUE(CreateMbr(h, 0x5151));
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  auto before = Disks().Find(n)->volumes;
  ASSERT_EQ(before.size(), 2u);
  // Named by the disk's identity, serial and the offset alone: every process and every run derives them.
  EXPECT_EQ(before[0].guid, "{a70c254d-7458-35c9-838a-263daee0e166}");
  qx::parttable::Layout gpt;
  gpt.style = qx::parttable::Style::Gpt;
  ASSERT_TRUE(qx::parttable::ParseGuid("{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}", &gpt.diskId));
  EXPECT_EQ(qx::disks::VolumeGuid(gpt, kMiB), "{d99f7302-a2b2-3cd3-a3d2-e10388648bda}");
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 1, 'E', &error)) << error;

  // A raw write of another table changes nothing until the properties are updated.
  std::vector<char> sector(512);
  std::ifstream(ImagePath(n), std::ios::binary).read(sector.data(), 512);
  sector[446 + 8] = 0;  // the first entry moves from LBA 0x800 to 0x1000
  sector[446 + 9] = 0x10;
  LARGE_INTEGER zero{};
  DWORD moved = 0;
  SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
  ASSERT_TRUE(WriteFile(h, sector.data(), 512, &moved, nullptr));
  EXPECT_EQ(Disks().Find(n)->volumes[0].offset, before[0].offset);
  ASSERT_TRUE(Control(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0));
  auto moved1 = Disks().Find(n)->volumes;
  EXPECT_EQ(moved1[0].offset, 2 * kMiB);
  EXPECT_NE(moved1[0].guid, before[0].guid);
  EXPECT_GT(moved1[0].device, before[1].device);  // device numbers are never reused
  EXPECT_EQ(moved1[1].guid, before[1].guid);
  EXPECT_EQ(moved1[1].device, before[1].device);

  // Cleared and laid out again at the same offsets: the same GUIDs, the letter back.
  CREATE_DISK raw{};
  raw.PartitionStyle = PARTITION_STYLE_RAW;
  ASSERT_TRUE(Control(h, IOCTL_DISK_CREATE_DISK, &raw, sizeof raw));
  EXPECT_TRUE(Disks().Find(n)->volumes.empty());
  ASSERT_TRUE(CreateMbr(h, 0x5151));
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  auto after = Disks().Find(n)->volumes;
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].guid, before[0].guid);
  EXPECT_EQ(after[1].guid, before[1].guid);
  EXPECT_EQ(Disks().LetterOf(after[0].guid), 'E');

  // The letter and the GLOBALROOT name reach the same bytes.
  std::vector<char> pattern(4096);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7 + 1);
  LARGE_INTEGER at;
  at.QuadPart = kMiB;
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  ASSERT_TRUE(WriteFile(h, pattern.data(), 4096, &moved, nullptr));
  for (const wchar_t* path : {L"\\\\.\\E:", L"\\\\?\\E:"}) {
    HANDLE v = Open(path, GENERIC_READ);
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    std::vector<char> got(4096);
    ASSERT_TRUE(ReadFile(v, got.data(), 4096, &moved, nullptr));
    EXPECT_EQ(got, pattern);
    CloseHandle(v);
  }
  HANDLE p = Open(L"\\\\?\\GLOBALROOT\\Device\\Harddisk" + std::to_wstring(n) + L"\\Partition1", GENERIC_READ);
  std::vector<char> got(4096);
  ASSERT_TRUE(ReadFile(p, got.data(), 4096, &moved, nullptr));
  EXPECT_EQ(got, pattern);
  CloseHandle(p);

  wchar_t target[64];
  std::wstring e = L"\\Device\\HarddiskVolume" + std::to_wstring(after[0].device);
  EXPECT_EQ(QueryDosDeviceW(L"E:", target, 64), e.size() + 2);
  EXPECT_EQ(target[e.size() + 1], L'\0');
  EXPECT_EQ(std::wstring(target), L"\\Device\\HarddiskVolume" + std::to_wstring(after[0].device));
  std::wstring volumeName = L"Volume" + std::wstring(after[1].guid.begin(), after[1].guid.end());
  EXPECT_GT(QueryDosDeviceW(volumeName.c_str(), target, 64), 0u);
  EXPECT_EQ(std::wstring(target), L"\\Device\\HarddiskVolume" + std::to_wstring(after[1].device));
  std::wstring drive = L"PhysicalDrive" + std::to_wstring(n);
  EXPECT_GT(QueryDosDeviceW(drive.c_str(), target, 64), 0u);
  EXPECT_EQ(std::wstring(target), L"\\Device\\Harddisk" + std::to_wstring(n) + L"\\DR" + std::to_wstring(n));
  EXPECT_EQ(QueryDosDeviceW(drive.c_str(), target, 5), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(QueryDosDeviceW(L"Q:", target, 64), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  char narrow[64];
  EXPECT_GT(QueryDosDeviceA("C:", narrow, 64), 0u);
  EXPECT_EQ(std::string(narrow).rfind("\\Device\\HarddiskVolume", 0), 0u);
  CloseHandle(h);
}

TEST(DiskDevice, TheGuardKeepsImagesInsideTheDiskFolder) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(kMiB);
  std::filesystem::create_symlink("/dev/null", qx::machine::Root() + "/disks/null.img");
  std::filesystem::create_symlink(ImagePath(n), qx::machine::Root() + "/disks/inside.img");
  for (const char* image : {"../../etc/passwd", "/dev/sda", "null.img", "", "..", "inside.img"}) {
    std::string error;
    ASSERT_TRUE(qx::disks::Update(
        qx::machine::Root(),
        [&](qx::disks::State& s, std::string*) {
          s.Find(n)->image = image;
          return true;
        },
        &error));
    HANDLE h = Open(DrivePath(n), GENERIC_READ);
    bool inside = std::string(image) == "inside.img";
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, inside) << image;
    if (!inside) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << image;
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

TEST(DiskDevice, FaultRulesFailTransfersAndOpens) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(kMiB);
  qx::faults::Add({{"disk", n}, {"read_error", 2}, {"times", 1}});
  qx::faults::Add({{"disk", n}, {"write_error", 4}, {"error", 23}});
  qx::faults::Add({{"disk", n}, {"short_write", 9}});
  qx::faults::Add({{"disk", n}, {"open_busy", 2}});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Open(DrivePath(n)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  HANDLE h = Open(DrivePath(n));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<char> buffer(4096, 'x');
  DWORD moved = 7;
  LARGE_INTEGER at, now, zero{};
  at.QuadPart = 1024;
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  EXPECT_FALSE(ReadFile(h, buffer.data(), 1024, &moved, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
  SetFilePointerEx(h, zero, &now, FILE_CURRENT);
  EXPECT_EQ(now.QuadPart, 1024);                                   // nothing moved
  EXPECT_TRUE(ReadFile(h, buffer.data(), 1024, &moved, nullptr));  // "times": 1
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  EXPECT_FALSE(WriteFile(h, buffer.data(), 2048, &moved, nullptr));  // sectors 2-5 hold 4
  EXPECT_EQ(GetLastError(), ERROR_CRC);
  at.QuadPart = 3072;  // sectors 6-13: the short write stops before 9
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  EXPECT_TRUE(WriteFile(h, buffer.data(), 4096, &moved, nullptr));
  EXPECT_EQ(moved, 1536u);
  SetFilePointerEx(h, zero, &now, FILE_CURRENT);
  EXPECT_EQ(now.QuadPart, 3072 + 1536);
  CloseHandle(h);
}

// "after": K lets the first K matching transfers through; transfers elsewhere are not counted.
TEST(DiskDevice, AFaultRuleAppliesAfterItsFirstMatchingTransfers) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(kMiB);
  qx::faults::Add({{"disk", n}, {"write_error", 0}, {"after", 2}, {"times", 1}});
  HANDLE h = Open(DrivePath(n));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<char> buffer(512, 'x');
  const struct {
    LONGLONG at;
    BOOL ok;
  } writes[] = {{0, TRUE}, {512, TRUE}, {0, TRUE}, {0, FALSE}, {0, TRUE}};
  for (size_t i = 0; i < sizeof writes / sizeof writes[0]; ++i) {
    LARGE_INTEGER at;
    at.QuadPart = writes[i].at;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    DWORD moved = 0;
    EXPECT_EQ(WriteFile(h, buffer.data(), 512, &moved, nullptr), writes[i].ok) << i;
  }
  CloseHandle(h);
}

TEST(DiskDevice, AHangingOpenEndsWithCancelSynchronousIo) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"clock": {"mode": "manual"}})"));
  uint32_t n = AddDisk(kMiB);
  qx::faults::Add({{"disk", n}, {"hang_on_open", true}, {"times", 1}});
  struct Request {
    std::wstring path;
    HANDLE h = nullptr;
    DWORD error = 0;
  } r{DrivePath(n)};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* r = static_cast<Request*>(p);
        r->h = Open(r->path);
        r->error = GetLastError();
        return 0;
      },
      &r, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (qx::clock::Waiters() == 0) std::this_thread::yield();
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CancelSynchronousIo(thread));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(r.h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(CancelSynchronousIo(thread));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  CloseHandle(thread);
  HANDLE h = Open(DrivePath(n));  // "times": 1
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// What a handle opened before a disk was pulled out can still do: nothing.
void ExpectDisconnected(HANDLE h, const char* what) {
  SCOPED_TRACE(what);
  std::vector<char> buffer(4096, 'p');
  DISK_GEOMETRY geometry{};
  DWORD moved = kUntouched;
  const struct {
    const char* name;
    std::function<BOOL()> call;
  } calls[] = {
      {"read", [&] { return ReadFile(h, buffer.data(), 512, &moved, nullptr); }},
      {"write", [&] { return WriteFile(h, buffer.data(), 4096, &moved, nullptr); }},
      {"flush", [&] { return FlushFileBuffers(h); }},
      {"control code",
       [&] { return Control(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry); }},
      {"lock", [&] { return Control(h, FSCTL_LOCK_VOLUME, nullptr, 0); }},
  };
  for (const auto& c : calls) {
    SetLastError(kUntouched);
    moved = kUntouched;
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) << c.name;
    if (moved != kUntouched) {
      EXPECT_EQ(moved, 0u) << c.name;
    }
  }
}

TEST(DiskDevice, APulledDiskLeavesItsNamesAndItsHandlesFailUntilReopened) {
  qx::test::TempMachine machine;
  uint32_t n = PartitionedDisk(32 * kMiB, {{kMiB, 8 * kMiB, 0x0C}, {16 * kMiB, 8 * kMiB, 0x07}}, 'E');
  std::string error;
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), n, 2, 'F', &error)) << error;
  const std::string partition = "\\Device\\Harddisk" + std::to_string(n) + "\\Partition2";
  ASSERT_TRUE(qx::disks::Update(
      qx::machine::Root(), [&](qx::disks::State& s, std::string*) { return s.dosDevices['G'] = partition, true; },
      &error));
  const auto volumes = Disks().Find(n)->volumes;
  const auto before = ImageBytes(n, 0, 4096);
  HANDLE drive = Open(DrivePath(n));
  HANDLE volume = Open(L"\\\\.\\E:");
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);

  ASSERT_TRUE(qx::disks::RemoveDisk(qx::machine::Root(), n, &error)) << error;
  auto state = Disks();
  EXPECT_EQ(state.Find(n), nullptr);
  ASSERT_EQ(state.absent.size(), 1u);
  EXPECT_EQ(state.absent[0].number, n);
  EXPECT_EQ(state.absent[0].image, "disk" + std::to_string(n) + ".img");
  EXPECT_TRUE(state.absent[0].volumes.empty());
  for (char letter : {'E', 'F', 'G'}) {
    EXPECT_FALSE(state.mounts.count(letter)) << letter;
    EXPECT_FALSE(state.dosDevices.count(letter)) << letter;
  }
  EXPECT_TRUE(state.mounts.count('C'));
  EXPECT_FALSE(qx::disks::RemoveDisk(qx::machine::Root(), n, &error));

  ExpectDisconnected(drive, "the disk");
  ExpectDisconnected(volume, "its volume");
  EXPECT_EQ(ImageBytes(n, 0, 4096), before);  // nothing moved
  const std::wstring names[] = {DrivePath(n), L"\\\\.\\E:", L"\\\\?\\F:",
                                L"\\\\?\\Volume" + qx::utf8::Decode(volumes[0].guid),
                                L"\\\\?\\GLOBALROOT" + qx::utf8::Decode(partition)};
  for (const auto& name : names) {
    SetLastError(kUntouched);
    EXPECT_EQ(Open(name), INVALID_HANDLE_VALUE) << qx::utf8::Encode(name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << qx::utf8::Encode(name);
  }
  wchar_t target[64];
  EXPECT_EQ(QueryDosDeviceW((L"PhysicalDrive" + std::to_wstring(n)).c_str(), target, 64), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Put back: its volumes from its table, no letters; old handles still name the pulled stick.
  ASSERT_TRUE(qx::disks::InsertDisk(qx::machine::Root(), n, &error)) << error;
  EXPECT_FALSE(qx::disks::InsertDisk(qx::machine::Root(), n, &error));
  state = Disks();
  ASSERT_NE(state.Find(n), nullptr);
  ASSERT_EQ(state.Find(n)->volumes.size(), 2u);
  EXPECT_EQ(state.Find(n)->volumes[0].guid, volumes[0].guid);
  EXPECT_TRUE(state.absent.empty());
  for (const auto& v : state.Find(n)->volumes) EXPECT_FALSE(state.LetterOf(v.guid));
  ExpectDisconnected(drive, "the disk, put back");
  HANDLE again = Open(DrivePath(n));
  std::vector<char> sector(512);
  DWORD moved = 0;
  EXPECT_TRUE(ReadFile(again, sector.data(), 512, &moved, nullptr));
  EXPECT_EQ(moved, 512u);
  for (HANDLE h : {drive, volume, again}) EXPECT_TRUE(CloseHandle(h));
}

TEST(DiskDevice, AnUnplugFaultPullsTheDiskOnTheFirstTransferOverItsSector) {
  qx::test::TempMachine machine;
  uint32_t n = AddDisk(kMiB, 512, true, "usb");
  qx::faults::Add({{"disk", n}, {"unplug_at", 8}});
  HANDLE h = Open(DrivePath(n));
  std::vector<char> data(4096, 'u');
  DWORD moved = kUntouched;
  ASSERT_TRUE(WriteFile(h, data.data(), 2048, &moved, nullptr));  // sectors 0-3
  SetLastError(kUntouched);
  moved = kUntouched;
  EXPECT_FALSE(WriteFile(h, data.data(), 4096, &moved, nullptr));  // sectors 4-11 reach 8
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(moved, 0u);
  LARGE_INTEGER zero{}, now;
  ASSERT_TRUE(SetFilePointerEx(h, zero, &now, FILE_CURRENT));
  EXPECT_EQ(now.QuadPart, 2048);
  EXPECT_EQ(ImageBytes(n, 2048, 4096), std::vector<uint8_t>(4096, 0));
  EXPECT_EQ(ImageBytes(n, 0, 2048), std::vector<uint8_t>(2048, 'u'));
  EXPECT_EQ(Disks().Find(n), nullptr);
  ExpectDisconnected(h, "after the fault");
  CloseHandle(h);

  // Put back, the stick takes the same transfer: the rule fires once per process.
  std::string error;
  ASSERT_TRUE(qx::disks::InsertDisk(qx::machine::Root(), n, &error)) << error;
  h = Open(DrivePath(n));
  LARGE_INTEGER at;
  at.QuadPart = 2048;
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  EXPECT_TRUE(WriteFile(h, data.data(), 4096, &moved, nullptr));
  EXPECT_EQ(moved, 4096u);
  CloseHandle(h);
}

TEST(Messages, FormatMessageTextsAndModules) {
  wchar_t text[256];
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  ASSERT_EQ(FormatMessageW(flags, nullptr, 87, 0x409, text, 256, nullptr), 29u);
  EXPECT_EQ(std::wstring(text), L"The parameter is incorrect.\r\n");
  EXPECT_EQ(FormatMessageW(flags, nullptr, 4711, 0x409, text, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(FormatMessageW(flags, nullptr, 87, 0x409, text, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  EXPECT_EQ(GetModuleHandleA("wininet.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE inet = LoadLibraryExW(L"WinInet", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(inet, nullptr);
  EXPECT_EQ(GetModuleHandleA("WININET.DLL"), inet);
  ASSERT_GT(FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, inet, 12029, 0x409, text, 256, nullptr), 0u);
  EXPECT_EQ(std::wstring(text), L"A connection with the server could not be established\r\n");
  ASSERT_GT(FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, inet, 5, 0x409, text, 256, nullptr), 0u);
  EXPECT_EQ(std::wstring(text), L"Access is denied.\r\n");  // the system table behind the module's
  EXPECT_TRUE(FreeLibrary(inet));
  EXPECT_EQ(GetModuleHandleA("wininet"), nullptr);
  EXPECT_NE(GetModuleHandleA("ntdll"), nullptr);  // mapped into every process
  EXPECT_EQ(LoadLibraryExW(L"ntdll.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), GetModuleHandleW(L"NTDLL"));
  EXPECT_EQ(LoadLibraryExW(L"fmifs", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(DebugOutput, GoesToTheLogAndTheListeners) {
  qx::test::TempMachine machine;
  std::vector<std::wstring> heard;
  int id = qx::debugout::Listen([&](const std::wstring& t) { heard.push_back(t); });
  SetLastError(kUntouched);
  OutputDebugStringW(L"中文 line\r\n");
  EXPECT_EQ(GetLastError(), kUntouched);
  OutputDebugStringA("ascii");
  qx::debugout::Unlisten(id);
  OutputDebugStringW(L"unheard");
  EXPECT_EQ(heard, (std::vector<std::wstring>{L"中文 line\r\n", L"ascii"}));
  std::ifstream in(machine.Path("out/debug.log"), std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log, "中文 line\r\nasciiunheard");
}

}  // namespace

namespace {

std::wstring VolumePath(const std::string& guid, const std::wstring& tail) {
  return L"\\\\?\\Volume" + std::wstring(guid.begin(), guid.end()) + L"\\" + tail;
}

TEST(DiskDevice, VolumeGuidPathsReachTheVolumeFolders) {
  qx::test::TempMachine machine;
  auto disks = Disks();
  const auto& esp = disks.Find(0)->volumes.at(0);
  ASSERT_TRUE(CreateDirectoryW(VolumePath(esp.guid, L"Probe").c_str(), nullptr));
  HANDLE f =
      CreateFileW(VolumePath(esp.guid, L"Probe\\boot.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(f, "esp", 3, &n, nullptr);
  CloseHandle(f);
  std::ifstream in(machine.Path(esp.folder + "/Probe/boot.txt"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "esp");
  // A lettered volume is its drive; the root path of a volume is a folder.
  EXPECT_EQ(GetFileAttributesW(VolumePath(disks.mounts.at('C'), L"Windows").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_NE(GetFileAttributesW(VolumePath(esp.guid, L"").c_str()), INVALID_FILE_ATTRIBUTES);

  uint32_t usb = AddDisk(64 << 20, 512, true, "usb");
  HANDLE h = Open(DrivePath(usb));
  auto layout = MbrLayout(7, {{1 << 20, 8 << 20, 0x0C}});
  ASSERT_TRUE(CreateMbr(h, 7));
  ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  std::string image = Disks().Find(usb)->volumes.at(0).guid;
  EXPECT_EQ(GetFileAttributesW(VolumePath(image, L"x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNRECOGNIZED_VOLUME));
  EXPECT_EQ(GetFileAttributesW(VolumePath("{00000000-0000-0000-0000-000000000001}", L"x").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// Two sticks written from one image (same signature, same table) keep apart by their serials.
TEST(DiskDevice, ClonedSticksGetVolumesOfTheirOwn) {
  qx::test::TempMachine machine;
  auto layout = MbrLayout(0x49464555, {{kMiB, 8 * kMiB, 0x0C}});
  std::vector<uint32_t> sticks;
  for (char mark : {'A', 'B'}) {
    uint32_t n = AddDisk(16 * kMiB, 512, true, "usb");
    HANDLE h = Open(DrivePath(n));
    ASSERT_TRUE(CreateMbr(h, 0x49464555));
    ASSERT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
    std::vector<char> sector(512, mark);
    LARGE_INTEGER at;
    at.QuadPart = kMiB;
    DWORD moved = 0;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(h, sector.data(), 512, &moved, nullptr));
    // The layout reports each MBR entry's id as its volume GUID.
    std::vector<BYTE> read(4096);
    ASSERT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, read.data(), read.size()));
    const auto& entry = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(read.data())->PartitionEntry[0];
    qx::parttable::Guid id;
    std::memcpy(id.data(), &entry.Mbr.PartitionId, 16);
    EXPECT_EQ(qx::parttable::GuidText(id, true), Disks().Find(n)->volumes.at(0).guid);
    CloseHandle(h);
    sticks.push_back(n);
  }
  auto first = Disks().Find(sticks[0])->volumes.at(0).guid, second = Disks().Find(sticks[1])->volumes.at(0).guid;
  EXPECT_NE(first, second);
  std::string error;
  ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), sticks[1], &error)) << error;
  EXPECT_EQ(Disks().Find(sticks[1])->volumes.at(0).guid, second);  // stable
  ASSERT_TRUE(qx::disks::SetLetter(qx::machine::Root(), sticks[1], 1, 'F', &error)) << error;
  struct Row {
    const char* what;
    std::wstring path;
    char mark;
  } rows[] = {
      {"the first by its GUID", L"\\\\?\\Volume" + qx::utf8::Decode(first), 'A'},
      {"the second by its GUID", L"\\\\?\\Volume" + qx::utf8::Decode(second), 'B'},
      {"the second by its letter", L"\\\\.\\F:", 'B'},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HANDLE v = Open(r.path, GENERIC_READ);
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    std::vector<char> got(512);
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(v, got.data(), 512, &n, nullptr));
    EXPECT_EQ(got[0], r.mark);
    CloseHandle(v);
  }
}

// "\\?\Volume{G}" with G a GPT partition's own GUID opens that partition's volume.
TEST(DiskDevice, AGptPartitionGuidOpensItsVolume) {
  qx::test::TempMachine machine;
  std::vector<BYTE> read(16384);
  HANDLE disk = Open(DrivePath(0), GENERIC_READ);
  ASSERT_TRUE(Control(disk, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, read.data(), read.size()));
  CloseHandle(disk);
  const auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(read.data());
  ASSERT_EQ(layout->PartitionStyle, static_cast<DWORD>(PARTITION_STYLE_GPT));
  const auto& c = layout->PartitionEntry[2];  // ESP, MSR, then C:
  qx::parttable::Guid id;
  std::memcpy(id.data(), &c.Gpt.PartitionId, 16);
  HANDLE v = Open(L"\\\\?\\Volume" + qx::utf8::Decode(qx::parttable::GuidText(id)), GENERIC_READ);
  ASSERT_NE(v, INVALID_HANDLE_VALUE);
  STORAGE_DEVICE_NUMBER number{};
  PARTITION_INFORMATION_EX info{};
  EXPECT_TRUE(Control(v, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number));
  EXPECT_TRUE(Control(v, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof info));
  EXPECT_EQ(number.DeviceNumber, 0u);
  EXPECT_EQ(info.StartingOffset.QuadPart, c.StartingOffset.QuadPart);
  CloseHandle(v);
  // An unknown GUID opens nothing.
  SetLastError(kUntouched);
  EXPECT_EQ(Open(L"\\\\?\\Volume{00000000-0000-0000-0000-000000000009}", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

// A table written by another tool may name partitions the disk does not hold: the layout lists
// them, but only the one inside the disk is a volume.
TEST(DiskDevice, PartitionsPastTheDiskEndAreNoVolumes) {
  qx::test::TempMachine machine;
  const uint64_t size = 4 * kMiB;
  uint32_t n = AddDisk(size, 512, true, "usb");
  std::vector<uint8_t> mbr(512, 0);
  auto put = [&mbr](int slot, uint32_t lba, uint32_t sectors) {
    uint8_t* p = &mbr[446 + 16 * slot];
    p[4] = 0x06;
    for (int i = 0; i < 4; ++i)
      p[8 + i] = static_cast<uint8_t>(lba >> (8 * i)), p[12 + i] = static_cast<uint8_t>(sectors >> (8 * i));
  };
  put(0, 2048, 2048);        // inside
  put(1, 0x52000000, 8064);  // wholly past the end
  put(2, 6144, 4096);        // running past the end
  mbr[510] = 0x55, mbr[511] = 0xAA;
  int fd = qx::disks::OpenImage(qx::machine::Root(), *Disks().Find(n), true);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, mbr.data(), mbr.size(), 0), 512);
  ::close(fd);
  std::string error;
  ASSERT_TRUE(qx::disks::Rescan(qx::machine::Root(), n, &error)) << error;
  const qx::disks::State state = Disks();
  const qx::disks::Disk* disk = state.Find(n);
  ASSERT_EQ(disk->volumes.size(), 1u);
  EXPECT_EQ(disk->volumes[0].offset, kMiB);
  EXPECT_LE(disk->volumes[0].offset + disk->volumes[0].length, size);
  HANDLE h = Open(DrivePath(n), GENERIC_READ);
  std::vector<BYTE> read(4096);
  ASSERT_TRUE(Control(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, read.data(), read.size()));
  EXPECT_EQ(reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(read.data())->PartitionCount, 4u);
  CloseHandle(h);
}
