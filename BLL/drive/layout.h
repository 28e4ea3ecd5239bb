// Partition layouts of a whole disk opened with write access and locked: the boot stick's
// EFI System Partition plus Main Data Partition, a single Main Data Partition, and one with a
// reserved UD area at the end; clearing and re-reading a disk's table.
#pragma once
#include <windows.h>

#include <cstdint>

constexpr uint32_t kMaxLayoutSlots = 16;
// The GPT partition types of an EFI System Partition and of basic data.
inline constexpr GUID kEspType = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
inline constexpr GUID kBasicDataType = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};

struct DriveFormatSlot {
  wchar_t Name[36];
  uint64_t Offset;
  uint64_t Size;
  uint64_t DiskOffset;  // the start as read from the disk's table (DescribeDisk only)
};

// One disk as DescribeDisk finds it and as the layouts, boot record writers and formatter use it.
struct DriveFormatParams {
  int64_t DiskSize;
  uint32_t DriveIndex;
  uint32_t SectorsPerTrack;
  uint32_t SectorSize;  // never below 512
  uint32_t FirstDataSector;
  uint32_t MediaType;       // 11 removable media, 12 fixed media
  uint32_t PartitionStyle;  // 0 MBR, 1 GPT
  uint32_t PartitionCount;
  DriveFormatSlot Partitions[kMaxLayoutSlots];
  BOOL HasProtectiveMbr;
  BOOL HasMbrUefiMarker;
};

// Partition style argument of the layouts; superfloppy has no table and the layouts leave it be.
constexpr int kStyleMbr = 0, kStyleGpt = 1, kStyleSuperfloppy = 2;
// The MBR disk signature that marks a UEFI target: "UEFI" in little-endian order.
constexpr DWORD kMbrUefiMarker = 0x49464555;

struct UdOptions {
  bool Reserve;
  uint64_t Size;  // bytes
};

// File system code (FAT 0, FAT32 1, NTFS 2, UDF 3, exFAT 4, ReFS 5, ext2 6, ext3 7, ext4 8).
bool CreateUsbLayoutEsp(HANDLE hDrive, DriveFormatParams* Params, uint32_t Alignment, int PartitionStyle,
                        int FileSystem, bool UefiMarker);
bool CreateUsbLayoutSingle(HANDLE hDrive, DriveFormatParams* Params, uint32_t Alignment, int PartitionStyle,
                           int FileSystem, bool UefiMarker);
bool CreateUsbLayoutMain(HANDLE hDrive, DriveFormatParams* Params, uint32_t Alignment, int PartitionStyle,
                         int FileSystem, const UdOptions* Ud);
bool ClearDriveLayout(HANDLE hDrive);
bool RefreshDriveLayout(HANDLE hDrive);
bool ReadDriveGeometry(DWORD DriveIndex, DriveFormatParams* Params);
