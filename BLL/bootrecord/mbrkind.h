// Which kind of master boot record a sector file holds: the boot marker, the zero test and the
// table of kind matchers that the disk report tries in order.
#pragma once
#include <cstddef>

#include "diskio/sectorfile.h"

// 1 when bytes 510 and 511 hold 0x55 and 0xAA (at every sector size), else 0.
int HasBootMarker(const SectorFile* File);
// 1 when bytes 0 to 439 (the boot code) are all zero, else 0; the marker is not tested.
int IsZeroMbr(const SectorFile* File);
// The same over bytes 0 to 445: the disk signature and the copy-protect word as well.
int IsZeroMbrWhole(const SectorFile* File);

struct MbrKind {
  int (*Matches)(const SectorFile* File);
  const char* Name;
};

// The kinds in the order the disk report tries them; the zeroed record is the last row.
extern const MbrKind MbrKindTable[];
extern const size_t MbrKindCount;
