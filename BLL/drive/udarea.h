// The UD hidden area: a 4,096-byte header, the second-stage boot record and a FAT16 at a start
// sector of a USB disk, the MBR variant that points at it, its report and the search for it.
// Every writer acts on its caller's handle, unlocked.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "drive/diag.h"
#include "drive/layout.h"

constexpr uint64_t kUdMinSize = 104857600;  // 100 MiB
constexpr uint64_t kUdFsOffset = 12288;

// Signature, version 1, a size of at least 100 MiB and the checksum.
bool IsValidUDHeader(const UDHeader* Header);
void InitUDHeader(UDHeader* Header, uint64_t UdStartLBA, uint64_t UdSize, DWORD SectorSize);
bool WriteUDHeader(HANDLE hDrive, uint64_t Offset, UDHeader* Header);
bool ReadUDHeader(HANDLE hDrive, uint64_t Offset, UDHeader* Header);
// Header and FAT16 ("青岫PE"); a size below 100 MiB is refused before anything is written, and a
// file system that cannot be made leaves the header zeroed.
bool FormatUDPartition(HANDLE hDrive, uint64_t Offset, uint64_t Size, DWORD SectorSize);
// The data file's second stage at Offset + 4,096: 0 or a Windows error, also the last error.
DWORD WriteSBRToUD(HANDLE hDrive, uint64_t Offset, DWORD SectorSize, int Mode);
DWORD WriteSBRToUDFrom(const std::wstring& DataFile, HANDLE hDrive, uint64_t Offset, DWORD SectorSize, int Mode);
// The data file's boot code with the area's start at 0x1B0, over the disk's table and marker.
bool WriteMBRWithUDInfo(HANDLE hDrive, const DriveFormatParams* Params, int PartitionStyle, int Unused,
                        uint64_t UdStartLBA);
bool WriteMBRWithUDInfoFrom(const std::wstring& DataFile, HANDLE hDrive, const DriveFormatParams* Params,
                            int PartitionStyle, uint64_t UdStartLBA);
// The diagnostics report; true when every check passed.
bool VerifyUDPartition(HANDLE hDrive, uint64_t Offset, DWORD SectorSize);
// The header at the usual places of the disk.
bool FindUDHeader(DWORD DriveIndex, UDHeader* Header);
