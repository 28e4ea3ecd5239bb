// FAT32 partition boot records: the six kinds' writers and matchers over their ranges of the
// boot region (head 0-10, code from 82, the FSInfo tail and third sector from 1008, sector 12 or
// 14), the boot record test and the volume test. Offsets count 512-byte sectors from the record
// whatever the library sector size. The boot code is ours, assembled at build time.
#pragma once
#include "diskio/sectorfile.h"

// Each writes the head, then "NO NAME    " at 71 when KeepLabel is 0, then its code ranges: 1
// when all of it was written; a failure stops there and leaves what was written. Before any
// write each reads the record's parameter block and writes nothing (0) when the volume's
// reserved sectors end before the kind's last byte (the record's offset counted from the
// volume's start), or, for the kinds that write FSInfo bytes, when FSInfo is not sector 1.
int WriteFat32KolibriOsPbr(const SectorFile* File, int KeepLabel);
int WriteFat32ReactOsPbr(const SectorFile* File, int KeepLabel);
int WriteFat32BootmgrPbr(const SectorFile* File, int KeepLabel);
int WriteFat32NtldrPbr(const SectorFile* File, int KeepLabel);
int WriteFat32FreeDosPbr(const SectorFile* File, int KeepLabel);
int WriteFat32Pbr(const SectorFile* File, int KeepLabel);  // the Standard kind

// 1 when every range of the kind reads equal, in the writer's order; 0 at the first that
// differs or cannot be read.
int IsFat32KolibriOsPbr(const SectorFile* File);
int IsFat32ReactOsPbr(const SectorFile* File);
int IsFat32BootmgrPbr(const SectorFile* File);
int IsFat32NtldrPbr(const SectorFile* File);
int IsFat32FreeDosPbr(const SectorFile* File);
int IsFat32Pbr(const SectorFile* File);

// 55 AA at 510, 1022 and 1534, then "MSWIN4.1" at 3.
int IsFat32BootRecord(const SectorFile* File);
// "FAT32   " at 82: nothing else is read.
int IsFat32Volume(const SectorFile* File);
