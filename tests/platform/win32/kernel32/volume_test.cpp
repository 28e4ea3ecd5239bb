#include <gtest/gtest.h>
#include <windows.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

#include "host_files.h"
#include "qx/disks.h"
#include "qx/testing.h"
#include "sizes.h"
#include "untouched.h"

namespace {

using qx::test::kGiB;
using qx::test::kMiB;
using qx::test::kUntouched;

struct Space {
  ULONGLONG caller = 0, total = 0, free = 0;
};

Space SpaceOf(const wchar_t* path) {
  ULARGE_INTEGER caller{}, total{}, free{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(path, &caller, &total, &free)) << GetLastError();
  return {caller.QuadPart, total.QuadPart, free.QuadPart};
}

TEST(Volumes, SizeCallerFreeAndWritesMakeTheFreeSpace) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"size": 8388608}}})"));
  Space s = SpaceOf(L"D:\\");
  EXPECT_EQ(s.total, 8 * kMiB);
  EXPECT_EQ(s.free, 8 * kMiB);
  EXPECT_EQ(s.caller, 8 * kMiB);

  HANDLE h = CreateFileW(L"D:\\big.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::vector<char> block(kMiB, 'x');
  DWORD n = 0;
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(WriteFile(h, block.data(), kMiB, &n, nullptr));
  EXPECT_EQ(SpaceOf(L"d:\\where\\..").free, kMiB);
  EXPECT_FALSE(WriteFile(h, block.data(), kMiB + 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(WriteFile(h, block.data(), kMiB, &n, nullptr));
  EXPECT_EQ(SpaceOf(L"D:").free, 0u);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(L"D:\\big.bin"));
  EXPECT_EQ(SpaceOf(L"D:\\").free, 8 * kMiB);

  machine.Set("drives.D.caller_free", 1000);
  s = SpaceOf(L"D:\\");
  EXPECT_EQ(s.caller, 1000u);
  EXPECT_EQ(s.free, 8 * kMiB);
  // Files put there behind the layer's back count once the machine is read again.
  hostfs::Put("drives/D/host.bin", std::string(3 * kMiB, 'h'));
  machine.Set("drives.D.caller_free", nullptr);
  EXPECT_EQ(SpaceOf(L"D:\\").free, 5 * kMiB);

  ULARGE_INTEGER x;
  EXPECT_FALSE(GetDiskFreeSpaceExW(L"Q:\\", &x, &x, &x));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

void WriteNew(const wchar_t* path, size_t size) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  std::vector<char> data(size, 'c');
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(size), &n, nullptr)) << GetLastError();
  CloseHandle(h);
}

TEST(Volumes, AFixedDriveWithoutASizeIsItsPartition) {
  qx::test::TempMachine machine;
  Space fresh = SpaceOf(L"C:\\");
  EXPECT_EQ(fresh.total, 128 * kGiB);
  EXPECT_LE(fresh.free, fresh.total);
  EXPECT_GT(fresh.free, 0u);
  EXPECT_EQ(fresh.caller, fresh.free);

  // A pinned size is the whole story: the same answer on any host, and a write takes its blocks.
  machine.Set("drives.C.size", 128 * kGiB);
  Space before = SpaceOf(L"C:\\");
  EXPECT_EQ(before.total, 128 * kGiB);
  WriteNew(L"C:\\one.bin", kMiB);
  EXPECT_EQ(SpaceOf(L"C:\\").free, before.free - kMiB);

  // A partition larger than the host holds shows the host's free space as its own.
  machine.Set("drives.C.size", nullptr);
  std::string error;
  ASSERT_TRUE(qx::disks::Update(
      machine.Root(),
      [](qx::disks::State& s, std::string*) {
        for (auto& v : s.disks.at(0).volumes)
          if (v.folder == "drives/C") v.length = 8192 * kGiB;
        return true;
      },
      &error));
  qx::machine::Reload();
  struct statvfs host {};
  ASSERT_EQ(statvfs(machine.Root().c_str(), &host), 0);
  Space big = SpaceOf(L"C:\\");
  EXPECT_EQ(big.total, 8192 * kGiB);
  EXPECT_LE(big.free, static_cast<ULONGLONG>(host.f_blocks) * host.f_frsize);
}

// A write the host cannot hold (here: past the process's file size limit) fails whole.
TEST(Volumes, AWriteTheHostCannotHoldLeavesNothingBehind) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"D": {"size": 8388608}}})"));
  HANDLE h = CreateFileW(L"D:\\capped.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<char> block(48 * 1024, 'x');
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, block.data(), 48 * 1024, &n, nullptr));
  ULONGLONG freeBefore = SpaceOf(L"D:\\").free;
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit capped = saved;
  capped.rlim_cur = 64 * 1024;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &capped);
  n = kUntouched;
  BOOL ok = WriteFile(h, block.data(), 32 * 1024, &n, nullptr);
  DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  LARGE_INTEGER size{}, at{};
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 48 * 1024);
  EXPECT_TRUE(SetFilePointerEx(h, {}, &at, FILE_CURRENT));
  EXPECT_EQ(at.QuadPart, 48 * 1024);
  EXPECT_EQ(SpaceOf(L"D:\\").free, freeBefore);
  CloseHandle(h);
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
      {L"C:\\", DRIVE_FIXED},       {L"c:", DRIVE_FIXED},
      {L"E:\\", DRIVE_REMOVABLE},   {L"F:\\", DRIVE_CDROM},
      {L"G:\\", DRIVE_REMOTE},      {L"H:\\", DRIVE_RAMDISK},
      {L"Q:\\", DRIVE_NO_ROOT_DIR}, {L"C:\\Windows\\", DRIVE_NO_ROOT_DIR},
      {nullptr, DRIVE_FIXED},
  };
  for (const auto& [root, type] : types) EXPECT_EQ(GetDriveTypeW(root), type);

  EXPECT_EQ(GetLogicalDrives(), 0xFCu);  // C to H
  wchar_t list[64];
  EXPECT_EQ(GetLogicalDriveStringsW(0, nullptr), 25u);
  EXPECT_EQ(GetLogicalDriveStringsW(24, list), 25u);
  ASSERT_EQ(GetLogicalDriveStringsW(64, list), 24u);
  EXPECT_EQ(std::wstring(list, 25), std::wstring(L"C:\\\0D:\\\0E:\\\0F:\\\0G:\\\0H:\\\0", 25));
}

// A folder-backed drive's label is its description's: FAT's rules on a FAT drive, 32 characters on
// NTFS; machine.json holds what was set.
TEST(Volumes, LabelsOfFolderBackedDrivesGoToTheDescription) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"drives": {"E": {"type": "removable", "fs": "FAT32"}}})"));
  wchar_t guidRoot[64] = {};
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(L"C:\\", guidRoot, 64)) << GetLastError();
  struct Row {
    const char* what;
    std::wstring root, label;
    DWORD error;  // 0: set
    const wchar_t* letter;
    std::wstring shown;  // read back afterwards
  } rows[] = {
      {"NTFS keeps the case", L"C:\\", L"Windows 青岫", 0, L"C:\\", L"Windows 青岫"},
      {"by volume name", guidRoot, L"System", 0, L"C:\\", L"System"},
      {"NTFS, 33 characters", L"C:\\", std::wstring(33, L'x'), ERROR_INVALID_NAME, L"C:\\", L"System"},
      {"FAT, upper-cased", L"E:\\", L"stick 青岫", 0, L"E:\\", L"STICK 青岫"},
      {"FAT, a forbidden character", L"E:\\", L"a.b", ERROR_INVALID_NAME, L"E:\\", L"STICK 青岫"},
      {"FAT, twelve bytes", L"E:\\", L"青岫重装ABCD", ERROR_INVALID_NAME, L"E:\\", L"STICK 青岫"},
      {"FAT, empty", L"E:\\", L"", 0, L"E:\\", L""},
      {"no such drive", L"Q:\\", L"x", ERROR_PATH_NOT_FOUND, L"C:\\", L"System"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetLastError(kUntouched);
    EXPECT_EQ(SetVolumeLabelW(r.root.c_str(), r.label.c_str()), r.error == 0);
    EXPECT_EQ(GetLastError(), r.error == 0 ? kUntouched : r.error);
    wchar_t label[64] = {};
    ASSERT_TRUE(GetVolumeInformationW(r.letter, label, 64, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(std::wstring(label), r.shown);
  }
  auto desc = qx::machine::Json::parse(hostfs::Get("machine.json"));
  EXPECT_EQ(desc["drives"]["C"]["label"], "System");
  EXPECT_EQ(desc["drives"]["E"]["label"], "");
}

// The system partition has no letter and no drive in the description; it answers the file system
// its boot sector names, as the disk report reads it.
TEST(Volumes, TheSystemPartitionWithoutALetterAnswersTheFileSystemOfItsBootSector) {
  const struct {
    const char* firmware;
    std::wstring fs;
  } rows[] = {{"uefi", L"FAT32"}, {"bios", L"NTFS"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.firmware);
    qx::test::TempMachine machine(qx::machine::Json{{"firmware", r.firmware}});
    // TempMachine patches after init: the disk was made for UEFI; a fresh one for this firmware.
    std::filesystem::remove(machine.Root() + "/disks/disks.json");
    std::string error;
    ASSERT_TRUE(qx::machine::Init(machine.Root(), std::nullopt, std::nullopt, &error)) << error;
    wchar_t volume[64] = {}, system[64] = {};
    HANDLE search = FindFirstVolumeW(volume, 64);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindVolumeClose(search));
    ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(L"C:\\", system, 64));
    ASSERT_NE(std::wstring(volume), std::wstring(system));
    wchar_t label[32], fs[16];
    std::fill(std::begin(label), std::end(label), L'x');
    std::fill(std::begin(fs), std::end(fs), L'x');
    DWORD serial = kUntouched, systemSerial = kUntouched;
    ASSERT_TRUE(GetVolumeInformationW(volume, label, 32, &serial, nullptr, nullptr, fs, 16)) << GetLastError();
    EXPECT_EQ(std::wstring(fs), r.fs);
    EXPECT_EQ(std::wstring(label), L"");
    ASSERT_TRUE(GetVolumeInformationW(system, nullptr, 0, &systemSerial, nullptr, nullptr, nullptr, 0));
    EXPECT_NE(serial, kUntouched);
    EXPECT_NE(serial, systemSerial);
  }
}

TEST(Volumes, AUserMappedDriveShowsOnlyToALimitedToken) {
  qx::test::TempMachine machine(
      qx::machine::Json::parse(R"({"drives": {"Z": {"type": "remote", "user_mapped": true}}})"));
  std::filesystem::create_directories(machine.Path("drives/Z"));
  for (bool elevated : {true, false}) {
    SCOPED_TRACE(elevated ? "elevated" : "limited");
    machine.Set("user.elevated", elevated);
    EXPECT_EQ((GetLogicalDrives() >> ('Z' - 'A')) & 1, elevated ? 0u : 1u);
    EXPECT_EQ(GetDriveTypeW(L"Z:\\"),
              elevated ? static_cast<UINT>(DRIVE_NO_ROOT_DIR) : static_cast<UINT>(DRIVE_REMOTE));
    SetLastError(qx::test::kUntouched);
    EXPECT_EQ(GetFileAttributesW(L"Z:\\") != INVALID_FILE_ATTRIBUTES, !elevated);
    if (elevated) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    }
  }
}

}  // namespace
