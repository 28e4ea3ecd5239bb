#include "bootrecord/mbr.h"

#include <array>

#include "bootcode/bootcode_dos.h"
#include "bootcode/bootcode_grub2.h"
#include "bootcode/bootcode_kolibri.h"
#include "bootcode/bootcode_product.h"
#include "bootcode/bootcode_protective.h"
#include "bootcode/bootcode_reactos.h"
#include "bootcode/bootcode_rufus.h"
#include "bootcode/bootcode_sysgpt.h"
#include "bootcode/bootcode_syslinux.h"
#include "bootcode/bootcode_vista.h"
#include "bootcode/bootcode_win2000.h"
#include "bootcode/bootcode_win7.h"
#include "bootcode/bootcode_win95b.h"

namespace {

// The assembled lengths are the kinds' lengths; the sources assert the offsets inside them.
static_assert(sizeof kProductCode == 423 && sizeof kProtectiveCode == 432 && sizeof kLoaderCode_grub2 == 432);
static_assert(sizeof kLoaderCode_reactos == 267);
static_assert(sizeof kLoaderCode_dos == 440 && sizeof kLoaderCode_win95b == 440 && sizeof kLoaderCode_win2000 == 440 &&
              sizeof kLoaderCode_kolibri == 440 && sizeof kLoaderCode_vista == 440 && sizeof kLoaderCode_win7 == 440 &&
              sizeof kLoaderCode_rufus == 440 && sizeof kLoaderCode_syslinux == 440 &&
              sizeof kLoaderCode_sysgpt == 440);
static_assert(kLoaderCode_dos[22] == 0xF3 && kProductCode[0] == 0xEB && kLoaderCode_grub2[0] == 0xEB);

constexpr uint8_t kZeroCode[446] = {};
constexpr uint8_t kMarker[2] = {0x55, 0xAA};

// The variant that repeats its self-copy with F2: recognised, never written.
constexpr std::array<uint8_t, 440> DosF2Code() {
  std::array<uint8_t, 440> code{};
  for (size_t i = 0; i < code.size(); ++i) code[i] = kLoaderCode_dos[i];
  code[22] = 0xF2;
  return code;
}
constexpr std::array<uint8_t, 440> kDosF2Code = DosF2Code();

struct Range {
  uint16_t at, length;
};

// One kind: its code and the ranges written and compared (a second range only for Windows 95B).
struct Kind {
  const uint8_t* code;
  Range write[2];
  Range compare[2];
};

constexpr Kind kZero{kZeroCode, {{0, 446}}, {}};
constexpr Kind kGrub2{kLoaderCode_grub2, {{0, 432}}, {{0, 432}}};
constexpr Kind kProduct{kProductCode, {{0, 423}}, {{0, 423}}};
constexpr Kind kSyslinuxGpt{kLoaderCode_sysgpt, {{0, 440}}, {{0, 440}}};
constexpr Kind kSyslinux{kLoaderCode_syslinux, {{0, 440}}, {{0, 440}}};
constexpr Kind kKolibriOs{kLoaderCode_kolibri, {{0, 440}}, {{0, 440}}};
constexpr Kind kReactOs{kLoaderCode_reactos, {{0, 267}}, {{0, 267}}};
constexpr Kind kProtective{kProtectiveCode, {{0, 432}}, {{0, 432}}};
constexpr Kind kRufus{kLoaderCode_rufus, {{0, 440}}, {{0, 440}}};
// The Windows kinds compare their code up to the first message text only.
constexpr Kind kWin7{kLoaderCode_win7, {{0, 440}}, {{0, 355}}};
constexpr Kind kVista{kLoaderCode_vista, {{0, 440}}, {{0, 354}}};
constexpr Kind kWin2000{kLoaderCode_win2000, {{0, 440}}, {{0, 300}}};
constexpr Kind kWin95b{kLoaderCode_win95b, {{0, 218}, {224, 216}}, {{0, 218}, {224, 216}}};
constexpr Kind kDos{kLoaderCode_dos, {{0, 440}}, {{0, 440}}};
constexpr Kind kDosF2{kDosF2Code.data(), {}, {{0, 440}}};

int Write(const SectorFile* File, const Kind& kind) {
  for (const Range& r : kind.write) {
    if (r.length && !write_data(File, r.at, kind.code + r.at, r.length)) return 0;
  }
  return WriteBootMarker(File) ? 1 : 0;
}

int Match(const SectorFile* File, const Kind& kind) {
  for (const Range& r : kind.compare) {
    if (r.length && !CompareSectorData(File, r.at, kind.code + r.at, r.length)) return 0;
  }
  return HasBootMarker(File);
}

}  // namespace

int WriteBootMarker(const SectorFile* File) {
  for (uint64_t at = 510; at < BootSectorSize; at += 512) {
    if (!write_data(File, at, kMarker, sizeof kMarker)) return 0;
  }
  return 1;
}

int WriteZeroMbr(const SectorFile* File) { return Write(File, kZero); }
int WriteGrub2Mbr(const SectorFile* File) { return Write(File, kGrub2); }
int WriteProductMbr(const SectorFile* File) { return Write(File, kProduct); }
int WriteSyslinuxGptMbr(const SectorFile* File) { return Write(File, kSyslinuxGpt); }
int WriteSyslinuxMbr(const SectorFile* File) { return Write(File, kSyslinux); }
int WriteKolibriOsMbr(const SectorFile* File) { return Write(File, kKolibriOs); }
int WriteReactOsMbr(const SectorFile* File) { return Write(File, kReactOs); }
int WriteProtectiveMbr(const SectorFile* File) { return Write(File, kProtective); }
int WriteRufusMbr(const SectorFile* File) { return Write(File, kRufus); }
int WriteWin7Mbr(const SectorFile* File) { return Write(File, kWin7); }
int WriteVistaMbr(const SectorFile* File) { return Write(File, kVista); }
int WriteWin2000Mbr(const SectorFile* File) { return Write(File, kWin2000); }
int WriteWin95bMbr(const SectorFile* File) { return Write(File, kWin95b); }
int WriteDosMbr(const SectorFile* File) { return Write(File, kDos); }

int IsDosMbr(const SectorFile* File) { return Match(File, kDos); }
int IsDosF2Mbr(const SectorFile* File) { return Match(File, kDosF2); }
int IsWin95bMbr(const SectorFile* File) { return Match(File, kWin95b); }
int IsWin2000Mbr(const SectorFile* File) { return Match(File, kWin2000); }
int IsVistaMbr(const SectorFile* File) { return Match(File, kVista); }
int IsWin7Mbr(const SectorFile* File) { return Match(File, kWin7); }
int IsRufusMbr(const SectorFile* File) { return Match(File, kRufus); }
int IsSyslinuxMbr(const SectorFile* File) { return Match(File, kSyslinux); }
int IsSyslinuxGptMbr(const SectorFile* File) { return Match(File, kSyslinuxGpt); }
int IsReactOsMbr(const SectorFile* File) { return Match(File, kReactOs); }
int IsKolibriOsMbr(const SectorFile* File) { return Match(File, kKolibriOs); }
int IsGrub4DosMbr(const SectorFile* File) { return Match(File, kProduct); }
int IsGrub2Mbr(const SectorFile* File) { return Match(File, kGrub2); }
int IsProtectiveMbr(const SectorFile* File) { return Match(File, kProtective); }

int IsLiloBootRecord(const SectorFile* File) {
  static const char kLilo[4] = {'L', 'I', 'L', 'O'};
  return CompareSectorData(File, 6, kLilo, sizeof kLilo) || CompareSectorData(File, 2, kLilo, sizeof kLilo);
}

uint16_t ReadCopyProtectWord(const SectorFile* File) {
  uint8_t b[2];
  if (!read_data(File, 444, b, sizeof b)) return 0xFFFF;
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

const char* DescribeCopyProtect(const SectorFile* File) {
  switch (ReadCopyProtectWord(File)) {
    case 0:
      return "not copy protected";
    case 0x5A5A:
      return "copy protected";
    default:
      return "unknown value";
  }
}

uint32_t ReadDiskSignature(const SectorFile* File) {
  uint8_t b[4];
  if (!read_data(File, 440, b, sizeof b)) return 0;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

int WriteDiskSignature(const SectorFile* File, uint32_t Signature) {
  const uint8_t b[4] = {static_cast<uint8_t>(Signature), static_cast<uint8_t>(Signature >> 8),
                        static_cast<uint8_t>(Signature >> 16), static_cast<uint8_t>(Signature >> 24)};
  return write_data(File, 440, b, sizeof b);
}

const MbrOperation MbrWriters[] = {
    {"WriteZeroMbr", WriteZeroMbr},         {"WriteGrub2Mbr", WriteGrub2Mbr},
    {"WriteProductMbr", WriteProductMbr},   {"WriteSyslinuxGptMbr", WriteSyslinuxGptMbr},
    {"WriteSyslinuxMbr", WriteSyslinuxMbr}, {"WriteKolibriOsMbr", WriteKolibriOsMbr},
    {"WriteReactOsMbr", WriteReactOsMbr},   {"WriteProtectiveMbr", WriteProtectiveMbr},
    {"WriteRufusMbr", WriteRufusMbr},       {"WriteWin7Mbr", WriteWin7Mbr},
    {"WriteVistaMbr", WriteVistaMbr},       {"WriteWin2000Mbr", WriteWin2000Mbr},
    {"WriteWin95bMbr", WriteWin95bMbr},     {"WriteDosMbr", WriteDosMbr},
    {"WriteBootMarker", WriteBootMarker},
};
const size_t MbrWriterCount = sizeof MbrWriters / sizeof MbrWriters[0];

const MbrOperation MbrMatchers[] = {
    {"IsDosMbr", IsDosMbr},         {"IsDosF2Mbr", IsDosF2Mbr},           {"IsWin95bMbr", IsWin95bMbr},
    {"IsWin2000Mbr", IsWin2000Mbr}, {"IsVistaMbr", IsVistaMbr},           {"IsWin7Mbr", IsWin7Mbr},
    {"IsRufusMbr", IsRufusMbr},     {"IsSyslinuxMbr", IsSyslinuxMbr},     {"IsSyslinuxGptMbr", IsSyslinuxGptMbr},
    {"IsReactOsMbr", IsReactOsMbr}, {"IsKolibriOsMbr", IsKolibriOsMbr},   {"IsGrub4DosMbr", IsGrub4DosMbr},
    {"IsGrub2Mbr", IsGrub2Mbr},     {"IsProtectiveMbr", IsProtectiveMbr},
};
const size_t MbrMatcherCount = sizeof MbrMatchers / sizeof MbrMatchers[0];
