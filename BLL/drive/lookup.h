// Finding the volume on a disk or at a partition offset, opening it, waiting for a new one after
// partitioning, and the small probes of a disk: media, size, label, Dev Drive.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// At most this many volumes of one disk are collected by one search.
constexpr int kMaxDiskVolumes = 16;

// The disk's volume at the partition offset (0: the first), "\\?\Volume{...}" with or without the
// trailing backslash; else the partition's device path; empty when there is none.
std::string FindDiskVolume(DWORD DriveIndex, uint64_t PartitionOffset, bool bKeepTrailingBackslash);
// "\\?\GLOBALROOT\Device\..." of the partition at the offset (0: the first slot), or empty.
std::string FindPartitionVolume(DWORD DriveIndex, uint64_t PartitionOffset, bool bKeepTrailingBackslash);
// Null when the disk has no volume, INVALID_HANDLE_VALUE when the open failed.
HANDLE OpenLogicalDrive(DWORD DriveIndex, uint64_t PartitionOffset, bool bLockDrive, bool bWriteAccess,
                        bool bWriteShare);
HANDLE OpenPartitionVolume(DWORD DriveIndex, uint64_t PartitionOffset, bool bLockDrive, bool bWriteAccess,
                           bool bWriteShare);
// Waits up to 15 seconds for a volume name (not a partition device path) at the offset.
bool WaitLogicalDriveReady(DWORD DriveIndex, uint64_t PartitionOffset);
// A GPT disk of a reserved partition and one ReFS basic data partition of at least 20 GiB.
bool IsMsDevDrive(DWORD DriveIndex);
// The disk size in bytes, 0 on failure.
uint64_t GetDriveSize(DWORD DriveIndex);
bool HasMedia(DWORD DriveIndex);
// The label of the disk's first lettered volume (or its first volume), else "NO_LABEL". The label
// text is per thread and lives until the thread's next call.
bool GetDriveLabel(DWORD DriveIndex, char* DriveLetters, const char** Label);
