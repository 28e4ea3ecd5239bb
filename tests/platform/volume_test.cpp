#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <vector>

#include "host_files.h"
#include "qx/testing.h"

namespace {

struct Space {
  ULONGLONG caller = 0, total = 0, free = 0;
};

Space SpaceOf(const wchar_t* path) {
  ULARGE_INTEGER caller{}, total{}, free{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(path, &caller, &total, &free)) << GetLastError();
  return {caller.QuadPart, total.QuadPart, free.QuadPart};
}

TEST(Volumes, SizeCallerFreeAndWritesMakeTheFreeSpace) {
  const ULONGLONG MiB = 1 << 20;
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"size": 8388608}}})"));
  Space s = SpaceOf(L"D:\\");
  EXPECT_EQ(s.total, 8 * MiB);
  EXPECT_EQ(s.free, 8 * MiB);
  EXPECT_EQ(s.caller, 8 * MiB);

  HANDLE h = CreateFileW(L"D:\\big.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::vector<char> block(MiB, 'x');
  DWORD n = 0;
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(WriteFile(h, block.data(), MiB, &n, nullptr));
  EXPECT_EQ(SpaceOf(L"d:\\where\\..").free, MiB);
  EXPECT_FALSE(WriteFile(h, block.data(), MiB + 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(WriteFile(h, block.data(), MiB, &n, nullptr));
  EXPECT_EQ(SpaceOf(L"D:").free, 0u);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(L"D:\\big.bin"));
  EXPECT_EQ(SpaceOf(L"D:\\").free, 8 * MiB);

  machine.Set("drives.D.caller_free", 1000);
  s = SpaceOf(L"D:\\");
  EXPECT_EQ(s.caller, 1000u);
  EXPECT_EQ(s.free, 8 * MiB);
  // Files put there behind the layer's back count once the machine is read again.
  hostfs::Put("drives/D/host.bin", std::string(3 * MiB, 'h'));
  machine.Set("drives.D.caller_free", nullptr);
  EXPECT_EQ(SpaceOf(L"D:\\").free, 5 * MiB);

  Space c = SpaceOf(L"C:\\");  // no size: the host's numbers
  EXPECT_GT(c.total, 0u);
  EXPECT_LE(c.caller, c.free);
  ULARGE_INTEGER x;
  EXPECT_FALSE(GetDiskFreeSpaceExW(L"Q:\\", &x, &x, &x));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Volumes, InformationTypesAndDriveLists) {
  qx::test::TempMachine machine(qx::machine::Json::parse(
      R"({"drives": {"E": {"type": "removable", "label": "青岫PE", "serial": 305419896, "fs": "FAT32"},
                     "F": {"type": "cdrom"}, "G": {"type": "remote"}, "H": {"type": "ramdisk"}}})"));
  wchar_t label[32], fs[16];
  DWORD serial = 0, maxName = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(L"E:\\", label, 32, &serial, &maxName, &flags, fs, 16));
  EXPECT_EQ(std::wstring(label), L"青岫PE");
  EXPECT_EQ(serial, 0x12345678u);
  EXPECT_EQ(std::wstring(fs), L"FAT32");
  EXPECT_EQ(maxName, 255u);
  ASSERT_TRUE(GetVolumeInformationW(L"C:\\", label, 32, nullptr, nullptr, nullptr, fs, 16));
  EXPECT_EQ(std::wstring(label), L"");
  EXPECT_EQ(std::wstring(fs), L"NTFS");
  EXPECT_FALSE(GetVolumeInformationW(L"C:", label, 32, nullptr, nullptr, nullptr, fs, 16));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(GetVolumeInformationW(L"C:\\Windows\\", label, 32, nullptr, nullptr, nullptr, fs, 16));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_ROOT);

  const std::pair<const wchar_t*, UINT> types[] = {
      {L"C:\\", DRIVE_FIXED}, {L"c:", DRIVE_FIXED},      {L"E:\\", DRIVE_REMOVABLE}, {L"F:\\", DRIVE_CDROM},
      {L"G:\\", DRIVE_REMOTE}, {L"H:\\", DRIVE_RAMDISK}, {L"Q:\\", DRIVE_NO_ROOT_DIR},
      {L"C:\\Windows\\", DRIVE_NO_ROOT_DIR}, {nullptr, DRIVE_FIXED},
  };
  for (const auto& [root, type] : types) EXPECT_EQ(GetDriveTypeW(root), type);

  EXPECT_EQ(GetLogicalDrives(), 0xFCu);  // C to H
  wchar_t list[64];
  EXPECT_EQ(GetLogicalDriveStringsW(0, nullptr), 25u);
  EXPECT_EQ(GetLogicalDriveStringsW(24, list), 25u);
  ASSERT_EQ(GetLogicalDriveStringsW(64, list), 24u);
  EXPECT_EQ(std::wstring(list, 25), std::wstring(L"C:\\\0D:\\\0E:\\\0F:\\\0G:\\\0H:\\\0", 25));
}

}  // namespace
