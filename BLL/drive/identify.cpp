#include "drive/identify.h"

#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "bootrecord/mbrkind.h"
#include "diskio/log.h"
#include "diskio/sectorfile.h"
#include "drive/access.h"
#include "drive/diag.h"

namespace {

constexpr size_t kProbeSize = 512;
constexpr DWORD kOemMbrTypes[] = {0x12, 0x84, 0xDE, 0xFE, 0xA0};
const GUID kOemTypes[] = {
    {0xBFBFAFE7, 0xA34F, 0x448A, {0x9A, 0x5B, 0x62, 0x13, 0xEB, 0x73, 0x6C, 0x22}},
    {0xF4019732, 0x066E, 0x4E12, {0x82, 0x73, 0x34, 0x6C, 0x56, 0x41, 0x49, 0x4F}},
};

HANDLE OpenForQuery(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// The drive form "\\?\X:" of a longer volume path.
std::wstring DrivePart(const wchar_t* path) {
  std::wstring p = path ? path : L"";
  return p.size() > 6 ? p.substr(0, 6) : p;
}

uint32_t SectorSizeOf(HANDLE h) {
  BYTE buffer[256];
  if (!DeviceControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer, sizeof buffer)) return 512;
  uint32_t size = reinterpret_cast<DISK_GEOMETRY_EX*>(buffer)->Geometry.BytesPerSector;
  return size < 512 ? 512 : size;
}

// 512 bytes at a byte offset through the whole sectors that hold them: raw reads move whole
// sectors, so on a 4,096-byte disk a bare 512-byte read would fail.
bool ReadProbe(HANDLE h, uint32_t sectorSize, uint64_t offset, uint8_t* out) {
  uint64_t first = offset / sectorSize * sectorSize;
  uint64_t end = (offset + kProbeSize + sectorSize - 1) / sectorSize * sectorSize;
  std::vector<uint8_t> buffer(static_cast<size_t>(end - first));
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(first);
  DWORD got = 0;
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return false;
  if (!ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got != buffer.size())
    return false;
  std::memcpy(out, buffer.data() + (offset - first), kProbeSize);
  return true;
}

bool Has(const uint8_t* bytes, size_t at, const char* text, size_t size) {
  return std::memcmp(bytes + at, text, size) == 0;
}

const char* FatName(const uint8_t* s) {
  static const struct {
    const char* text;
    const char* name;
  } kFats[] = {{"FAT     ", "FAT"}, {"FAT12   ", "FAT12"}, {"FAT16   ", "FAT16"}, {"FAT32   ", "FAT32"}};
  for (size_t at : {54, 82})
    for (const auto& f : kFats)
      if (Has(s, at, f.text, 8)) return f.name;
  return nullptr;
}

uint32_t Word(const uint8_t* s, size_t at) {
  return s[at] | (s[at + 1] << 8) | (s[at + 2] << 16) | (static_cast<uint32_t>(s[at + 3]) << 24);
}

// The ext level by the feature words of the superblock: the highest column whose mask meets its word.
const char* ExtName(const uint8_t* super) {
  static const uint32_t kMasks[3][3] = {
      {0x0000017B, 0x00000004, 0x00000E00}, {0x00000003, 0x00000000, 0x00008FF8}, {0x00000013, 0x0000004C, 0x0003F780}};
  static const char* const kNames[] = {"ext", "ext2", "ext3", "ext4"};
  int level = 0;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      if ((Word(super, 92 + 4 * row) & kMasks[row][column]) && column + 1 > level) level = column + 1;
  return kNames[level];
}

const char* BootSectorName(const uint8_t* s) {
  if (Has(s, 1, "CD001", 5)) return "ISO9660";
  if (Has(s, 3, "-FVE-FS-", 8)) return "BitLocker";
  if (Has(s, 3, "EXFAT   ", 8)) return "exFAT";
  if (Has(s, 3, "NTFS    ", 8)) return "NTFS";
  if (Has(s, 3, "ReFS\0\0\0\0", 8)) return "ReFS";
  if (const char* fat = FatName(s)) return fat;
  if (Has(s, 32, "NXSB", 4)) return "APFS";
  return nullptr;
}

}  // namespace

int IsBitLockerVolume(const wchar_t* VolumePath) {
  HandleGuard volume(OpenForQuery(DrivePart(VolumePath)));
  if (!volume.valid()) return 0;
  PARTITION_INFORMATION_EX partition{};
  if (!DeviceControl(volume.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partition, sizeof partition))
    return 0;
  VOLUME_DISK_EXTENTS extents{};
  if (!DeviceControl(volume.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof extents) ||
      extents.NumberOfDiskExtents == 0)
    return 0;
  volume.reset(INVALID_HANDLE_VALUE);
  HandleGuard disk(OpenForQuery(L"\\\\.\\PhysicalDrive" + std::to_wstring(extents.Extents[0].DiskNumber)));
  if (!disk.valid()) return 0;
  uint8_t sector[kProbeSize];
  if (!ReadProbe(disk.get(), SectorSizeOf(disk.get()), static_cast<uint64_t>(partition.StartingOffset.QuadPart),
                 sector))
    return 0;
  return Has(sector, 3, "-FVE-FS-", 8) ? 1 : 2;
}

DWORD GetVolumeDiskNumber(const wchar_t* VolumePath, DWORD* DiskNumber) {
  HandleGuard volume(OpenForQuery(DrivePart(VolumePath)));
  if (!volume.valid()) return GetLastError();
  STORAGE_DEVICE_NUMBER number{};
  if (!DeviceControl(volume.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number))
    return GetLastError();
  *DiskNumber = number.DeviceNumber;
  return 0;
}

DWORD HasOemPartition(const wchar_t* VolumePath, BOOL* HasOem) {
  *HasOem = FALSE;
  DWORD number = 0;
  if (DWORD e = GetVolumeDiskNumber(VolumePath, &number)) return e;
  HandleGuard disk(OpenForQuery(L"\\\\.\\PhysicalDrive" + std::to_wstring(number)));
  if (!disk.valid()) return GetLastError();
  std::vector<BYTE> buffer(65536);
  if (!DeviceControl(disk.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                     static_cast<DWORD>(buffer.size())))
    return GetLastError();
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  for (DWORD i = 0; i < layout->PartitionCount && !*HasOem; ++i) {
    const PARTITION_INFORMATION_EX& p = layout->PartitionEntry[i];
    if (layout->PartitionStyle == PARTITION_STYLE_GPT) {
      for (const GUID& oem : kOemTypes)
        if (IsSameGuid(&p.Gpt.PartitionType, &oem)) *HasOem = TRUE;
    } else if (layout->PartitionStyle == PARTITION_STYLE_MBR) {
      for (DWORD oem : kOemMbrTypes)
        if (p.Mbr.PartitionType == oem) *HasOem = TRUE;
    }
  }
  return 0;
}

const char* DetectFileSystem(HANDLE hDrive, uint64_t PartitionOffset) {
  const char* unknown = "(Unrecognized)";
  uint32_t sectorSize = SectorSizeOf(hDrive);
  uint8_t s[kProbeSize];
  if (!ReadProbe(hDrive, sectorSize, PartitionOffset, s)) return unknown;
  if (const char* name = BootSectorName(s)) return name;
  if (!ReadProbe(hDrive, sectorSize, PartitionOffset + 1024, s)) return unknown;
  if (s[0] == 'H' && (s[1] == 'X' || s[1] == '+')) return "HFS/HFS+";
  if (s[56] == 0x53 && s[57] == 0xEF) return ExtName(s);
  if (!ReadProbe(hDrive, sectorSize, PartitionOffset + 32768, s)) return unknown;
  if (Has(s, 1, "BEA01", 5)) return "UDF";
  return unknown;
}

bool ReportMbrType(HANDLE hDrive, const DriveFormatParams* Params, const char* Name) {
  SetBootSectorSize(Params->SectorSize);
  SectorFile file{hDrive, 0};
  if (!HasBootMarker(&file)) {
    DiskLogPrintf("%s does not have a Boot Marker", Name);
    return false;
  }
  for (size_t i = 0; i < MbrKindCount; ++i)
    if (MbrKindTable[i].Matches(&file)) {
      DiskLogPrintf("%s has a %s Master Boot Record", Name, MbrKindTable[i].Name);
      return true;
    }
  DiskLogPrintf("%s has an unknown Master Boot Record", Name);
  return true;
}
