// Partition boot record fields: the parameter blocks of the FAT12/16, FAT32 and NTFS boot
// sectors as the record lays them out, the label text the FAT writers share, and the writers of
// the single fields a partitioner sets (drive number, hidden sectors, heads).
#pragma once
#include <cstddef>
#include <cstdint>

#include "bootrecord/mbr.h"
#include "diskio/sectorfile.h"

#pragma pack(push, 1)
// The fields common to FAT12, FAT16 and FAT32, from byte 0.
struct FatBiosParameters {
  uint8_t Jump[3];
  char OemName[8];
  uint16_t BytesPerSector;
  uint8_t SectorsPerCluster;
  uint16_t ReservedSectors;
  uint8_t NumberOfFats;
  uint16_t RootEntries;
  uint16_t TotalSectors16;
  uint8_t Media;
  uint16_t SectorsPerFat16;
  uint16_t SectorsPerTrack;
  uint16_t Heads;
  uint32_t HiddenSectors;
  uint32_t TotalSectors32;
};

struct Fat16BootSector {
  FatBiosParameters Bpb;
  uint8_t DriveNumber;
  uint8_t Reserved;
  uint8_t BootSignature;
  uint32_t VolumeSerial;
  char Label[11];
  char FileSystemType[8];
};

struct Fat32BootSector {
  FatBiosParameters Bpb;
  uint32_t SectorsPerFat32;
  uint16_t ExtendedFlags;
  uint16_t Version;
  uint32_t RootCluster;
  uint16_t FsInfoSector;
  uint16_t BackupBootSector;
  uint8_t Reserved[12];
  uint8_t DriveNumber;
  uint8_t Reserved1;
  uint8_t BootSignature;
  uint32_t VolumeSerial;
  char Label[11];
  char FileSystemType[8];
};

struct NtfsBootSector {
  uint8_t Jump[3];
  char OemName[8];
  uint16_t BytesPerSector;
  uint8_t SectorsPerCluster;
  uint8_t Unused1[10];
  uint16_t SectorsPerTrack;
  uint16_t Heads;
  uint32_t HiddenSectors;
  uint8_t Unused2[8];
  uint64_t TotalSectors;
  uint64_t MftCluster;
  uint64_t MftMirrorCluster;
  int8_t FileRecordSize;
};
#pragma pack(pop)

static_assert(offsetof(FatBiosParameters, BytesPerSector) == 11 && offsetof(FatBiosParameters, ReservedSectors) == 14);
static_assert(offsetof(FatBiosParameters, SectorsPerTrack) == 24 && offsetof(FatBiosParameters, Heads) == 26);
static_assert(offsetof(FatBiosParameters, HiddenSectors) == 28 && sizeof(FatBiosParameters) == 36);
static_assert(offsetof(Fat16BootSector, DriveNumber) == 36 && offsetof(Fat16BootSector, Label) == 43);
static_assert(offsetof(Fat16BootSector, FileSystemType) == 54 && sizeof(Fat16BootSector) == 62);
static_assert(offsetof(Fat32BootSector, FsInfoSector) == 48 && offsetof(Fat32BootSector, DriveNumber) == 64);
static_assert(offsetof(Fat32BootSector, VolumeSerial) == 67 && offsetof(Fat32BootSector, Label) == 71);
static_assert(offsetof(Fat32BootSector, FileSystemType) == 82 && sizeof(Fat32BootSector) == 90);
static_assert(offsetof(NtfsBootSector, HiddenSectors) == 28 && offsetof(NtfsBootSector, MftCluster) == 48);
static_assert(offsetof(NtfsBootSector, FileRecordSize) == 64);

// The label the FAT writers put in place when they are not told to keep the volume's: 11
// bytes, no terminator.
inline constexpr char PbrNoNameLabel[] = "NO NAME    ";
constexpr size_t kPbrLabelLength = 11;
static_assert(sizeof PbrNoNameLabel == kPbrLabelLength + 1);

// 0x80, the first hard disk, as the FAT12/16 record's drive number (byte 36): 1, or 0.
int WriteFat16DriveId(const SectorFile* File);
// The same at the FAT32 record's byte 64.
int WriteFat32DriveId(const SectorFile* File);
// The hidden sectors at 28, little-endian; 0 is refused without any I/O.
int WritePartitionHiddenSectors(const SectorFile* File, uint32_t Count);
// The heads at 26, little-endian; 0 is refused without any I/O.
int WritePartitionHeads(const SectorFile* File, uint16_t Count);

// A little-endian field of Width bytes at Position, or 0 when it cannot be read.
uint64_t ReadPbrField(const SectorFile* File, size_t Position, size_t Width);

// The partition boot record tests by name, as the record report runs them: the volume and boot
// record tests, then each kind's matcher.
extern const MbrOperation PbrTests[];
extern const size_t PbrTestCount;
