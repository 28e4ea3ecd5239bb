#include "drive/access.h"

#include <winioctl.h>

#include <atomic>
#include <cctype>
#include <cstring>

#include "diskio/log.h"
#include "drive/diag.h"

bool DeviceControl(HANDLE h, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  DWORD n = 0;
  BOOL ok = DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, &n, nullptr);
  if (returned) *returned = n;
  return ok;
}

namespace {

constexpr int kOpenTries = 150;
constexpr int kExclusiveTries = 52;  // then write sharing is turned on
constexpr DWORD kRetryPauseMs = 100;
constexpr ULONGLONG kLockLimitMs = 15000;
constexpr DWORD kQueryTimeoutMs = 3000;
constexpr DWORD kDriveStringsSize = 105;
constexpr int kMaxDiskNumber = 64;
constexpr ULONG kFloppyDiskette = 0x4;
constexpr int kFileFsDeviceInformation = 4;

struct IoStatusBlock {
  LONG Status;
  ULONG_PTR Information;
};

struct FsDeviceInformation {
  DWORD DeviceType;
  ULONG Characteristics;
};

using NtQueryVolumeInformationFileFn = LONG(NTAPI*)(HANDLE, IoStatusBlock*, void*, ULONG, int);

// Resolved once for the life of the process; concurrent first calls store the same value.
NtQueryVolumeInformationFileFn QueryVolumeInformation() {
  static std::atomic<bool> resolved{false};
  static std::atomic<NtQueryVolumeInformationFileFn> fn{nullptr};
  if (!resolved.load()) {
    HMODULE ntdll = LoadSystemDll("Ntdll");
    if (ntdll)
      fn = reinterpret_cast<NtQueryVolumeInformationFileFn>(
          reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
    resolved = true;
  }
  return fn.load();
}

bool StartsWithI(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (std::toupper(static_cast<unsigned char>(*text)) != std::toupper(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// The device behind a path, for the messages.
std::string DevicePath(const char* path) {
  if (std::strncmp(path, "\\\\?\\GLOBALROOT", 14) == 0) return path + 14;
  char target[MAX_PATH] = "";
  if (!QueryDosDeviceA(path + 4, target, MAX_PATH)) return "???";
  return target;
}

HANDLE OpenWithRetries(const char* path, bool write, bool* writeShare) {
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int i = 0; i < kOpenTries; ++i) {
    DWORD share = FILE_SHARE_READ | (*writeShare ? FILE_SHARE_WRITE : 0);
    h = CreateFileA(path, GENERIC_READ | (write ? GENERIC_WRITE : 0), share, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    if (i == 0) {
      DiskLogPrintf("Notice: Volume Device Path is %s", DevicePath(path).c_str());
      DiskLogPrintf("Waiting for access on %s...", path);
    } else if (i + 1 >= kExclusiveTries && !*writeShare) {
      DiskLogPrintf("Warning: Could not obtain exclusive rights. Retrying with write sharing enabled...");
      *writeShare = true;
    }
    Sleep(kRetryPauseMs);
  }
  return h;
}

bool LockVolume(HANDLE h, const char* path) {
  ULONGLONG start = GetTickCount64();
  while (!DeviceControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0)) {
    if (GetTickCount64() - start >= kLockLimitMs) {
      DiskLogPrintf("Could not lock access to %s: %s", path, GetLastErrorText());
      return false;
    }
    Sleep(kRetryPauseMs);
  }
  return true;
}

// The logical drive strings; false (logged) when they cannot be read.
bool DriveStrings(char (&roots)[kDriveStringsSize]) {
  DWORD n = GetLogicalDriveStringsA(kDriveStringsSize, roots);
  if (n == 0) {
    DiskLogPrintf("GetLogicalDriveStrings failed: %s", GetLastErrorText());
    return false;
  }
  if (n > kDriveStringsSize) {
    DiskLogPrintf("GetLogicalDriveStrings: Buffer too small (required %lu vs. %zu)", n,
                  static_cast<size_t>(kDriveStringsSize));
    return false;
  }
  return true;
}

bool IsFloppy(HANDLE h) {
  NtQueryVolumeInformationFileFn query = QueryVolumeInformation();
  if (!query) return false;
  IoStatusBlock io{};
  FsDeviceInformation info{};
  if (query(h, &io, &info, sizeof info, kFileFsDeviceInformation) != 0) return false;
  return info.Characteristics & kFloppyDiskette;
}

// The disk number of a drive root "X:\", or -1 when it cannot be opened (skipped).
int DiskOfRoot(char letter) {
  char path[] = "\\\\.\\#:";
  path[4] = letter;
  HandleGuard h(OpenFileTimed(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr, kQueryTimeoutMs));
  if (!h.valid()) {
    if (GetLastError() == WAIT_TIMEOUT) DiskLogPrintf("Warning: Time-out while trying to query drive %c", letter);
    return -1;
  }
  if (IsFloppy(h.get())) return -1;
  return GetDiskNumber(h.get(), path);
}

// The drive type of a disk without letters, from its geometry's media type.
bool TypeFromGeometry(DWORD index, UINT* type) {
  HandleGuard h(OpenPhysicalDrive(index, false, false, false));
  if (!h.valid()) return false;
  BYTE geometry[256];
  if (!DeviceControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, sizeof geometry)) return false;
  MEDIA_TYPE media = reinterpret_cast<DISK_GEOMETRY_EX*>(geometry)->Geometry.MediaType;
  if (media == FixedMedia) *type = DRIVE_FIXED;
  if (media == RemovableMedia) *type = DRIVE_REMOVABLE;
  return true;
}

}  // namespace

HANDLE OpenDeviceLocked(const char* Path, bool bLockDrive, bool bWriteAccess, bool bWriteShare) {
  if (!Path || std::strlen(Path) < 5 || Path[0] != '\\' || Path[1] != '\\' || Path[3] != '\\')
    return INVALID_HANDLE_VALUE;
  HandleGuard h(OpenWithRetries(Path, bWriteAccess, &bWriteShare));
  if (!h.valid()) {
    DiskLogPrintf("Could not open %s: %s", Path, GetLastErrorText());
    return INVALID_HANDLE_VALUE;
  }
  if (bWriteAccess) DiskLogPrintf("Opened %s for %s write access", Path, bWriteShare ? "shared" : "exclusive");
  if (!bLockDrive) return h.release();
  if (DeviceControl(h.get(), FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0))
    DiskLogPrintf("I/O boundary checks disabled");
  if (!LockVolume(h.get(), Path)) return INVALID_HANDLE_VALUE;
  return h.release();
}

std::string GetPhysicalDriveName(DWORD DriveIndex) {
  if (!IsDriveIndex(DriveIndex)) return "";
  return "\\\\.\\PhysicalDrive" + std::to_string(DriveIndex - kDriveIndexFirst);
}

HANDLE OpenPhysicalDrive(DWORD DriveIndex, bool bLockDrive, bool bWriteAccess, bool bWriteShare) {
  std::string name = GetPhysicalDriveName(DriveIndex);
  if (name.empty()) return INVALID_HANDLE_VALUE;
  return OpenDeviceLocked(name.c_str(), bLockDrive, bWriteAccess, bWriteShare);
}

bool DismountVolumeHandle(HANDLE hVolume) {
  if (DeviceControl(hVolume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0)) return true;
  DiskLogPrintf("Could not unmount drive: %s", GetLastErrorText());
  return false;
}

bool FlushVolume(char DriveLetter) {
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(DriveLetter)));
  char path[] = "\\\\.\\#:";
  path[4] = letter;
  HandleGuard h(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) {
    DiskLogPrintf("Failed to open %c: for flushing: %s", letter, GetLastErrorText());
    return false;
  }
  if (FlushFileBuffers(h.get())) return true;
  DiskLogPrintf("Failed to flush %c: %s", letter, GetLastErrorText());
  return false;
}

bool MountVolumeAs(const char* MountPoint, const char* VolumeName) {
  if (!MountPoint || !VolumeName || MountPoint[0] == '?') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  char letter = MountPoint[0];
  if (StartsWithI(VolumeName, "\\\\?\\GLOBALROOT")) {
    char device[] = "#:";
    device[0] = letter;
    bool ok = DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_NO_BROADCAST_SYSTEM, device, VolumeName + 14);
    DiskLogPrintf(ok ? "%s was successfully mounted as %c:" : "Could not mount %s as %c:", VolumeName, letter);
    return ok;
  }
  if (SetVolumeMountPointA(MountPoint, VolumeName)) return true;
  if (GetLastError() != ERROR_DIR_NOT_EMPTY) return false;
  char mounted[52];
  if (!GetVolumeNameForVolumeMountPointA(MountPoint, mounted, sizeof mounted)) {
    DiskLogPrintf("%s is already mounted, but volume GUID could not be checked: %s", MountPoint, GetLastErrorText());
  } else if (std::strcmp(mounted, VolumeName) == 0) {
    DiskLogPrintf("%s is already mounted as %c:", VolumeName, letter);
    return true;
  } else {
    DiskLogPrintf("%s is mounted, but volume GUID doesn't match:\r\n  expected %s, got %s", MountPoint, VolumeName,
                  mounted);
  }
  DiskLogPrintf("Retrying after dismount...");
  if (!DeleteVolumeMountPointA(MountPoint))
    DiskLogPrintf("Warning: Could not delete volume mountpoint '%s': %s", MountPoint, GetLastErrorText());
  if (SetVolumeMountPointA(MountPoint, VolumeName)) return true;
  if (GetLastError() == ERROR_DIR_NOT_EMPTY && GetVolumeNameForVolumeMountPointA(MountPoint, mounted, sizeof mounted) &&
      std::strcmp(mounted, VolumeName) == 0) {
    DiskLogPrintf("%s was remounted as %c: (second time lucky!)", VolumeName, letter);
    return true;
  }
  return false;
}

bool RemountVolumeAs(const char* MountPoint) {
  if (!MountPoint) return false;
  char letter = MountPoint[0];
  FlushVolume(letter);
  char volume[51];
  if (!GetVolumeNameForVolumeMountPointA(MountPoint, volume, sizeof volume)) return true;
  if (MountVolumeAs(MountPoint, volume)) {
    DiskLogPrintf("Successfully remounted %s as %c:", volume, letter);
    return true;
  }
  DiskLogPrintf("Could not remount %s as %c: %s", volume, letter, GetLastErrorText());
  return false;
}

int GetDiskNumber(HANDLE hDrive, const char* Name) {
  BYTE extents[200];
  DWORD size = 0;
  int number = -1;
  if (DeviceControl(hDrive, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, extents, sizeof extents, &size) &&
      size > 0 && reinterpret_cast<VOLUME_DISK_EXTENTS*>(extents)->NumberOfDiskExtents >= 1) {
    const auto* e = reinterpret_cast<VOLUME_DISK_EXTENTS*>(extents);
    if (e->NumberOfDiskExtents > 1) {
      DiskLogPrintf("Ignoring drive '%s' as it spans multiple disks (RAID?)", Name);
      return -1;
    }
    number = static_cast<int>(e->Extents[0].DiskNumber);
  } else {
    STORAGE_DEVICE_NUMBER device{};
    bool ok = DeviceControl(hDrive, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &device, sizeof device, &size);
    if (!ok || size == 0) {
      DiskLogPrintf("Could not get device number for device %s %s", Name, ok ? "(empty data)" : GetLastErrorText());
      return -1;
    }
    number = static_cast<int>(device.DeviceNumber);
  }
  if (number >= kMaxDiskNumber) {
    DiskLogPrintf("Device Number for device %s is too big (%d) - ignoring device", Name, number);
    DiskLogPrintf(
        "NOTE: This may be due to an excess of Virtual Drives, such as hidden ones created by the XBox PC app");
    return -1;
  }
  return number;
}

bool GetDriveLettersAndType(DWORD DriveIndex, char* DriveLetters, UINT* DriveType) {
  if (DriveLetters) DriveLetters[0] = 0;
  if (DriveType) *DriveType = 0;
  if (!IsDriveIndex(DriveIndex)) return false;
  QueryVolumeInformation();
  char roots[kDriveStringsSize];
  if (!DriveStrings(roots)) return false;
  size_t found = 0;
  for (const char* root = roots; *root; root += std::strlen(root) + 1) {
    if (!std::isalpha(static_cast<unsigned char>(root[0]))) continue;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    UINT type = GetDriveTypeA(root);
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
    if (DiskOfRoot(letter) != static_cast<int>(DriveIndex - kDriveIndexFirst)) continue;
    if (DriveLetters) DriveLetters[found] = letter;
    ++found;
    if (DriveType) *DriveType = type;
  }
  if (DriveLetters) DriveLetters[found] = 0;
  if (found == 0 && DriveType) return TypeFromGeometry(DriveIndex, DriveType);
  return true;
}

bool GetDriveLetters(DWORD DriveIndex, char* DriveLetters) {
  return GetDriveLettersAndType(DriveIndex, DriveLetters, nullptr);
}

char GetUnusedDriveLetter() {
  char roots[kDriveStringsSize];
  if (!DriveStrings(roots)) return 0;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    bool used = false;
    for (const char* root = roots; *root && !used; root += std::strlen(root) + 1)
      used = std::toupper(static_cast<unsigned char>(root[0])) == letter;
    if (!used) return letter;
  }
  return 0;
}

char FreeDriveLetter(DWORD DriveIndex, bool bReturnLast) {
  char letters[27];
  if (!GetDriveLetters(DriveIndex, letters)) {
    DiskLogPrintf("Failed to get a drive letter");
    return 0;
  }
  if (!letters[0]) {
    DiskLogPrintf("No drive letter was assigned...");
    return GetUnusedDriveLetter();
  }
  for (const char* l = letters; *l; ++l) {
    char device[] = "#:";
    char mountPoint[] = "#:\\";
    device[0] = mountPoint[0] = *l;
    DefineDosDeviceA(DDD_REMOVE_DEFINITION, device, nullptr);
    if (!DeleteVolumeMountPointA(mountPoint))
      DiskLogPrintf("Failed to delete mountpoint %s: %s", mountPoint, GetLastErrorText());
  }
  return bReturnLast ? letters[std::strlen(letters) - 1] : letters[0];
}
