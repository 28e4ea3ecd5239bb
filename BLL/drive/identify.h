// Small probes of what a disk or volume is: BitLocker, an OEM partition, the disk of a volume,
// the file system of a partition and the kind of a disk's master boot record.
#pragma once
#include <windows.h>

#include <cstdint>

#include "drive/layout.h"

// Of "\\?\X:..." only the drive "\\?\X:" counts. 0 undetermined, 1 BitLocker, 2 not BitLocker.
int IsBitLockerVolume(const wchar_t* VolumePath);
// Sets *HasOem when the volume's disk holds an OEM partition; 0 or the failing call's error.
DWORD HasOemPartition(const wchar_t* VolumePath, BOOL* HasOem);
// The disk number of the volume; 0 or the failing call's error.
DWORD GetVolumeDiskNumber(const wchar_t* VolumePath, DWORD* DiskNumber);
// The file system whose boot sector lies at the byte offset of the disk, or "(Unrecognized)".
const char* DetectFileSystem(HANDLE hDrive, uint64_t PartitionOffset);
// Logs which kind of MBR the disk has; false when its first sector has no boot marker.
bool ReportMbrType(HANDLE hDrive, const DriveFormatParams* Params, const char* Name);
