// Formatting a partition (the system's format library for FAT and NTFS, our own writer for
// FAT32), clearing the sectors that hold partition tables, and a partition boot record writer.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "drive/layout.h"

// File system codes and their format names.
constexpr uint16_t kFsFat = 0, kFsFat32 = 1, kFsNtfs = 2, kFsUdf = 3, kFsExFat = 4, kFsReFs = 5, kFsExt2 = 6,
                   kFsExt3 = 7, kFsExt4 = 8, kFsCount = 9;
// Format flags: a quick format, and NTFS compression switched on afterwards.
constexpr DWORD kFormatQuick = 0x2, kFormatCompress = 0x4;

// The format name of a code below kFsCount, else null.
const char* FileSystemName(uint16_t Code);

// Refuses (ERROR_INVALID_PARAMETER) an index outside 128-256, a code of kFsCount or more and a
// cluster size that is neither 0 nor a power of two; FAT32 always goes to FormatLargeFat32.
bool FormatPartitionFs(DWORD DriveIndex, const DriveFormatParams* Params, uint64_t PartitionOffset, DWORD ClusterSize,
                       uint16_t FileSystem, const char* Label, DWORD Flags);
// Through the format library's FormatEx, up to four attempts 5 seconds apart. Throws
// std::runtime_error when the library or its FormatEx is missing.
bool FormatVolumeFs(DWORD DriveIndex, const DriveFormatParams* Params, uint64_t PartitionOffset, DWORD ClusterSize,
                    const char* FileSystemName, const char* Label, DWORD Flags);
// The format library's callback: logs failures, answers FALSE to stop. Every call sets this
// thread's failure flag to the opposite of its answer.
BOOLEAN WINAPI FormatExCallback(DWORD Command, DWORD SubAction, PVOID ActionInfo);

// Zeroes the first sectors of the disk (up to the first partition, at most 128 and the extra
// MiB) and its last 128 sectors; true when the first write succeeded.
bool EraseSectors(HANDLE hDrive, DWORD FirstDataSector, int64_t DiskSize, DWORD SectorSize, bool bAddExtraMB);

// Writes the Standard boot record of the code's file system onto the open volume once the
// volume shows that file system; ext codes write nothing and answer true.
bool WritePartitionBootRecord(HANDLE hVolume, const DriveFormatParams* Params, uint16_t FileSystem);

// A FAT32 file system written straight onto the partition's volume: reserved area ending on a
// 1 MiB boundary, no boot code, the label set through the system afterwards.
bool FormatLargeFat32(DWORD DriveIndex, uint64_t PartitionOffset, DWORD ClusterSize, const char* FSName,
                      const char* Label);

// The bytes as log lines of 16, at most MaxLines of them.
void HexDumpLog(const char* Title, const void* Data, size_t Size, size_t MaxLines);

// UTF-8 to wide for string objects: empty for an empty text or one that starts with NUL.
std::wstring Utf8ToWideString(const std::string& Text);
