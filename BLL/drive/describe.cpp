#include "drive/describe.h"

#include <winioctl.h>

#include <cstdlib>
#include <cstring>

#include "diskio/log.h"
#include "diskio/sectorfile.h"
#include "drive/access.h"
#include "drive/diag.h"
#include "drive/identify.h"

namespace {

constexpr DWORD kLayoutBuffer = 4096;
constexpr uint64_t kSuperFloppyWalkLimit = 0x1000000;  // 16 MiB
constexpr BYTE kMountableMbrTypes[] = {0x01, 0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0xEF};
const GUID kReservedType = {0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};

bool Mountable(BYTE type) {
  for (BYTE t : kMountableMbrTypes)
    if (t == type) return true;
  return false;
}

// A UEFI:NTFS partition carries "UEFI_NTFS" at bytes 43-51 of its first sector.
bool IsUefiNtfs(HANDLE h, uint32_t sectorSize, uint64_t offset) {
  SetBootSectorSize(sectorSize);
  SectorFile file{h, offset};
  return CompareSectorData(&file, 43, "UEFI_NTFS", 9) == 1;
}

void LowerFirstSector(DriveFormatParams* p, int64_t offset) {
  uint32_t sector = static_cast<uint32_t>(static_cast<uint64_t>(offset) / p->SectorSize);
  if (sector < p->FirstDataSector) p->FirstDataSector = sector;
}

void Record(DriveFormatParams* p, size_t i, const PARTITION_INFORMATION_EX& e) {
  if (i >= kMaxLayoutSlots) return;
  p->Partitions[i].Offset = static_cast<uint64_t>(e.StartingOffset.QuadPart);
  p->Partitions[i].Size = static_cast<uint64_t>(e.PartitionLength.QuadPart);
}

bool DescribeMbr(HANDLE h, DriveFormatParams* p, const DRIVE_LAYOUT_INFORMATION_EX* layout) {
  p->PartitionStyle = 0;
  p->PartitionCount = 0;
  for (DWORD i = 0; i < layout->PartitionCount; ++i)
    p->PartitionCount += layout->PartitionEntry[i].Mbr.PartitionType != 0;
  const PARTITION_INFORMATION_EX& first = layout->PartitionEntry[0];
  bool superFloppy = layout->PartitionCount > 0 && first.Mbr.PartitionType != 0 && first.StartingOffset.QuadPart == 0;
  if (!superFloppy) {
    DiskLogPrintf("Partition type: MBR, NB Partitions: %d", p->PartitionCount);
    p->HasMbrUefiMarker = layout->Mbr.Signature == kMbrUefiMarker;
    DiskLogPrintf("Disk ID: 0x%08X %s", layout->Mbr.Signature, p->HasMbrUefiMarker ? "(UEFI target)" : "");
    ReportMbrType(h, p, "Drive");
  } else {
    DiskLogPrintf("Partition type: SFD (%s) or unpartitioned", "Super Floppy Disk");
  }
  for (DWORD i = 0; i < layout->PartitionCount && i < kMaxLayoutSlots; ++i)
    p->Partitions[i].DiskOffset = static_cast<uint64_t>(layout->PartitionEntry[i].StartingOffset.QuadPart);
  bool result = false;
  for (DWORD i = 0; i < layout->PartitionCount; ++i) {
    const PARTITION_INFORMATION_EX& e = layout->PartitionEntry[i];
    BYTE type = e.Mbr.PartitionType;
    if (type == 0) continue;
    if (superFloppy && static_cast<uint64_t>(p->DiskSize) > kSuperFloppyWalkLimit && type == 0x04) break;
    bool uefiNtfs = type == 0xEF && IsUefiNtfs(h, p->SectorSize, static_cast<uint64_t>(e.StartingOffset.QuadPart));
    DiskLogPrintf("Partition %d%s:", static_cast<int>(i) + (superFloppy ? 0 : 1), uefiNtfs ? " (UEFI:NTFS)" : "");
    result |= Mountable(type);
    Record(p, i, e);
    LowerFirstSector(p, e.StartingOffset.QuadPart);
    if (type == 0xEA || uefiNtfs) --p->PartitionCount;
    if (type == 0xEE) p->HasProtectiveMbr = TRUE;
  }
  return result;
}

std::string Utf8(const char16_t* name, size_t max) {
  std::wstring wide;
  for (size_t i = 0; i < max && name[i]; ++i) wide += static_cast<wchar_t>(name[i]);
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

bool DescribeGpt(HANDLE h, DriveFormatParams* p, const DRIVE_LAYOUT_INFORMATION_EX* layout) {
  p->PartitionStyle = 1;
  p->PartitionCount = 0;
  DiskLogPrintf("Partition type: GPT, NB Partitions: %d", layout->PartitionCount);
  DiskLogPrintf("Disk GUID: %s", FormatGuidText(&layout->Gpt.DiskId, true));
  DiskLogPrintf("Max parts: %d, Start Offset: %lli, Usable = %lli bytes", layout->Gpt.MaxPartitionCount,
                static_cast<long long>(layout->Gpt.StartingUsableOffset.QuadPart),
                static_cast<long long>(layout->Gpt.UsableLength.QuadPart));
  bool result = false;
  for (DWORD i = 0; i < layout->PartitionCount; ++i) {
    const PARTITION_INFORMATION_EX& e = layout->PartitionEntry[i];
    std::string name = Utf8(e.Gpt.Name, 36);
    if (i < kMaxLayoutSlots) {
      p->Partitions[i].DiskOffset = static_cast<uint64_t>(e.StartingOffset.QuadPart);
      Record(p, i, e);
      for (size_t c = 0; c < 36; ++c) p->Partitions[i].Name[c] = static_cast<wchar_t>(e.Gpt.Name[c]);
      p->Partitions[i].Name[35] = 0;
    }
    ++p->PartitionCount;
    bool uefiNtfs = name == "UEFI:NTFS";
    DiskLogPrintf("Partition %d%s:\r\n  Type: %s", static_cast<int>(i) + 1, uefiNtfs ? " (UEFI:NTFS)" : "",
                  GetGptPartitionTypeName(&e.Gpt.PartitionType));
    if (!name.empty()) DiskLogPrintf("  Name: '%s'", name.c_str());
    DiskLogPrintf("  Detected File System: %s", DetectFileSystem(h, static_cast<uint64_t>(e.StartingOffset.QuadPart)));
    DiskLogPrintf("  ID: %s\r\n  Size: %s (%lli bytes)\r\n  Start Sector: %lli, Attributes: 0x%016llX",
                  FormatGuidText(&e.Gpt.PartitionId, true),
                  SizeToText(static_cast<uint64_t>(e.PartitionLength.QuadPart)).c_str(),
                  static_cast<long long>(e.PartitionLength.QuadPart),
                  static_cast<long long>(e.StartingOffset.QuadPart / p->SectorSize),
                  static_cast<unsigned long long>(e.Gpt.Attributes));
    LowerFirstSector(p, e.StartingOffset.QuadPart);
    if (uefiNtfs || IsSameGuid(&e.Gpt.PartitionType, &kReservedType) || IsSameGuid(&e.Gpt.PartitionType, &kEspType))
      --p->PartitionCount;
    if (IsSameGuid(&e.Gpt.PartitionType, &kBasicDataType)) result = true;
  }
  return result;
}

}  // namespace

bool EnumFixedDrives(std::vector<FixedDriveInfo>* Drives) {
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    FixedDriveInfo d{static_cast<char>('A' + i), std::string(1, static_cast<char>('A' + i)) + ":\\", "", 0, 0, 0};
    UINT type = GetDriveTypeA(d.RootPath.c_str());
    if (type != DRIVE_FIXED) continue;
    d.DriveType = type;
    char label[MAX_PATH + 1], fs[MAX_PATH + 1];
    if (GetVolumeInformationUtf8(d.RootPath.c_str(), label, sizeof label, nullptr, nullptr, nullptr, fs, sizeof fs))
      d.FileSystem = fs;
    ULARGE_INTEGER caller, total, free;
    wchar_t root[] = L"#:\\";
    root[0] = static_cast<wchar_t>(d.Letter);
    if (GetDiskFreeSpaceExW(root, &caller, &total, &free)) {
      d.TotalBytes = total.QuadPart;
      d.FreeBytes = free.QuadPart;
    }
    Drives->push_back(d);
  }
  return true;
}

bool QueryPartitionInfo(char DriveLetter, uint64_t* StartingOffset) {
  char path[] = "\\\\.\\#:";
  path[4] = DriveLetter;
  HandleGuard h(
      CreateFileUtf8(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) {
    DiskLogPrintf("Could not open image '%s': %s", path, GetLastErrorText());
    return false;
  }
  DWORD n = 0;
  PARTITION_INFORMATION info{};
  if (DeviceIoControl(h.get(), IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof info, &n, nullptr)) {
    *StartingOffset = static_cast<uint64_t>(info.StartingOffset.QuadPart);
    return true;
  }
  PARTITION_INFORMATION_EX ex{};
  if (DeviceIoControl(h.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &ex, sizeof ex, &n, nullptr)) {
    *StartingOffset = static_cast<uint64_t>(ex.StartingOffset.QuadPart);
    return true;
  }
  DiskLogPrintf("Failed to get partition info (both regular and _ex)");
  return false;
}

bool DescribeDisk(DWORD DriveIndex, DriveFormatParams* Params) {
  Params->PartitionCount = 0;
  std::memset(Params->Partitions, 0, sizeof Params->Partitions);
  HandleGuard h(OpenPhysicalDrive(DriveIndex, false, false, true));
  if (!h.valid()) return false;
  Params->DriveIndex = DriveIndex;
  BYTE geometry[256];
  DWORD n = 0;
  if (!DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, sizeof geometry, &n, nullptr)) {
    DiskLogPrintf("Could not get geometry for drive 0x%02x: %s", DriveIndex, GetLastErrorText());
    return false;
  }
  const auto* g = reinterpret_cast<DISK_GEOMETRY_EX*>(geometry);
  Params->DiskSize = g->DiskSize.QuadPart;
  Params->SectorSize = g->Geometry.BytesPerSector;
  Params->MediaType = static_cast<uint32_t>(g->Geometry.MediaType);
  Params->SectorsPerTrack = g->Geometry.SectorsPerTrack;
  Params->FirstDataSector = 0xFFFFFFFF;
  if (Params->SectorSize < 512) {
    DiskLogPrintf("Warning: Drive 0x%02x reports a sector size of %d - Correcting to 512 bytes.", DriveIndex,
                  Params->SectorSize);
    Params->SectorSize = 512;
  }
  DiskLogPrintf("Disk type: %s, Disk size: %s, Sector size: %d bytes",
                g->Geometry.MediaType == FixedMedia ? "FIXED" : "Removable",
                SizeToText(static_cast<uint64_t>(Params->DiskSize)).c_str(), Params->SectorSize);
  DiskLogPrintf("Cylinders: %lli, Tracks per cylinder: %d, Sectors per track: %d",
                static_cast<long long>(g->Geometry.Cylinders.QuadPart), g->Geometry.TracksPerCylinder,
                g->Geometry.SectorsPerTrack);
  std::vector<BYTE> buffer(kLayoutBuffer);
  if (!DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(), kLayoutBuffer, &n,
                       nullptr)) {
    DiskLogPrintf("Could not get layout for drive 0x%02x: %s", DriveIndex, GetLastErrorText());
    return false;
  }
  const auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  if (layout->PartitionStyle == PARTITION_STYLE_MBR) return DescribeMbr(h.get(), Params, layout);
  if (layout->PartitionStyle == PARTITION_STYLE_GPT) return DescribeGpt(h.get(), Params, layout);
  Params->PartitionStyle = 0;
  DiskLogPrintf("Partition type: RAW");
  return false;
}

HANDLE CreateFileUtf8(const char* Path, DWORD dwDesiredAccess, DWORD dwShareMode,
                      LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                      DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  wchar_t* wide = Utf8ToWide(Path);
  if (!wide) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileW(wide, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                         dwFlagsAndAttributes, hTemplateFile);
  DWORD error = GetLastError();
  std::free(wide);
  SetLastError(error);
  return h;
}

BOOL GetVolumeInformationUtf8(const char* RootPath, char* VolumeName, DWORD VolumeNameSize, LPDWORD SerialNumber,
                              LPDWORD MaximumComponentLength, LPDWORD FileSystemFlags, char* FileSystemName,
                              DWORD FileSystemNameSize) {
  wchar_t* root = Utf8ToWide(RootPath);
  if (!root) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  wchar_t label[MAX_PATH + 1] = L"", fs[MAX_PATH + 1] = L"";
  BOOL ok = GetVolumeInformationW(root, label, MAX_PATH + 1, SerialNumber, MaximumComponentLength, FileSystemFlags, fs,
                                  MAX_PATH + 1);
  DWORD error = GetLastError();
  std::free(root);
  if (!ok) {
    SetLastError(error);
    return FALSE;
  }
  if (VolumeName &&
      !WideCharToMultiByte(CP_UTF8, 0, label, -1, VolumeName, static_cast<int>(VolumeNameSize), nullptr, nullptr))
    return FALSE;
  if (FileSystemName &&
      !WideCharToMultiByte(CP_UTF8, 0, fs, -1, FileSystemName, static_cast<int>(FileSystemNameSize), nullptr, nullptr))
    return FALSE;
  return TRUE;
}

BOOL GetDeviceRegistryPropertyUtf8(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                   PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                   PDWORD RequiredSize) {
  DWORD type = 0, size = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(DeviceInfoSet, DeviceInfoData, Property, &type, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return FALSE;
  std::vector<wchar_t> wide(size / 2 + 1, L'\0');  // size counts UTF-16 bytes
  if (!SetupDiGetDeviceRegistryPropertyW(DeviceInfoSet, DeviceInfoData, Property, &type,
                                         reinterpret_cast<BYTE*>(wide.data()), size, &size))
    return FALSE;
  if (PropertyRegDataType) *PropertyRegDataType = type;
  const bool text = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
  const int chars = static_cast<int>(size / 2);
  int needed =
      text ? WideCharToMultiByte(CP_UTF8, 0, wide.data(), chars, nullptr, 0, nullptr, nullptr) : static_cast<int>(size);
  if (text && chars && !needed) return FALSE;
  if (RequiredSize) *RequiredSize = static_cast<DWORD>(needed);
  if (!PropertyBuffer || PropertyBufferSize < static_cast<DWORD>(needed)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!text) {
    std::memcpy(PropertyBuffer, wide.data(), size);
    return TRUE;
  }
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), chars, reinterpret_cast<char*>(PropertyBuffer), needed, nullptr,
                      nullptr);
  return TRUE;
}

DWORD FormatMessageUtf8(DWORD Flags, LPCVOID Source, DWORD MessageId, DWORD LanguageId, char* Buffer, DWORD Size,
                        va_list* Arguments) {
  DWORD stored = ErrorTextUtf8(Flags, Source, MessageId, LanguageId, Buffer, Size, Arguments);
  return stored ? stored - 1 : 0;
}

wchar_t* Utf8ToWideAlloc(const char* Text) { return Utf8ToWide(Text); }
