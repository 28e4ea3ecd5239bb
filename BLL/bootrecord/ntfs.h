// The NTFS partition boot record: its writer (head 0-10 and code 84-4135, the parameter block
// and everything from 4136 kept), its matcher and the volume and boot record tests. The boot
// code is ours, assembled at build time.
#pragma once
#include "diskio/sectorfile.h"

// The head, then (only when that worked) the code: 1 when both were written.
int WriteNtfsPbr(const SectorFile* File);
// "NTFS    " at 3: nothing else is read.
int IsNtfsVolume(const SectorFile* File);
// 55 AA at 510, then "NTFS    " at 3.
int IsNtfsBootRecord(const SectorFile* File);
// The head, then the code, equal to what WriteNtfsPbr writes.
int IsNtfsPbr(const SectorFile* File);
