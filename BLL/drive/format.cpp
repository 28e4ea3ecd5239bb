#include "drive/format.h"

#include <fmifs.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bootrecord/fat16.h"
#include "bootrecord/fat32.h"
#include "bootrecord/fields.h"
#include "bootrecord/ntfs.h"
#include "diskio/log.h"
#include "diskio/sectorfile.h"
#include "diskio/writer.h"
#include "drive/diag.h"
#include "drive/lookup.h"

namespace {

constexpr const char* kFsNames[kFsCount] = {"FAT", "FAT32", "NTFS", "UDF", "exFAT", "ReFS", "ext2", "ext3", "ext4"};
constexpr int kFormatAttempts = 4;
constexpr DWORD kRetryPauseMs = 5000;
constexpr uint64_t kTailSectors = 128, kExtraSectors = 2048;

// Per thread: the library calls back on the formatting thread, so one format never reads
// another's answer.
thread_local bool formatFailed = false;

// Looked up once and kept for the process; a missing FormatEx is looked up again next time.
std::atomic<PFORMATEX> formatEx{nullptr};
std::atomic<PENABLEVOLUMECOMPRESSION> enableCompression{nullptr};

void LoadFormatLibrary() {
  if (formatEx.load()) return;
  // The library may change the runtime's locale as it loads; the product's text relies on it.
  std::string saved = setlocale(LC_ALL, nullptr) ? setlocale(LC_ALL, nullptr) : "C";
  HMODULE fmifs = LoadSystemDll("fmifs");
  if (fmifs) {
    enableCompression = reinterpret_cast<PENABLEVOLUMECOMPRESSION>(
        reinterpret_cast<void (*)()>(GetProcAddress(fmifs, "EnableVolumeCompression")));
    formatEx = reinterpret_cast<PFORMATEX>(reinterpret_cast<void (*)()>(GetProcAddress(fmifs, "FormatEx")));
  }
  DWORD error = GetLastError();
  setlocale(LC_ALL, saved.c_str());
  SetLastError(error);
}

[[noreturn]] void ThrowMissingFormatEx() {
  char text[512];
  snprintf(text, sizeof text, "Unable to locate %s() in '%s.dll': %s", "FormatEx", "fmifs", GetLastErrorText());
  throw std::runtime_error(text);
}

// The commands that only log a line and stop.
struct StopCommand {
  DWORD command;
  const char* line;
};
constexpr StopCommand kStopCommands[] = {
    {FCC_INCOMPATIBLE_FILE_SYSTEM, "Incompatible File System"},
    {FCC_ACCESS_DENIED, "Access denied"},
    {FCC_MEDIA_WRITE_PROTECTED, "Media is write protected"},
    {FCC_VOLUME_IN_USE, "Volume is in use"},
    {FCC_CANT_QUICK_FORMAT, "Cannot quick format this volume"},
    {FCC_BAD_LABEL, "Bad label"},
    {FCC_CLUSTER_SIZE_TOO_SMALL, "Unsupported cluster size"},
    {FCC_CLUSTER_SIZE_TOO_BIG, "Unsupported cluster size"},
    {FCC_VOLUME_TOO_SMALL, "Volume is too small"},
    {FCC_VOLUME_TOO_BIG, "Volume is too big"},
    {FCC_NO_MEDIA_IN_DRIVE, "No media in drive"},
    {FCC_DEVICE_NOT_READY, "The device is not ready"},
    {FCC_ALIGNMENT_VIOLATION, "Partition start offset is not aligned to the cluster size"},
};

// The log is UTF-8 and its %S would go through the ANSI page: the text goes in as UTF-8, so a
// Chinese tool message survives.
void LogOutput(const TEXTOUTPUT* output) {
  if (!output || !output->Output) return;
  std::string text = output->Output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  int n = MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  int u = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(u > 0 ? u : 0), '\0');
  if (u > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), u, nullptr, nullptr);
  DiskLogPrintf("%s", utf8.c_str());
}

BOOLEAN Answer(BOOLEAN answer) {
  formatFailed = !answer;
  return answer;
}

// One FormatEx call; true when its callbacks ended without a failure.
bool FormatOnce(std::wstring& volume, DWORD mediaType, std::wstring& name, std::wstring* label, bool quick,
                DWORD cluster) {
  formatFailed = false;
  formatEx.load()(volume.data(), mediaType, name.data(), label ? label->data() : nullptr, quick ? TRUE : FALSE, cluster,
                  FormatExCallback);
  return !formatFailed;
}

void EnableCompression(std::wstring volume) {
  volume += L'\\';
  PENABLEVOLUMECOMPRESSION enable = enableCompression.load();
  if (!enable) SetLastError(ERROR_PROC_NOT_FOUND);
  if (enable && enable(volume.data(), 1)) {
    DiskLogPrintf("Enabled NTFS compression");
    return;
  }
  DiskLogPrintf("Could not enable NTFS compression: %s", GetLastErrorText());
}

bool IsPowerOfTwoOrZero(DWORD value) { return (value & (value - 1)) == 0; }

bool WriteFat32Records(SectorFile* file, uint32_t sectorSize) {
  const char* which[] = {"primary", "secondary"};
  for (int i = 0; i < 2; ++i) {
    if (i) file->Offset += 6ull * sectorSize;
    if (!IsFat32Volume(file)) {
      DiskLogPrintf("New volume does not have a %s FAT32 boot sector - aborting", which[i]);
      return false;
    }
    DiskLogPrintf("Confirmed new volume has a %s FAT32 boot sector", which[i]);
    DiskLogPrintf("Setting %s FAT32 boot sector for boot...", which[i]);
    if (!WriteFat32Pbr(file, 0) || !WriteFat32DriveId(file)) return false;
  }
  return true;
}

}  // namespace

const char* FileSystemName(uint16_t Code) { return Code < kFsCount ? kFsNames[Code] : nullptr; }

std::wstring Utf8ToWideString(const std::string& Text) {
  if (Text.empty() || Text[0] == '\0') return {};
  wchar_t* wide = Utf8ToWide(Text.c_str());
  if (!wide) return {};
  std::wstring result = wide;
  free(wide);
  return result;
}

bool FormatPartitionFs(DWORD DriveIndex, const DriveFormatParams* Params, uint64_t PartitionOffset, DWORD ClusterSize,
                       uint16_t FileSystem, const char* Label, DWORD Flags) {
  if (DriveIndex < 0x80 || DriveIndex > 0x100 || FileSystem >= kFsCount || !IsPowerOfTwoOrZero(ClusterSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (FileSystem == kFsFat32) return FormatLargeFat32(DriveIndex, PartitionOffset, ClusterSize, "FAT32", Label);
  return FormatVolumeFs(DriveIndex, Params, PartitionOffset, ClusterSize, kFsNames[FileSystem], Label, Flags);
}

bool FormatVolumeFs(DWORD DriveIndex, const DriveFormatParams* Params, uint64_t PartitionOffset, DWORD ClusterSize,
                    const char* FileSystemName, const char* Label, DWORD Flags) {
  std::wstring name = FileSystemName ? Utf8ToWideString(FileSystemName) : std::wstring();
  std::wstring label = Label ? Utf8ToWideString(Label) : std::wstring();
  DiskLogPrintf("Formatting to %s (using IFS)", FileSystemName ? FileSystemName : "<NULL>");
  std::string found = FindDiskVolume(DriveIndex, PartitionOffset, true);
  std::wstring volume = Utf8ToWideString(found);
  if (volume.empty()) {
    DiskLogPrintf("Could not read volume name (%s)", found.c_str());
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  volume.pop_back();
  LoadFormatLibrary();
  if (!formatEx.load()) ThrowMissingFormatEx();
  if (ClusterSize < 512) {
    DiskLogPrintf("Using default cluster size");
    ClusterSize = 0;
  } else {
    DiskLogPrintf("Using cluster size: %d bytes", ClusterSize);
  }
  const bool quick = Flags & kFormatQuick;
  DiskLogPrintf("%s format was selected", quick ? "Quick" : "Slow");
  bool done = false;
  for (int attempt = 0; attempt < kFormatAttempts && !done; ++attempt) {
    done = FormatOnce(volume, Params->MediaType, name, Label ? &label : nullptr, quick, ClusterSize);
    if (done) break;
    DiskLogPrintf("%s - Retrying...", GetLastErrorText());
    Sleep(kRetryPauseMs);
  }
  if (!done) return false;
  if (Flags & kFormatCompress) EnableCompression(volume);
  DiskLogPrintf("Format completed.");
  return true;
}

BOOLEAN WINAPI FormatExCallback(DWORD Command, DWORD SubAction, PVOID ActionInfo) {
  (void)SubAction;
  switch (Command) {
    case FCC_PROGRESS:
    case FCC_DONE_WITH_STRUCTURE:
    case FCC_STRUCTURE_PROGRESS:
      return Answer(TRUE);
    case FCC_DONE:
      if (ActionInfo && *static_cast<BOOLEAN*>(ActionInfo)) return Answer(TRUE);
      DiskLogPrintf("Error while formatting");
      return Answer(FALSE);
    case FCC_OUTPUT:
      LogOutput(static_cast<const TEXTOUTPUT*>(ActionInfo));
      return Answer(FALSE);
    default:
      break;
  }
  for (const auto& stop : kStopCommands) {
    if (stop.command != Command) continue;
    DiskLogPrintf("%s", stop.line);
    return Answer(FALSE);
  }
  DiskLogPrintf("FormatExCallback: Received unhandled command 0x%02X - aborting", Command);
  return Answer(FALSE);
}

bool EraseSectors(HANDLE hDrive, DWORD FirstDataSector, int64_t DiskSize, DWORD SectorSize, bool bAddExtraMB) {
  const uint64_t extra = bAddExtraMB ? kExtraSectors : 0;
  uint64_t count = FirstDataSector < extra + kTailSectors ? FirstDataSector : extra + kTailSectors;
  if (count < 4) count = extra + kTailSectors;
  DiskLogPrintf("Erasing %llu sectors", count);
  std::vector<BYTE> zero;
  try {
    zero.assign(std::max<uint64_t>(count, kTailSectors) * SectorSize, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  LARGE_INTEGER at{}, now{};
  if (!SetFilePointerEx(hDrive, at, &now, FILE_BEGIN) || now.QuadPart != 0)
    DiskLogPrintf("Warning: Could not reset disk position");
  DWORD written = 0;
  if (!WriteWithRetries(hDrive, zero.data(), static_cast<DWORD>(count * SectorSize), &written, 4)) return false;
  at.QuadPart = DiskSize - static_cast<int64_t>(kTailSectors * SectorSize);
  // The backup GPT lives in the tail; a stick whose tail cannot be written still gets its new table.
  if (SetFilePointerEx(hDrive, at, nullptr, FILE_BEGIN))
    WriteWithRetries(hDrive, zero.data(), static_cast<DWORD>(kTailSectors * SectorSize), &written, 4);
  return true;
}

bool WritePartitionBootRecord(HANDLE hVolume, const DriveFormatParams* Params, uint16_t FileSystem) {
  SectorFile file{hVolume, 0};
  SetBootSectorSize(Params->SectorSize);
  switch (FileSystem) {
    case kFsFat:
      DiskLogPrintf("Using %s %s partition boot record", "Standard", "FAT16");
      if (!IsFat16Volume(&file)) {
        DiskLogPrintf("New volume does not have a FAT16 boot sector - aborting");
        return false;
      }
      DiskLogPrintf("Confirmed new volume has a FAT16 boot sector");
      return WriteFat16Pbr(&file, 0) && WriteFat16DriveId(&file);
    case kFsFat32:
      DiskLogPrintf("Using %s %s partition boot record", "Standard", "FAT32");
      return WriteFat32Records(&file, Params->SectorSize);
    case kFsNtfs:
      DiskLogPrintf("Using %s %s partition boot record", "Standard", "NTFS");
      if (!IsNtfsVolume(&file)) {
        DiskLogPrintf("New volume does not have an NTFS boot sector - aborting");
        return false;
      }
      DiskLogPrintf("Confirmed new volume has an NTFS boot sector");
      return WriteNtfsPbr(&file);
    case kFsExt2:
    case kFsExt3:
    case kFsExt4:
      return true;
    default:
      DiskLogPrintf("Unsupported FS for FS BR processing - aborting");
      return false;
  }
}

void HexDumpLog(const char* Title, const void* Data, size_t Size, size_t MaxLines) {
  DiskLogPrintf("%s Hex dump (%zu bytes):", Title, Size);
  const auto* bytes = static_cast<const unsigned char*>(Data);
  const size_t lines = std::min((Size + 15) / 16, MaxLines);
  for (size_t line = 0; line < lines; ++line) {
    char hex[80], text[17];
    int used = snprintf(hex, sizeof hex, "  %04zX: ", line * 16);
    size_t n = 0;
    for (; n < 16 && line * 16 + n < Size; ++n) {
      unsigned char b = bytes[line * 16 + n];
      used += snprintf(hex + used, sizeof hex - static_cast<size_t>(used), "%02X ", b);
      text[n] = b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
    }
    text[n] = '\0';
    DiskLogPrintf("%s |%s|", hex, text);
  }
  if (lines * 16 < Size) DiskLogPrintf("  ... (%zu more bytes)", Size - MaxLines * 16);
}
