// What a handle's device is: floppies and removable media told apart, files and pipes typed.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <string>

#include "disk_support.h"
#include "qx/testing.h"
#include "sizes.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;
using namespace disktest;

using qx::test::kMiB;

TEST(NtQueryVolumeInformationFile, TellsFloppiesAndRemovableMediaApart) {
  qx::test::TempMachine machine;
  uint32_t stick = AddDisk(16 * kMiB, 512, true, "usb");
  uint32_t floppy = AddDisk(2 * kMiB, 512, true, "usb");
  uint32_t cdrom = AddDisk(16 * kMiB, 2048, true, "sata");
  ChangeDisk(floppy, [](qx::disks::Disk& d) { d.kind = "floppy"; });
  ChangeDisk(cdrom, [](qx::disks::Disk& d) { d.kind = "cdrom"; });
  HANDLE file = CreateFileW(L"D:\\probe.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  struct Row {
    const char* what;
    HANDLE h;
    ULONG type, characteristics;
  } rows[] = {
      {"the system disk", Open(DrivePath(0), GENERIC_READ), FILE_DEVICE_DISK, 0},
      {"a stick", Open(DrivePath(stick), GENERIC_READ), FILE_DEVICE_DISK, FILE_REMOVABLE_MEDIA},
      {"a floppy", Open(DrivePath(floppy), GENERIC_READ), FILE_DEVICE_DISK,
       FILE_REMOVABLE_MEDIA | FILE_FLOPPY_DISKETTE},
      {"a cdrom", Open(DrivePath(cdrom), GENERIC_READ), FILE_DEVICE_CD_ROM, FILE_REMOVABLE_MEDIA},
      {"C: as a volume", Open(L"\\\\.\\C:", GENERIC_READ), FILE_DEVICE_DISK, 0},
      {"a file", file, FILE_DEVICE_DISK_FILE_SYSTEM, 0},
  };
  // Resolved by name, as the drive layer does.
  auto query = reinterpret_cast<decltype(&NtQueryVolumeInformationFile)>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll"), "NtQueryVolumeInformationFile")));
  ASSERT_EQ(query, &NtQueryVolumeInformationFile);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_NE(r.h, INVALID_HANDLE_VALUE);
    IO_STATUS_BLOCK io{};
    FILE_FS_DEVICE_INFORMATION info{kUntouched, kUntouched};
    EXPECT_EQ(query(r.h, &io, &info, sizeof info, FileFsDeviceInformation), 0);
    EXPECT_EQ(info.DeviceType, r.type);
    EXPECT_EQ(info.Characteristics, r.characteristics);
    EXPECT_EQ(io.Information, sizeof info);
    EXPECT_EQ(GetFileType(r.h), static_cast<DWORD>(FILE_TYPE_DISK));
  }
  IO_STATUS_BLOCK io{};
  FILE_FS_DEVICE_INFORMATION info{};
  EXPECT_EQ(query(rows[1].h, &io, &info, sizeof info, FileFsVolumeInformation), STATUS_INVALID_INFO_CLASS);
  EXPECT_EQ(query(rows[1].h, &io, &info, 4, FileFsDeviceInformation), STATUS_INFO_LENGTH_MISMATCH);
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFF0));
  EXPECT_EQ(query(bogus, &io, &info, sizeof info, FileFsDeviceInformation), STATUS_INVALID_HANDLE);
  for (const Row& r : rows) CloseHandle(r.h);
}

TEST(GetFileType, DisksAndFilesAreDisksPipesArePipes) {
  qx::test::TempMachine machine;
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  EXPECT_EQ(GetFileType(read), static_cast<DWORD>(FILE_TYPE_PIPE));
  EXPECT_EQ(GetFileType(write), static_cast<DWORD>(FILE_TYPE_PIPE));
  CloseHandle(read);
  CloseHandle(write);
  SetLastError(kUntouched);
  EXPECT_EQ(GetFileType(read), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
