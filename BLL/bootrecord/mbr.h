// Master boot records: the writers of the fourteen kinds of boot code (each its fixed ranges,
// then the boot markers), their matchers, and the MBR's other fields (LILO, copy-protect word,
// disk signature). Writers never touch the partition table; only the zeroed kind writes the disk
// signature and the copy-protect word. The boot code is ours, assembled at build time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bootrecord/mbrkind.h"
#include "diskio/sectorfile.h"

// 55 AA at 510 and at 510 + 512k below the library sector size: 1, or 0 at the first failed write.
int WriteBootMarker(const SectorFile* File);

// Each writes its kind's code, then (only when that worked) the boot markers: 1 when all of it
// was written. A failure leaves what was written before it.
int WriteZeroMbr(const SectorFile* File);
int WriteGrub2Mbr(const SectorFile* File);
int WriteProductMbr(const SectorFile* File);  // the "Grub4DOS" kind: our own loader of qxmbr.dat's stage
int WriteSyslinuxGptMbr(const SectorFile* File);
int WriteSyslinuxMbr(const SectorFile* File);
int WriteKolibriOsMbr(const SectorFile* File);
int WriteReactOsMbr(const SectorFile* File);
int WriteProtectiveMbr(const SectorFile* File);  // the "Rufus protective" kind: shows sector 34's message
int WriteRufusMbr(const SectorFile* File);
int WriteWin7Mbr(const SectorFile* File);
int WriteVistaMbr(const SectorFile* File);
int WriteWin2000Mbr(const SectorFile* File);
int WriteWin95bMbr(const SectorFile* File);  // never bytes 218-223, the disk time stamp
int WriteDosMbr(const SectorFile* File);

// 1 when the record holds the kind's code over its compared ranges and the boot marker; 0 when
// it differs or cannot be read. No two accept the same record.
int IsDosMbr(const SectorFile* File);
int IsDosF2Mbr(const SectorFile* File);  // the DOS code with F2 as its byte 22
int IsWin95bMbr(const SectorFile* File);
int IsWin2000Mbr(const SectorFile* File);
int IsVistaMbr(const SectorFile* File);
int IsWin7Mbr(const SectorFile* File);
int IsRufusMbr(const SectorFile* File);
int IsSyslinuxMbr(const SectorFile* File);
int IsSyslinuxGptMbr(const SectorFile* File);
int IsReactOsMbr(const SectorFile* File);
int IsKolibriOsMbr(const SectorFile* File);
int IsGrub4DosMbr(const SectorFile* File);
int IsGrub2Mbr(const SectorFile* File);
int IsProtectiveMbr(const SectorFile* File);

// 1 when "LILO" stands at offset 6, or else at offset 2; the marker is not tested.
int IsLiloBootRecord(const SectorFile* File);
// The little-endian word at 444, or 0xFFFF when it cannot be read.
uint16_t ReadCopyProtectWord(const SectorFile* File);
// "not copy protected" (0), "copy protected" (0x5A5A) or "unknown value"; constant text.
const char* DescribeCopyProtect(const SectorFile* File);
// The little-endian value at 440, or 0 when it cannot be read.
uint32_t ReadDiskSignature(const SectorFile* File);
// Stores the value at 440 through a read-modify-write of its sector: 1, or 0.
int WriteDiskSignature(const SectorFile* File, uint32_t Signature);

// The writers and matchers by name, in the order above (WriteBootMarker last among the writers).
struct MbrOperation {
  const char* Name;
  int (*Run)(const SectorFile* File);
};
extern const MbrOperation MbrWriters[];
extern const size_t MbrWriterCount;
extern const MbrOperation MbrMatchers[];
extern const size_t MbrMatcherCount;
