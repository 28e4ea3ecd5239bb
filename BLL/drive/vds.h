// Deleting a disk's partitions through the disk service, and making the service rescan when it
// lost track of a disk. Each call connects anew and releases everything before it returns.
#pragma once
#include <vds.h>
#include <windows.h>

#include <cstdint>
#include <string>

// Flags of VdsRefreshDisks.
constexpr DWORD kVdsRefresh = 0x1, kVdsReenumerate = 0x2;

// false when the service was unreachable or a requested rescan failed; then sleeps WaitMs.
bool VdsRefreshDisks(DWORD Flags, DWORD WaitMs);
// The advanced-disk interface of "\\?\PhysicalDriveN" (null when no disk of that name was found;
// the caller releases it); true when the walk ended with success.
bool VdsFindDisk(DWORD DriveIndex, IVdsAdvancedDisk** AdvancedDisk);
// Deletes the partition starting at Offset bytes, or every partition for 0; false when any
// deletion failed or the disk cannot be found.
bool VdsDeletePartitions(DWORD DriveIndex, uint64_t Offset);
// The message of the code, through the thread's last error (per-thread text).
const char* VdsErrorText(HRESULT Code);
