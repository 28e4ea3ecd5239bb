#include "bootrecord/fat32.h"

#include "bootcode/bootcode_pbr32_bootmgr.h"
#include "bootcode/bootcode_pbr32_freedos.h"
#include "bootcode/bootcode_pbr32_kolibri.h"
#include "bootcode/bootcode_pbr32_ntldr.h"
#include "bootcode/bootcode_pbr32_reactos.h"
#include "bootcode/bootcode_pbr32_standard.h"
#include "bootrecord/fields.h"

namespace {

constexpr uint32_t kTypeAt = offsetof(Fat32BootSector, FileSystemType);
static_assert(kTypeAt == 82);
static_assert(sizeof kPbr32_kolibri == 512 && sizeof kPbr32_freedos == 1536 && sizeof kPbr32_standard == 1536 &&
              sizeof kPbr32_bootmgr == 6656 && sizeof kPbr32_ntldr == 6656 && sizeof kPbr32_reactos == 7680);
static_assert(kPbr32_standard[0] == 0xEB && kPbr32_standard[1] == 0x58 && kPbr32_standard[1022] == 0x55 &&
              kPbr32_standard[1534] == 0x55 && kPbr32_freedos[1535] == 0xAA);

constexpr bool Same(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

constexpr bool Zero(const uint8_t* a, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i]) return false;
  return true;
}

constexpr bool Marker(const uint8_t* at) { return at[0] == 0x55 && at[1] == 0xAA; }

// The facts the kinds' tables bind: one third sector for BOOTMGR, NTLDR and Standard, FreeDOS's
// empty but for its marker, two different twelfth sectors, and the markers where they end.
static_assert(Same(kPbr32_bootmgr + 1008, kPbr32_standard + 1008, 528));
static_assert(Same(kPbr32_ntldr + 1008, kPbr32_standard + 1008, 528));
static_assert(Zero(kPbr32_freedos + 1024, 510) && Marker(kPbr32_freedos + 1534));
static_assert(!Same(kPbr32_bootmgr + 6144, kPbr32_ntldr + 6144, 512));
static_assert(Marker(kPbr32_bootmgr + 6654) && Marker(kPbr32_ntldr + 6654) && Marker(kPbr32_reactos + 7678));
static_assert(Marker(kPbr32_kolibri + 510) && Marker(kPbr32_reactos + 1022) && Zero(kPbr32_reactos + 1008, 12));

struct Range {
  uint32_t at, length;
};

// A kind: its assembled region and the ranges written and compared after the head, in order.
struct Kind {
  const uint8_t* region;
  Range ranges[3];
  bool fsInfo;  // writes FSInfo bytes, so needs FSInfo at sector 1
};

constexpr Range kHead{0, 11};
constexpr Range kCode0{kTypeAt, 512 - kTypeAt};
constexpr Range kCode01{kTypeAt, 1000 - kTypeAt};
constexpr Range kTail{1008, 16};
constexpr Range kTail2{1008, 528};

constexpr Kind kKolibriOs{kPbr32_kolibri, {kCode0}, false};
constexpr Kind kReactOs{kPbr32_reactos, {kCode01, kTail, {7168, 512}}, true};
constexpr Kind kBootmgr{kPbr32_bootmgr, {kCode01, kTail2, {6144, 512}}, true};
constexpr Kind kNtldr{kPbr32_ntldr, {kCode01, kTail2, {6144, 512}}, true};
constexpr Kind kFreeDos{kPbr32_freedos, {kCode01, kTail2}, true};
constexpr Kind kStandard{kPbr32_standard, {kCode01, kTail2}, true};

uint64_t End(const Kind& kind) {
  uint64_t end = 0;
  for (const Range& r : kind.ranges) end = r.length && r.at + r.length > end ? r.at + r.length : end;
  return end;
}

// The reserved area must hold every byte the kind writes; otherwise the last sectors would land
// in the first FAT of a volume that reserves few sectors.
bool Fits(const SectorFile* File, const Kind& kind) {
  // A block that cannot be read reads as 0 reserved sectors.
  const uint64_t reserved = ReadPbrField(File, offsetof(FatBiosParameters, ReservedSectors), 2) *
                            ReadPbrField(File, offsetof(FatBiosParameters, BytesPerSector), 2);
  if (File->Offset + End(kind) > reserved) return false;
  return !kind.fsInfo || ReadPbrField(File, offsetof(Fat32BootSector, FsInfoSector), 2) == 1;
}

int Write(const SectorFile* File, const Kind& kind, int keepLabel) {
  if (!Fits(File, kind)) return 0;
  if (!write_data(File, kHead.at, kind.region, kHead.length)) return 0;
  if (!keepLabel && !write_data(File, offsetof(Fat32BootSector, Label), PbrNoNameLabel, kPbrLabelLength)) return 0;
  for (const Range& r : kind.ranges) {
    if (r.length && !write_data(File, r.at, kind.region + r.at, r.length)) return 0;
  }
  return 1;
}

int Match(const SectorFile* File, const Kind& kind) {
  if (!CompareSectorData(File, kHead.at, kind.region, kHead.length)) return 0;
  for (const Range& r : kind.ranges) {
    if (r.length && !CompareSectorData(File, r.at, kind.region + r.at, r.length)) return 0;
  }
  return 1;
}

}  // namespace

int WriteFat32KolibriOsPbr(const SectorFile* File, int KeepLabel) { return Write(File, kKolibriOs, KeepLabel); }
int WriteFat32ReactOsPbr(const SectorFile* File, int KeepLabel) { return Write(File, kReactOs, KeepLabel); }
int WriteFat32BootmgrPbr(const SectorFile* File, int KeepLabel) { return Write(File, kBootmgr, KeepLabel); }
int WriteFat32NtldrPbr(const SectorFile* File, int KeepLabel) { return Write(File, kNtldr, KeepLabel); }
int WriteFat32FreeDosPbr(const SectorFile* File, int KeepLabel) { return Write(File, kFreeDos, KeepLabel); }
int WriteFat32Pbr(const SectorFile* File, int KeepLabel) { return Write(File, kStandard, KeepLabel); }

int IsFat32KolibriOsPbr(const SectorFile* File) { return Match(File, kKolibriOs); }
int IsFat32ReactOsPbr(const SectorFile* File) { return Match(File, kReactOs); }
int IsFat32BootmgrPbr(const SectorFile* File) { return Match(File, kBootmgr); }
int IsFat32NtldrPbr(const SectorFile* File) { return Match(File, kNtldr); }
int IsFat32FreeDosPbr(const SectorFile* File) { return Match(File, kFreeDos); }
int IsFat32Pbr(const SectorFile* File) { return Match(File, kStandard); }

int IsFat32BootRecord(const SectorFile* File) {
  static const uint8_t kMarker[2] = {0x55, 0xAA};
  for (uint64_t at = 510; at < 1536; at += 512) {
    if (!CompareSectorData(File, at, kMarker, sizeof kMarker)) return 0;
  }
  return CompareSectorData(File, 3, "MSWIN4.1", 8);
}

int IsFat32Volume(const SectorFile* File) { return CompareSectorData(File, kTypeAt, "FAT32   ", 8); }
