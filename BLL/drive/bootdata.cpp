#include "drive/bootdata.h"

#include <vector>

#include "FileHelper.h"
#include "bootrecord/mbr.h"
#include "diskio/log.h"
#include "diskio/sectorfile.h"
#include "drive/access.h"

namespace {

constexpr DWORD kDataFileSize = 8192;
constexpr uint64_t kSbrStart = 512, kSbrSize = 7680;
constexpr uint64_t kProtectiveStart = 0x4400, kProtectiveSize = 4096;

DWORD Finish(DWORD code) {
  SetLastError(code);
  return code;
}

// The file's first 8,192 bytes, or the error that kept them away.
DWORD ReadDataFile(const std::wstring& path, std::vector<uint8_t>* data) {
  HandleGuard file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return GetLastError();
  data->assign(kDataFileSize, 0);
  DWORD got = 0;
  if (!ReadFile(file.get(), data->data(), kDataFileSize, &got, nullptr) || got < kDataFileSize) return ERROR_MORE_DATA;
  return 0;
}

}  // namespace

std::wstring BootDataFilePath() {
  std::wstring dir;
  if (!GetModuleDir(dir)) return L"qxmbr.dat";
  return dir + L"qxmbr.dat";
}

bool WriteMbr(HANDLE hDrive, const DriveFormatParams* Params, int Mode, int /*Unused*/) {
  if (Params->SectorSize < 512) return false;
  SectorFile file{hDrive, 0};
  SetBootSectorSize(Params->SectorSize);
  int result;
  if (Mode == 1) {
    DiskLogPrintf("Using %s MBR", "Rufus protective");
    result = WriteProtectiveMbr(&file);
  } else {
    DiskLogPrintf("Using %s MBR", "QXReNew");
    result = WriteProductMbr(&file);
  }
  DWORD returned = 0;
  if (!DeviceIoControl(hDrive, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned, nullptr))
    DiskLogPrintf("Failed to notify system about disk properties update: %s", GetLastErrorText());
  return result != 0;
}

DWORD WriteSbr(HANDLE hDrive, const DriveFormatParams* Params, int Mode) {
  return WriteSbrFrom(BootDataFilePath(), hDrive, Params, Mode);
}

DWORD WriteSbrFrom(const std::wstring& DataFile, HANDLE hDrive, const DriveFormatParams* Params, int Mode) {
  std::vector<uint8_t> data;
  if (DWORD e = ReadDataFile(DataFile, &data)) return Finish(e);
  uint64_t target = kSbrStart, size = kSbrSize;
  SectorFile file{hDrive, 0};
  SetBootSectorSize(Params->SectorSize);
  if (Mode == 1) {
    DiskLogPrintf("Writing protective message SBR");
    target = kProtectiveStart;
    size = kProtectiveSize;
  } else if (Params->PartitionStyle == kStyleGpt) {
    return Finish(ERROR_INVALID_PARAMETER);  // the GPT header and entries live there
  }
  // The whole 64-bit start: a partition at 4 GiB is no reason to refuse.
  if (target + size > Params->Partitions[0].Offset) {
    DiskLogPrintf("  SBR size is too large - You may need to uncheck 'Add fixes for old BIOSes'.");
    return Finish(ERROR_FILE_TOO_LARGE);
  }
  if (!write_data(&file, target, data.data() + kSbrStart, size)) return Finish(GetLastError());
  return Finish(0);
}

bool IsValidSbrData(const uint8_t* Data, size_t Length) {
  unsigned long zeros = 0, ffs = 0, valid = 0;
  for (size_t i = 0; i < Length && i < 512; ++i) {
    if (Data[i] == 0)
      ++zeros;
    else if (Data[i] == 0xFF)
      ++ffs;
    else
      ++valid;
  }
  if (zeros > 460 || ffs > 460) {
    DiskLogPrintf("  WARNING: SBR appears to be empty (zeros: %lu, FFs: %lu, valid: %lu)", zeros, ffs, valid);
    return false;
  }
  if (valid < 50) {
    DiskLogPrintf("  WARNING: SBR has very few valid bytes (%lu)", valid);
    return false;
  }
  return true;
}

bool IsBootCodeStart(const uint8_t* Record) { return Record[0] == 0xEB || Record[0] == 0xE9 || Record[0] == 0xFA; }

const uint8_t* FindBytes(const uint8_t* Buffer, size_t Length, const uint8_t* Pattern, size_t PatternLength) {
  if (PatternLength > Length) return nullptr;
  for (size_t i = 0; i + PatternLength <= Length; ++i) {
    bool same = true;
    for (size_t j = 0; same && j < PatternLength; ++j) same = Buffer[i + j] == Pattern[j];
    if (same) return Buffer + i;
  }
  return nullptr;
}
