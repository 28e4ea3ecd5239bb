// The input is a disk's first sector (up to 512 bytes on a 512-byte-sector disk, else up to 4,096
// on a 4,096-byte one): every master and partition boot record matcher and field reader of the
// boot record library on it, as the boot-record reports and the disk report run them, through the
// disk's handle with the library sector size of its geometry.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "bootrecord/fat16.h"
#include "bootrecord/fat32.h"
#include "bootrecord/fields.h"
#include "bootrecord/mbr.h"
#include "bootrecord/mbrkind.h"
#include "bootrecord/ntfs.h"
#include "drive/access.h"
#include "drive/fat16.h"
#include "drive/identify.h"
#include "drive/layout.h"
#include "fuzz_support.h"

namespace {

// The tests beyond the kinds' matchers that the record reports run.
const MbrOperation kOtherTests[] = {
    {"IsZeroMbr", IsZeroMbr},
    {"IsZeroMbrWhole", IsZeroMbrWhole},
    {"IsLiloBootRecord", IsLiloBootRecord},
    {"HasBootMarker", HasBootMarker},
};

const qx::fuzz::Disk& DiskFor(size_t size) {
  static const qx::fuzz::Disk small = qx::fuzz::AddDisk(1 << 20, 512);
  static const qx::fuzz::Disk large = qx::fuzz::AddDisk(8 << 20, 4096);
  return size <= 512 ? small : large;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  const qx::fuzz::Disk& disk = DiskFor(size);
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(disk.image, qx::fuzz::Bytes(data, size), disk.size));
  DriveFormatParams params{};
  QX_FUZZ_CHECK(ReadDriveGeometry(kDriveIndexFirst + disk.number, &params));
  HandleGuard drive(OpenPhysicalDrive(kDriveIndexFirst + disk.number, false, false, true));
  QX_FUZZ_CHECK(drive.valid());
  SetBootSectorSize(params.SectorSize);
  SectorFile file{drive.get(), 0};

  int kinds = 0;
  for (size_t i = 0; i < MbrKindCount; ++i) kinds += MbrKindTable[i].Matches(&file);
  // No two kinds accept the same record (the zeroed one is the table's last row).
  QX_FUZZ_CHECK(kinds <= 1 || (kinds == 2 && IsZeroMbr(&file)));
  for (size_t i = 0; i < MbrMatcherCount; ++i) MbrMatchers[i].Run(&file);
  for (size_t i = 0; i < PbrTestCount; ++i) PbrTests[i].Run(&file);
  for (const MbrOperation& t : kOtherTests) t.Run(&file);
  ReadDiskSignature(&file);
  ReadCopyProtectWord(&file);
  QX_FUZZ_CHECK(DescribeCopyProtect(&file) != nullptr);
  // Every field of the parameter blocks lies in the first 90 bytes (the FAT32 record's type text ends there).
  for (size_t width : {1, 2, 4, 8})
    for (size_t position = 0; position + width <= 90; ++position) ReadPbrField(&file, position, width);
  ReportMbrType(drive.get(), &params, "Disk 1");
  QX_FUZZ_CHECK(DetectFileSystem(drive.get(), 0) != nullptr);
  std::vector<uint8_t> sector(params.SectorSize, 0);
  std::memcpy(sector.data(), data, size);
  LogFat16BpbHead(sector.data());
  return 0;
}
