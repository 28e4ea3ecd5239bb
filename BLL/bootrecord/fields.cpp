#include "bootrecord/fields.h"

#include "bootrecord/fat16.h"
#include "bootrecord/fat32.h"
#include "bootrecord/ntfs.h"

namespace {

// Byte by byte, least significant first, whatever the host's order.
int WriteField(const SectorFile* File, size_t Position, uint64_t Value, size_t Width) {
  uint8_t bytes[8];
  for (size_t i = 0; i < Width; ++i) bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
  return write_data(File, Position, bytes, Width);
}

}  // namespace

int WriteFat16DriveId(const SectorFile* File) {
  return WriteField(File, offsetof(Fat16BootSector, DriveNumber), 0x80, 1);
}

int WriteFat32DriveId(const SectorFile* File) {
  return WriteField(File, offsetof(Fat32BootSector, DriveNumber), 0x80, 1);
}

int WritePartitionHiddenSectors(const SectorFile* File, uint32_t Count) {
  if (Count == 0) return 0;
  return WriteField(File, offsetof(FatBiosParameters, HiddenSectors), Count, 4);
}

int WritePartitionHeads(const SectorFile* File, uint16_t Count) {
  if (Count == 0) return 0;
  return WriteField(File, offsetof(FatBiosParameters, Heads), Count, 2);
}

uint64_t ReadPbrField(const SectorFile* File, size_t Position, size_t Width) {
  uint8_t bytes[8] = {};
  if (Width > sizeof bytes || !read_data(File, Position, bytes, Width)) return 0;
  uint64_t value = 0;
  for (size_t i = Width; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

const MbrOperation PbrTests[] = {
    {"IsFat12Volume", IsFat12Volume},
    {"IsFat16Volume", IsFat16Volume},
    {"IsFat32Volume", IsFat32Volume},
    {"IsNtfsVolume", IsNtfsVolume},
    {"IsFat16BootRecord", IsFat16BootRecord},
    {"IsFat32BootRecord", IsFat32BootRecord},
    {"IsNtfsBootRecord", IsNtfsBootRecord},
    {"IsFat12Pbr", IsFat12Pbr},
    {"IsFat16Pbr", IsFat16Pbr},
    {"IsFat16FreeDosPbr", IsFat16FreeDosPbr},
    {"IsFat16ReactOsPbr", IsFat16ReactOsPbr},
    {"IsFat32KolibriOsPbr", IsFat32KolibriOsPbr},
    {"IsFat32ReactOsPbr", IsFat32ReactOsPbr},
    {"IsFat32BootmgrPbr", IsFat32BootmgrPbr},
    {"IsFat32NtldrPbr", IsFat32NtldrPbr},
    {"IsFat32FreeDosPbr", IsFat32FreeDosPbr},
    {"IsFat32Pbr", IsFat32Pbr},
    {"IsNtfsPbr", IsNtfsPbr},
};
const size_t PbrTestCount = sizeof PbrTests / sizeof PbrTests[0];
