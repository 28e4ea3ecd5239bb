#include "drive/layout.h"

#include <rpc.h>
#include <winioctl.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "diskio/log.h"
#include "diskio/writer.h"
#include "drive/access.h"
#include "drive/diag.h"

namespace {

constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kEspSize = 0x1F400000;  // 500 MiB
constexpr uint32_t kGptTailSectors = 33;   // the backup table and header
constexpr uint32_t kGptFirstUsableSectors = 34;
constexpr uint32_t kGptReservedSectors = 67;  // both tables and headers, and the protective MBR
constexpr DWORD kGptMaxPartitions = 16;
constexpr int kMaxFileSystemCode = 8;
constexpr DWORD kLayoutBytes =
    offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) + kMaxLayoutSlots * sizeof(PARTITION_INFORMATION_EX);
static_assert(kLayoutBytes == 2352);

const wchar_t kEspName[] = L"EFI System Partition";
const wchar_t kMainName[] = L"Main Data Partition";

uint64_t RoundUp(uint64_t value, uint64_t unit) { return unit ? (value + unit - 1) / unit * unit : value; }
uint64_t RoundDown(uint64_t value, uint64_t unit) { return unit ? value / unit * unit : value; }

// The MBR type of a file system code; 0 for a code the layouts refuse.
BYTE MbrType(int fs) {
  static const BYTE kTypes[] = {0x0E, 0x0C, 0x07, 0x07, 0x07, 0x07, 0x83, 0x83, 0x83};
  return fs >= 0 && fs <= kMaxFileSystemCode ? kTypes[fs] : 0;
}

struct Planned {
  const wchar_t* name;
  uint64_t offset, size;
  BYTE type;
  bool active;
  const GUID* gptType;
};

struct Geometry {
  uint64_t track, align, sector;
};

Geometry Units(const DriveFormatParams* p, uint32_t alignment) {
  uint64_t sector = p->SectorSize < 512 ? 512 : p->SectorSize;
  return {static_cast<uint64_t>(p->SectorsPerTrack) * sector, alignment ? alignment : 512, sector};
}

// The size from the offset to the end, in whole tracks and, when the sector size divides it,
// whole alignment units; 0 when nothing is left (logged).
uint64_t LastSize(const Geometry& g, const wchar_t* name, uint64_t offset, uint64_t end) {
  uint64_t size = end > offset ? RoundDown(end - offset, g.track) : 0;
  if (size && g.align % g.sector == 0) size = RoundDown(size, g.align);
  if (size == 0) DiskLogPrintf("Error: Invalid %S size", name);
  return size;
}

uint64_t DataEnd(const DriveFormatParams* p, int style) {
  uint64_t size = static_cast<uint64_t>(p->DiskSize);
  uint64_t tail = style == kStyleGpt ? kGptTailSectors * Units(p, 0).sector : 0;
  return size > tail ? size - tail : 0;
}

void ClearSlots(DriveFormatParams* p) { std::memset(p->Partitions, 0, sizeof p->Partitions); }

GUID NewGuid() {
  GUID g{};
  UuidCreate(&g);
  return g;
}

// Logs, zeroes the start of and records each planned partition, then writes the table.
bool Apply(HANDLE h, DriveFormatParams* p, int style, const std::vector<Planned>& parts, DWORD signature,
           uint64_t usableLess) {
  Geometry g = Units(p, 0);
  std::vector<BYTE> buffer(kLayoutBytes, 0);
  auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  GUID diskId = NewGuid();
  for (size_t i = 0; i < parts.size(); ++i) {
    const Planned& part = parts[i];
    const char* suffix = std::wcsstr(part.name, L"Partition") ? "" : " Partition";
    DiskLogPrintf("\xE2\x97\x8F Creating %S%s (offset: %lld, size: %s)", part.name, suffix,
                  static_cast<long long>(part.offset), SizeToText(part.size).c_str());
    uint64_t zero = std::min<uint64_t>(128 * g.sector, part.size);
    if (!ZeroDiskRange(h, part.offset, static_cast<DWORD>(zero)))
      DiskLogPrintf("Could not zero %S: %s", part.name, GetLastErrorText());
    DriveFormatSlot& slot = p->Partitions[i];
    std::wcsncpy(slot.Name, part.name, 35);
    slot.Offset = part.offset;
    slot.Size = part.size;
    PARTITION_INFORMATION_EX& e = layout->PartitionEntry[i];
    e.PartitionStyle = style == kStyleGpt ? PARTITION_STYLE_GPT : PARTITION_STYLE_MBR;
    e.StartingOffset.QuadPart = static_cast<LONGLONG>(part.offset);
    e.PartitionLength.QuadPart = static_cast<LONGLONG>(part.size);
    e.PartitionNumber = static_cast<DWORD>(i + 1);
    e.RewritePartition = TRUE;
    if (style == kStyleGpt) {
      e.Gpt.PartitionType = *part.gptType;
      e.Gpt.PartitionId = NewGuid();
      for (size_t c = 0; c < 35 && part.name[c]; ++c) e.Gpt.Name[c] = static_cast<char16_t>(part.name[c]);
    } else {
      e.Mbr.PartitionType = part.type;
      e.Mbr.BootIndicator = part.active;
    }
  }
  CREATE_DISK create{};
  DWORD size = kLayoutBytes;
  if (style == kStyleGpt) {
    create.PartitionStyle = PARTITION_STYLE_GPT;
    create.Gpt.DiskId = diskId;
    create.Gpt.MaxPartitionCount = kGptMaxPartitions;
    layout->PartitionStyle = PARTITION_STYLE_GPT;
    layout->PartitionCount = static_cast<DWORD>(parts.size());
    layout->Gpt.DiskId = diskId;
    layout->Gpt.StartingUsableOffset.QuadPart = static_cast<LONGLONG>(kGptFirstUsableSectors * g.sector);
    layout->Gpt.UsableLength.QuadPart =
        static_cast<LONGLONG>(static_cast<uint64_t>(p->DiskSize) - kGptReservedSectors * g.sector - usableLess);
    layout->Gpt.MaxPartitionCount = kGptMaxPartitions;
    size -= static_cast<DWORD>((kMaxLayoutSlots - parts.size()) * sizeof(PARTITION_INFORMATION_EX));
  } else {
    create.PartitionStyle = PARTITION_STYLE_MBR;
    create.Mbr.Signature = signature;
    layout->PartitionStyle = PARTITION_STYLE_MBR;
    layout->PartitionCount = 4;
    layout->Mbr.Signature = signature;
  }
  if (!DeviceControl(h, IOCTL_DISK_CREATE_DISK, &create, sizeof create, nullptr, 0)) {
    DiskLogPrintf("Could not reset disk: %s", GetLastErrorText());
    return false;
  }
  RefreshDriveLayout(h);
  if (!DeviceControl(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, buffer.data(), size, nullptr, 0)) {
    DiskLogPrintf("Could not set drive layout: %s", GetLastErrorText());
    return false;
  }
  return RefreshDriveLayout(h);
}

DWORD Signature(bool uefiMarker) {
  return uefiMarker ? kMbrUefiMarker : static_cast<DWORD>(GetTickCount64() & 0xFFFFFFFFu);
}

// The MBR type of the code, or 0 after the refusal line; GPT takes any code.
bool FileSystemType(int style, int fs, BYTE* type) {
  *type = MbrType(fs);
  if (style == kStyleGpt || *type) return true;
  DiskLogPrintf("Unsupported file system");
  return false;
}

}  // namespace

bool CreateUsbLayoutEsp(HANDLE hDrive, DriveFormatParams* Params, uint32_t Alignment, int PartitionStyle,
                        int FileSystem, bool UefiMarker) {
  if (PartitionStyle == kStyleSuperfloppy) return true;
  ClearSlots(Params);
  Geometry g = Units(Params, Alignment);
  bool gpt = PartitionStyle == kStyleGpt;
  uint64_t espOffset = gpt ? kMiB : 2 * RoundUp(g.track, g.align);
  uint64_t espSize = RoundUp(kEspSize, g.track);
  uint64_t mainOffset = espOffset + espSize;
  uint64_t mainSize = LastSize(g, kMainName, mainOffset, DataEnd(Params, PartitionStyle));
  if (!mainSize) return false;
  // The code is checked before anything is zeroed: a refused layout leaves the disk alone.
  BYTE type = 0;
  if (!FileSystemType(PartitionStyle, FileSystem, &type)) return false;
  std::vector<Planned> parts = {{kEspName, espOffset, espSize, 0xEF, false, &kEspType},
                                {kMainName, mainOffset, mainSize, type, true, &kBasicDataType}};
  return Apply(hDrive, Params, PartitionStyle, parts, Signature(UefiMarker), 0);
}

bool CreateUsbLayoutSingle(HANDLE hDrive, DriveFormatParams* Params, uint32_t Alignment, int PartitionStyle,
                           int FileSystem, bool UefiMarker) {
  if (PartitionStyle == kStyleSuperfloppy) return true;
  ClearSlots(Params);
  Geometry g = Units(Params, Alignment);
  uint64_t size = LastSize(g, kMainName, kMiB, DataEnd(Params, PartitionStyle));
  if (!size) return false;
  BYTE type = 0;
  if (!FileSystemType(PartitionStyle, FileSystem, &type)) return false;
  std::vector<Planned> parts = {{kMainName, kMiB, size, type, false, &kBasicDataType}};
  return Apply(hDrive, Params, PartitionStyle, parts, Signature(UefiMarker), 0);
}

bool CreateUsbLayoutMain(HANDLE hDrive, DriveFormatParams* Params, uint32_t Alignment, int PartitionStyle,
                         int FileSystem, const UdOptions* Ud) {
  if (PartitionStyle == kStyleSuperfloppy) return true;
  ClearSlots(Params);
  Geometry g = Units(Params, Alignment);
  bool gpt = PartitionStyle == kStyleGpt;
  uint64_t reserve = Ud && Ud->Reserve ? RoundUp(Ud->Size, kMiB) : 0;
  uint64_t offset = gpt ? kMiB : std::max<uint64_t>(RoundUp(g.track, g.align), kMiB);
  uint64_t end = DataEnd(Params, PartitionStyle);
  if (reserve) end = end > reserve ? RoundDown(end - reserve, kMiB) : 0;
  uint64_t size = LastSize(g, kMainName, offset, end);
  if (!size) return false;
  BYTE type = 0;
  if (!FileSystemType(PartitionStyle, FileSystem, &type)) return false;
  if (reserve)
    DiskLogPrintf("\xE2\x97\x8F Reserving UD hidden area at end of disk (offset: %lld, size: %s)",
                  static_cast<long long>(end), SizeToText(reserve).c_str());
  std::vector<Planned> parts = {{kMainName, offset, size, type, true, &kBasicDataType}};
  return Apply(hDrive, Params, PartitionStyle, parts, Signature(false), reserve);
}

bool ClearDriveLayout(HANDLE hDrive) {
  DiskLogPrintf("Initializing disk...");
  CREATE_DISK create{};
  create.PartitionStyle = PARTITION_STYLE_RAW;
  if (!DeviceControl(hDrive, IOCTL_DISK_CREATE_DISK, &create, sizeof create, nullptr, 0)) {
    DiskLogPrintf("Could not delete drive layout: %s", GetLastErrorText());
    return false;
  }
  if (!DeviceControl(hDrive, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0)) {
    DiskLogPrintf("Could not refresh drive layout: %s", GetLastErrorText());
    return false;
  }
  return true;
}

bool RefreshDriveLayout(HANDLE hDrive) {
  if (DeviceControl(hDrive, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0)) return true;
  DiskLogPrintf("Could not refresh drive layout: %s", GetLastErrorText());
  return false;
}

bool ReadDriveGeometry(DWORD DriveIndex, DriveFormatParams* Params) {
  Params->PartitionCount = 0;
  Params->FirstDataSector = 2048;
  ClearSlots(Params);
  HandleGuard h(OpenPhysicalDrive(DriveIndex, false, false, true));
  if (!h.valid()) return false;
  BYTE buffer[256];
  DWORD n = 0;
  if (!DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer, sizeof buffer, &n, nullptr))
    return false;
  const auto* geometry = reinterpret_cast<DISK_GEOMETRY_EX*>(buffer);
  Params->DiskSize = geometry->DiskSize.QuadPart;
  Params->DriveIndex = DriveIndex;
  Params->SectorSize = geometry->Geometry.BytesPerSector < 512 ? 512 : geometry->Geometry.BytesPerSector;
  Params->SectorsPerTrack = geometry->Geometry.SectorsPerTrack;
  Params->MediaType = static_cast<uint32_t>(geometry->Geometry.MediaType);
  Params->PartitionStyle = 0;
  return true;
}
