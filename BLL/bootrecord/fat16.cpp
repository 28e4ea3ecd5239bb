#include "bootrecord/fat16.h"

#include "bootcode/bootcode_pbr16_fat12.h"
#include "bootcode/bootcode_pbr16_fat16.h"
#include "bootcode/bootcode_pbr16_freedos.h"
#include "bootcode/bootcode_pbr16_reactos.h"
#include "bootrecord/fields.h"

namespace {

constexpr size_t kHead = 11;
constexpr size_t kCodeAt = sizeof(Fat16BootSector);
constexpr size_t kCodeLength = 512 - kCodeAt;
static_assert(kCodeAt == 62 && kCodeLength == kFat16BootProgramLength + 2);
static_assert(sizeof kPbr16_fat12 == 512 && sizeof kPbr16_fat16 == 512 && sizeof kPbr16_freedos == 512 &&
              sizeof kPbr16_reactos == 512);
static_assert(kPbr16_fat16[0] == 0xEB && kPbr16_fat16[1] == 0x3C && kPbr16_reactos[1] == 0x71);
static_assert(kPbr16_fat16[510] == 0x55 && kPbr16_fat16[511] == 0xAA);

// A kind is its assembled record: the head and the code range come out of it.
int Write(const SectorFile* File, const uint8_t* record, int keepLabel) {
  if (!write_data(File, 0, record, kHead)) return 0;
  if (!keepLabel && !write_data(File, offsetof(Fat16BootSector, Label), PbrNoNameLabel, kPbrLabelLength)) return 0;
  return write_data(File, kCodeAt, record + kCodeAt, kCodeLength);
}

int Match(const SectorFile* File, const uint8_t* record) {
  if (!CompareSectorData(File, 0, record, kHead)) return 0;
  return CompareSectorData(File, kCodeAt, record + kCodeAt, kCodeLength);
}

int IsType(const SectorFile* File, const char (&type)[9]) {
  return CompareSectorData(File, offsetof(Fat16BootSector, FileSystemType), type, 8);
}

}  // namespace

const uint8_t* const Fat16BootProgram = kPbr16_fat16 + kCodeAt;

int WriteFat12Pbr(const SectorFile* File, int KeepLabel) { return Write(File, kPbr16_fat12, KeepLabel); }
int WriteFat16Pbr(const SectorFile* File, int KeepLabel) { return Write(File, kPbr16_fat16, KeepLabel); }
int WriteFat16FreeDosPbr(const SectorFile* File, int KeepLabel) { return Write(File, kPbr16_freedos, KeepLabel); }
int WriteFat16ReactOsPbr(const SectorFile* File, int KeepLabel) { return Write(File, kPbr16_reactos, KeepLabel); }

int IsFat12Pbr(const SectorFile* File) { return Match(File, kPbr16_fat12); }
int IsFat16Pbr(const SectorFile* File) { return Match(File, kPbr16_fat16); }
int IsFat16FreeDosPbr(const SectorFile* File) { return Match(File, kPbr16_freedos); }
int IsFat16ReactOsPbr(const SectorFile* File) { return Match(File, kPbr16_reactos); }

int IsFat12Volume(const SectorFile* File) { return IsType(File, "FAT12   "); }
int IsFat16Volume(const SectorFile* File) { return IsType(File, "FAT16   "); }

int IsFat16BootRecord(const SectorFile* File) {
  static const uint8_t kMarker[2] = {0x55, 0xAA};
  if (!CompareSectorData(File, 510, kMarker, sizeof kMarker)) return 0;
  return CompareSectorData(File, 3, "MSWIN4.1", 8);
}
