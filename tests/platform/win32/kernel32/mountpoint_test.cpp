#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "disk_support.h"
#include "host_files.h"
#include "qx/testing.h"
#include "qx/utf8.h"
#include "sizes.h"
#include "untouched.h"

using qx::test::kUntouched;
using namespace disktest;

namespace {

using qx::test::kMiB;

std::string HostMounts() {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stick with two FAT32 partitions; the volume names of both.
uint32_t Stick(std::wstring* first, std::wstring* second, bool removable = true) {
  uint32_t n = AddDisk(64 * kMiB, 512, removable, removable ? "usb" : "sata");
  HANDLE h = Open(DrivePath(n));
  auto layout = MbrLayout(0x5151, {{kMiB, 8 * kMiB, 0x0C}, {16 * kMiB, 8 * kMiB, 0x0C}});
  EXPECT_TRUE(CreateMbr(h, 0x5151));
  EXPECT_TRUE(Control(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout.data(), layout.size()));
  CloseHandle(h);
  auto volumes = Disks().Find(n)->volumes;
  *first = L"\\\\?\\Volume" + qx::utf8::Decode(volumes.at(0).guid) + L"\\";
  *second = L"\\\\?\\Volume" + qx::utf8::Decode(volumes.at(1).guid) + L"\\";
  return n;
}

bool HasLetter(char letter) { return GetLogicalDrives() & (1u << (letter - 'A')); }

std::wstring Mounted(const wchar_t* mountPoint) {
  wchar_t name[64] = L"";
  if (!GetVolumeNameForVolumeMountPointW(mountPoint, name, 64)) return L"error " + std::to_wstring(GetLastError());
  return name;
}

TEST(MountPoints, AVolumeTakesALetterAndMovesToAnother) {
  qx::test::TempMachine machine;
  std::string before = HostMounts();
  std::wstring first, second;
  Stick(&first, &second);
  EXPECT_FALSE(HasLetter('E'));
  ASSERT_TRUE(SetVolumeMountPointW(L"E:\\", first.c_str()));
  EXPECT_TRUE(HasLetter('E'));
  EXPECT_EQ(GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(GetDriveTypeW(first.c_str()), static_cast<UINT>(DRIVE_REMOVABLE));
  EXPECT_EQ(GetDriveTypeW(L"C:\\"), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(Mounted(L"E:\\"), first);
  HANDLE h = Open(L"\\\\.\\E:", GENERIC_READ);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  char roots[128];
  DWORD n = GetLogicalDriveStringsA(sizeof roots, roots);
  EXPECT_EQ(std::string(roots, n), std::string("C:\\\0D:\\\0E:\\\0", 12));

  // The same volume at F: gives up E:.
  ASSERT_TRUE(SetVolumeMountPointW(L"F:\\", first.c_str()));
  EXPECT_FALSE(HasLetter('E'));
  EXPECT_EQ(Mounted(L"F:\\"), first);
  ASSERT_TRUE(DeleteVolumeMountPointW(L"F:\\"));
  EXPECT_FALSE(HasLetter('F'));
  EXPECT_EQ(HostMounts(), before);  // nothing reached the host
}

TEST(MountPoints, RefusalsLeaveTheLettersAsTheyWere) {
  qx::test::TempMachine machine;
  std::wstring first, second;
  Stick(&first, &second);
  ASSERT_TRUE(SetVolumeMountPointW(L"E:\\", first.c_str()));
  std::wstring c = L"\\\\?\\Volume" + qx::utf8::Decode(Disks().mounts.at('C')) + L"\\";
  std::wstring noSlash = second.substr(0, second.size() - 1);
  const struct {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"a mount point without its backslash", [&] { return SetVolumeMountPointW(L"G:", second.c_str()); },
       ERROR_INVALID_PARAMETER},
      {"a folder as mount point", [&] { return SetVolumeMountPointW(L"G:\\x\\", second.c_str()); },
       ERROR_INVALID_PARAMETER},
      {"a volume name without its backslash", [&] { return SetVolumeMountPointW(L"G:\\", noSlash.c_str()); },
       ERROR_INVALID_PARAMETER},
      {"an unknown volume",
       [&] { return SetVolumeMountPointW(L"G:\\", L"\\\\?\\Volume{00000000-0000-0000-0000-000000000001}\\"); },
       ERROR_INVALID_PARAMETER},
      {"a letter in use", [&] { return SetVolumeMountPointW(L"E:\\", second.c_str()); }, ERROR_DIR_NOT_EMPTY},
      {"the same volume again", [&] { return SetVolumeMountPointW(L"E:\\", first.c_str()); }, ERROR_DIR_NOT_EMPTY},
      {"the system drive's letter", [&] { return SetVolumeMountPointW(L"C:\\", second.c_str()); }, ERROR_ACCESS_DENIED},
      {"the system volume elsewhere", [&] { return SetVolumeMountPointW(L"G:\\", c.c_str()); }, ERROR_ACCESS_DENIED},
      {"deleting C:", [&] { return DeleteVolumeMountPointW(L"C:\\"); }, ERROR_ACCESS_DENIED},
      {"deleting D:", [&] { return DeleteVolumeMountPointA("D:\\"); }, ERROR_ACCESS_DENIED},
      {"deleting a free letter", [&] { return DeleteVolumeMountPointW(L"G:\\"); }, ERROR_FILE_NOT_FOUND},
      {"redefining C:", [&] { return DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"C:", nullptr); }, ERROR_ACCESS_DENIED},
      {"a DOS device on C:",
       [&] { return DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"C:", L"\\Device\\Harddisk1\\Partition2"); },
       ERROR_ACCESS_DENIED},
  };
  std::string json = hostfs::Get("disks/disks.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(kUntouched);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(hostfs::Get("disks/disks.json"), json);
  }
  wchar_t name[64] = L"";
  EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(L"G:\\", name, 64));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(L"E:\\", name, 10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(Mounted(L"C:\\"), c);
}

TEST(DosDevices, PartitionsAndVolumesGetLettersOfTheirOwn) {
  qx::test::TempMachine machine;
  std::wstring first, second;
  uint32_t n = Stick(&first, &second);
  std::string partition = "\\Device\\Harddisk" + std::to_string(n) + "\\Partition2";
  auto volume = Disks().Find(n)->volumes.at(1);
  std::string device = "\\Device\\HarddiskVolume" + std::to_string(volume.device);

  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_NO_BROADCAST_SYSTEM, "G:", partition.c_str()));
  EXPECT_TRUE(HasLetter('G'));
  EXPECT_EQ(GetDriveTypeA("G:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
  char target[128] = "";
  ASSERT_NE(QueryDosDeviceA("G:", target, sizeof target), 0u);
  EXPECT_EQ(std::string(target), partition);
  std::string byPartition = "Harddisk" + std::to_string(n) + "Partition2";
  ASSERT_NE(QueryDosDeviceA(byPartition.c_str(), target, sizeof target), 0u);
  EXPECT_EQ(std::string(target), device);
  // "\\.\G:" reaches the partition's bytes.
  HANDLE h = Open(L"\\\\.\\G:", GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  const struct {
    const char* what;
    DWORD flags;
    const char* letter;
    std::string target;
    DWORD error;
  } refused[] = {
      {"no raw target flag", 0, "H:", partition, ERROR_INVALID_PARAMETER},
      {"an unknown target", DDD_RAW_TARGET_PATH, "H:", "\\Device\\Harddisk9\\Partition1", ERROR_INVALID_PARAMETER},
      {"another device form", DDD_RAW_TARGET_PATH, "H:", "\\Device\\CdRom0", ERROR_INVALID_PARAMETER},
      {"a letter in use", DDD_RAW_TARGET_PATH, "G:", device, ERROR_ALREADY_EXISTS},
      {"no letter", DDD_RAW_TARGET_PATH, "HH", device, ERROR_INVALID_PARAMETER},
      {"removing a free letter", DDD_REMOVE_DEFINITION, "H:", "", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    SetLastError(kUntouched);
    EXPECT_FALSE(DefineDosDeviceA(c.flags, c.letter, c.target.empty() ? nullptr : c.target.c_str()));
    EXPECT_EQ(GetLastError(), c.error);
  }
  ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "H:", device.c_str()));
  EXPECT_EQ(GetDriveTypeA("H:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
  ASSERT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, "G:", nullptr));
  ASSERT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, "H:", nullptr));
  EXPECT_FALSE(HasLetter('G'));
  EXPECT_FALSE(HasLetter('H'));

  // Removing the definition of a mounted letter leaves the mount to DeleteVolumeMountPoint.
  ASSERT_TRUE(SetVolumeMountPointW(L"E:\\", first.c_str()));
  EXPECT_TRUE(DefineDosDeviceA(DDD_REMOVE_DEFINITION, "E:", nullptr));
  EXPECT_TRUE(HasLetter('E'));
  EXPECT_TRUE(DeleteVolumeMountPointA("E:\\"));
  EXPECT_FALSE(HasLetter('E'));
}

TEST(VolumeSearch, ListsEveryVolumeDiskByDisk) {
  qx::test::TempMachine machine;
  std::wstring first, second;
  Stick(&first, &second);
  std::vector<std::wstring> expected;
  for (const auto& d : Disks().disks)
    for (const auto& v : d.volumes) expected.push_back(L"\\\\?\\Volume" + qx::utf8::Decode(v.guid) + L"\\");
  std::vector<std::wstring> listed;
  wchar_t name[64];
  HANDLE search = FindFirstVolumeW(name, 64);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do listed.push_back(name);
  while (FindNextVolumeW(search, name, 64));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindVolumeClose(search));
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed.at(listed.size() - 2), first);
  for (const auto& v : listed) EXPECT_NE(GetDriveTypeW(v.c_str()), static_cast<UINT>(DRIVE_NO_ROOT_DIR));

  char narrow[64];
  search = FindFirstVolumeA(narrow, 64);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qx::utf8::Decode(narrow), expected.at(0));
  EXPECT_FALSE(FindNextVolumeA(search, narrow, 10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(FindVolumeClose(search));
  EXPECT_FALSE(FindVolumeClose(search));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace

TEST(MountPoints, AVolumesMountPathsAreItsLetterOrNone) {
  qx::test::TempMachine machine;
  wchar_t system[64] = L"";
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(L"C:\\", system, 64));
  wchar_t esp[64] = L"";
  HANDLE search = FindFirstVolumeW(esp, 64);  // disk 0's first volume: the EFI system partition
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindVolumeClose(search);
  const std::wstring unknown = L"\\\\?\\Volume{00000000-0000-0000-0000-000000000001}\\";
  const std::wstring bare = std::wstring(system).substr(0, std::wcslen(system) - 1);
  const struct {
    const char* what;
    std::wstring volume;
    DWORD size;
    BOOL ok;
    std::wstring list;  // as returned, NULs included
    DWORD length, lastError;
  } rows[] = {
      {"a lettered volume", system, 8, TRUE, std::wstring(L"C:\\\0\0", 5), 5, kUntouched},
      {"a buffer just long enough", system, 5, TRUE, std::wstring(L"C:\\\0\0", 5), 5, kUntouched},
      {"a short buffer", system, 4, FALSE, L"", 5, ERROR_MORE_DATA},
      {"a volume without a letter", esp, 8, TRUE, std::wstring(L"\0", 1), 1, kUntouched},
      {"an unknown volume", unknown, 8, FALSE, L"", kUntouched, ERROR_FILE_NOT_FOUND},
      {"no trailing backslash", bare, 8, FALSE, L"", kUntouched, ERROR_INVALID_NAME},
      {"a letter instead of a volume", L"C:\\", 8, FALSE, L"", kUntouched, ERROR_INVALID_NAME},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    wchar_t names[8];
    std::fill(std::begin(names), std::end(names), L'x');
    DWORD length = kUntouched;
    SetLastError(kUntouched);
    EXPECT_EQ(GetVolumePathNamesForVolumeNameW(r.volume.c_str(), names, r.size, &length), r.ok);
    EXPECT_EQ(GetLastError(), r.lastError);
    EXPECT_EQ(length, r.length);
    EXPECT_EQ(std::wstring(names, r.list.size()), r.list);
    EXPECT_EQ(names[r.list.size()], L'x');

    char narrow[8];
    std::fill(std::begin(narrow), std::end(narrow), 'x');
    std::string volume = qx::utf8::Encode(r.volume);
    length = kUntouched;
    EXPECT_EQ(GetVolumePathNamesForVolumeNameA(volume.c_str(), narrow, r.size, &length), r.ok);
    EXPECT_EQ(length, r.length);
    EXPECT_EQ(std::string(narrow, r.list.size()), qx::utf8::Encode(r.list));
  }
}
