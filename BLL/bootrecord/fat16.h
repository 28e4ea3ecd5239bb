// FAT12 and FAT16 partition boot records: the four kinds' writers and matchers (each its head at
// 0-10 and its code range at 62-511, the marker included), and the volume and boot record tests.
// The boot code is ours, assembled at build time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "diskio/sectorfile.h"

// The standard FAT16 kind's boot program, bytes 62-509 of its record: what a raw FAT16 volume
// maker puts there. The writer's code range is these bytes followed by 55 AA.
constexpr size_t kFat16BootProgramLength = 448;
extern const uint8_t* const Fat16BootProgram;

// Each writes the head, then "NO NAME    " at 43 when KeepLabel is 0, then the code range: 1
// when all of it was written; a failure stops there and leaves what was written.
int WriteFat12Pbr(const SectorFile* File, int KeepLabel);
int WriteFat16Pbr(const SectorFile* File, int KeepLabel);
int WriteFat16FreeDosPbr(const SectorFile* File, int KeepLabel);
int WriteFat16ReactOsPbr(const SectorFile* File, int KeepLabel);

// 1 when the head and then the code range equal the kind's; 0 when either differs or cannot be
// read.
int IsFat12Pbr(const SectorFile* File);
int IsFat16Pbr(const SectorFile* File);
int IsFat16FreeDosPbr(const SectorFile* File);
int IsFat16ReactOsPbr(const SectorFile* File);

// The type text at 54 is "FAT12   " / "FAT16   ": nothing else is read.
int IsFat12Volume(const SectorFile* File);
int IsFat16Volume(const SectorFile* File);
// 55 AA at 510, then "MSWIN4.1" at 3.
int IsFat16BootRecord(const SectorFile* File);
