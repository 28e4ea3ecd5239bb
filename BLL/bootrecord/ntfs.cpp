#include "bootrecord/ntfs.h"

#include "bootcode/bootcode_pbr_ntfs.h"

namespace {

constexpr uint32_t kHead = 11;
constexpr uint32_t kCodeAt = 84;
constexpr uint32_t kCodeEnd = 4136;
static_assert(sizeof kPbrNtfs == kCodeEnd && kPbrNtfs[0] == 0xEB && kPbrNtfs[1] == 0x52);
static_assert(kPbrNtfs[504] == 0x8C && kPbrNtfs[507] == 0xD6 && kPbrNtfs[510] == 0x55 && kPbrNtfs[511] == 0xAA);

// The marker at 510 is the only one: no other sector end inside the code carries 55 AA.
constexpr bool OneMarker() {
  for (uint32_t at = 1022; at + 1 < kCodeEnd; at += 512)
    if (kPbrNtfs[at] == 0x55 && kPbrNtfs[at + 1] == 0xAA) return false;
  return true;
}
static_assert(OneMarker());

constexpr char kOemName[] = "NTFS    ";

}  // namespace

int WriteNtfsPbr(const SectorFile* File) {
  if (!write_data(File, 0, kPbrNtfs, kHead)) return 0;
  return write_data(File, kCodeAt, kPbrNtfs + kCodeAt, kCodeEnd - kCodeAt);
}

int IsNtfsVolume(const SectorFile* File) { return CompareSectorData(File, 3, kOemName, 8); }

int IsNtfsBootRecord(const SectorFile* File) {
  static const uint8_t kMarker[2] = {0x55, 0xAA};
  if (!CompareSectorData(File, 510, kMarker, sizeof kMarker)) return 0;
  return IsNtfsVolume(File);
}

int IsNtfsPbr(const SectorFile* File) {
  if (!CompareSectorData(File, 0, kPbrNtfs, kHead)) return 0;
  return CompareSectorData(File, kCodeAt, kPbrNtfs + kCodeAt, kCodeEnd - kCodeAt);
}
