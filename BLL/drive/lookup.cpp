#include "drive/lookup.h"

#include <winioctl.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "diskio/log.h"
#include "drive/access.h"
#include "drive/describe.h"
#include "drive/diag.h"
#include "drive/identify.h"

namespace {

constexpr DWORD kQueryTimeoutMs = 3000;
constexpr ULONGLONG kReadyLimitMs = 15000;
constexpr DWORD kReadyPauseMs = 100;
constexpr uint64_t kDevDriveMinSize = 0x500000000;  // 20 GiB
const char kGlobalRoot[] = "\\\\?\\GLOBALROOT";
const GUID kReservedType = {0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};

bool StartsWithI(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (std::toupper(static_cast<unsigned char>(*text)) != std::toupper(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

struct Found {
  std::string name;
  int64_t offset;
};

// The disk's volume of one name, or nothing (skipped, logged where the search logs it).
bool Examine(const char* guidName, DWORD disk, bool keepBackslash, std::vector<Found>* found) {
  UINT type = GetDriveTypeA(guidName);
  if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) return true;
  std::string name = guidName;
  if (!name.empty() && name.back() == '\\') name.pop_back();
  char device[MAX_PATH];
  if (!QueryDosDeviceA(name.c_str() + 4, device, MAX_PATH)) {
    DiskLogPrintf("Failed to get device path for GUID volume '%s': %s", name.c_str(), GetLastErrorText());
    return true;
  }
  if (StartsWithI(device, "\\Device\\CdRom") || StartsWithI(device, "\\Device\\Floppy")) {
    DiskLogPrintf("Skipping GUID volume for '%s'", device);
    return true;
  }
  HandleGuard h(OpenFileTimed(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr, kQueryTimeoutMs));
  if (!h.valid()) {
    DiskLogPrintf("Could not open GUID volume '%s': %s", name.c_str(), GetLastErrorText());
    return true;
  }
  BYTE buffer[200];
  DWORD size = 0;
  bool ok =
      DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, sizeof buffer, &size, nullptr);
  h.reset(INVALID_HANDLE_VALUE);
  if (!ok || size == 0) {
    DiskLogPrintf("Could not get Disk Extents: %s", ok ? "(empty data)" : GetLastErrorText());
    return true;
  }
  const auto* extents = reinterpret_cast<VOLUME_DISK_EXTENTS*>(buffer);
  if (extents->NumberOfDiskExtents == 0) {
    DiskLogPrintf("Ignoring volume '%s' because it has no extents...", name.c_str());
    return true;
  }
  if (extents->NumberOfDiskExtents > 1) {
    DiskLogPrintf("Ignoring volume '%s' because it has more than one extent (RAID?)...", name.c_str());
    return true;
  }
  if (extents->Extents[0].DiskNumber != disk) return true;
  if (found->size() >= kMaxDiskVolumes) {
    DiskLogPrintf("Error: Trying to process a disk with more than %d partitions!", kMaxDiskVolumes);
    return false;
  }
  if (keepBackslash) name += '\\';
  if (found->empty()) DiskLogPrintf("Windows volumes from this device:");
  int64_t offset = extents->Extents[0].StartingOffset.QuadPart;
  DiskLogPrintf("\xE2\x97\x8F %s @%lld", name.c_str(), static_cast<long long>(offset));
  found->push_back({name, offset});
  return true;
}

// The physical drive's geometry (no lock, no write access, write sharing); false when it cannot be read.
bool Geometry(DWORD index, BYTE* buffer, DWORD size) {
  HandleGuard h(OpenPhysicalDrive(index, false, false, true));
  if (!h.valid()) return false;
  DWORD n = 0;
  return DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer, size, &n, nullptr) && n > 0;
}

std::string Utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

}  // namespace

std::string FindDiskVolume(DWORD DriveIndex, uint64_t PartitionOffset, bool bKeepTrailingBackslash) {
  if (!IsDriveIndex(DriveIndex)) return "";
  char name[MAX_PATH];
  HANDLE search = FindFirstVolumeA(name, MAX_PATH);
  if (search == INVALID_HANDLE_VALUE) {
    DiskLogPrintf("Could not access first GUID volume: %s", GetLastErrorText());
    return "";
  }
  std::vector<Found> found;
  bool more = true;
  while (more) {
    if (!Examine(name, DriveIndex - kDriveIndexFirst, bKeepTrailingBackslash, &found)) {
      FindVolumeClose(search);
      return "";
    }
    more = FindNextVolumeA(search, name, MAX_PATH);
    if (!more && GetLastError() != ERROR_NO_MORE_FILES)
      DiskLogPrintf("Could not access next GUID volume: %s", GetLastErrorText());
  }
  FindVolumeClose(search);
  if (found.empty()) return "";
  if (PartitionOffset == 0) return found[0].name;
  for (const auto& f : found)
    if (static_cast<uint64_t>(f.offset) == PartitionOffset) return f.name;
  return FindPartitionVolume(DriveIndex, PartitionOffset, bKeepTrailingBackslash);
}

std::string FindPartitionVolume(DWORD DriveIndex, uint64_t PartitionOffset, bool bKeepTrailingBackslash) {
  DriveFormatParams params{};
  DescribeDisk(DriveIndex, &params);
  bool matches = params.DriveIndex == DriveIndex;
  if (!IsDriveIndex(DriveIndex)) return "";
  uint32_t slot = 0;
  if (PartitionOffset != 0) {
    if (!matches) {
      DiskLogPrintf("Error: Searching for a partition on a non matching disk");
      return "";
    }
    while (slot < kMaxLayoutSlots && params.Partitions[slot].Offset != PartitionOffset) ++slot;
    if (slot == kMaxLayoutSlots) {
      DiskLogPrintf("Error: Could not find a partition at offset %lld on this disk",
                    static_cast<long long>(PartitionOffset));
      return "";
    }
  }
  char device[64];
  _snprintf(device, sizeof device, "Harddisk%luPartition%lu", static_cast<unsigned long>(DriveIndex - kDriveIndexFirst),
            static_cast<unsigned long>(slot + 1));
  char target[246];
  std::string path;
  if (QueryDosDeviceA(device, target, sizeof target)) path = std::string(kGlobalRoot) + target;
  if (path.size() < 20) {
    DiskLogPrintf("Could not find a DOS volume name for '%s': %s", device, GetLastErrorText());
    return "";
  }
  if (bKeepTrailingBackslash) path += '\\';
  return path;
}

HANDLE OpenLogicalDrive(DWORD DriveIndex, uint64_t PartitionOffset, bool bLockDrive, bool bWriteAccess,
                        bool bWriteShare) {
  std::string name = FindDiskVolume(DriveIndex, PartitionOffset, false);
  if (name.empty()) {
    DiskLogPrintf("No logical drive found (unpartitioned?)");
    return nullptr;
  }
  return OpenDeviceLocked(name.c_str(), bLockDrive, bWriteAccess, bWriteShare);
}

HANDLE OpenPartitionVolume(DWORD DriveIndex, uint64_t PartitionOffset, bool bLockDrive, bool bWriteAccess,
                           bool bWriteShare) {
  std::string name = FindPartitionVolume(DriveIndex, PartitionOffset, false);
  if (name.empty()) {
    DiskLogPrintf("No logical drive found");
    return nullptr;
  }
  return OpenDeviceLocked(name.c_str(), bLockDrive, bWriteAccess, bWriteShare);
}

bool WaitLogicalDriveReady(DWORD DriveIndex, uint64_t PartitionOffset) {
  ULONGLONG deadline = GetTickCount64() + kReadyLimitMs;
  for (;;) {
    std::string name = FindDiskVolume(DriveIndex, PartitionOffset, false);
    if (!name.empty() && !StartsWithI(name.c_str(), kGlobalRoot)) return true;
    if (GetTickCount64() >= deadline) {
      DiskLogPrintf("Timeout while waiting for logical drive");
      return false;
    }
    Sleep(kReadyPauseMs);
  }
}

bool IsMsDevDrive(DWORD DriveIndex) {
  HandleGuard h(OpenPhysicalDrive(DriveIndex, false, false, true));
  if (!h.valid()) return false;
  BYTE buffer[4096];
  DWORD n = 0;
  if (!DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer, sizeof buffer, &n, nullptr))
    return false;
  const auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer);
  if (layout->PartitionStyle != PARTITION_STYLE_GPT || layout->PartitionCount != 2) return false;
  const PARTITION_INFORMATION_EX& reserved = layout->PartitionEntry[0];
  const PARTITION_INFORMATION_EX& data = layout->PartitionEntry[1];
  return IsSameGuid(&reserved.Gpt.PartitionType, &kReservedType) &&
         IsSameGuid(&data.Gpt.PartitionType, &kBasicDataType) &&
         static_cast<uint64_t>(data.PartitionLength.QuadPart) >= kDevDriveMinSize &&
         std::strcmp(DetectFileSystem(h.get(), static_cast<uint64_t>(data.StartingOffset.QuadPart)), "ReFS") == 0;
}

uint64_t GetDriveSize(DWORD DriveIndex) {
  BYTE buffer[256];
  if (!Geometry(DriveIndex, buffer, sizeof buffer)) return 0;
  return static_cast<uint64_t>(reinterpret_cast<DISK_GEOMETRY_EX*>(buffer)->DiskSize.QuadPart);
}

bool HasMedia(DWORD DriveIndex) {
  BYTE buffer[128];
  return Geometry(DriveIndex, buffer, sizeof buffer);
}

bool GetDriveLabel(DWORD DriveIndex, char* DriveLetters, const char** Label) {
  thread_local std::string label;
  label = "NO_LABEL";
  *Label = label.c_str();
  if (!GetDriveLetters(DriveIndex, DriveLetters)) return false;
  wchar_t wide[MAX_PATH + 1] = L"";
  if (DriveLetters[0]) {
    wchar_t root[] = L"#:\\";
    root[0] = static_cast<wchar_t>(DriveLetters[0]);
    if (GetVolumeInformationW(root, wide, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0) && wide[0])
      label = Utf8(wide);
  } else {
    HandleGuard h(OpenLogicalDrive(DriveIndex, 0, false, false, false));
    if (h.valid() && GetVolumeInformationByHandleW(h.get(), wide, 64, nullptr, nullptr, nullptr, nullptr, 0) && wide[0])
      label = Utf8(wide);
  }
  *Label = label.c_str();
  return true;
}
