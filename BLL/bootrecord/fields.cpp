#include "bootrecord/fields.h"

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
