// Inventories and probes of the drive layer that the flows do not call: every partition of the
// machine's disks, local drives and roots, a volume's partition style, the ESP test, a
// partition's file system name and the BitLocker state from the system's BitLocker library.
#pragma once
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drive/describe.h"

// The device interface class of disks, which SetupAPI lists.
inline constexpr GUID kDiskInterface = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

struct PartitionInventoryEntry {
  char Letter;           // 0 without a letter
  std::string RootPath;  // "X:\", empty without a letter
  int64_t Size;
  uint32_t Kind;   // 2 removable, 3 fixed, 0 unknown
  uint32_t Style;  // 0 MBR, 1 GPT, 2 RAW
  uint32_t Disk;
  uint32_t Number;
  std::string FileSystem;   // empty when not recognised
  uint32_t BitLockerState;  // 0 undetermined, 1 BitLocker, 2 not BitLocker
  bool Primary;
};

int EnumDiskPartitions(std::vector<PartitionInventoryEntry>* Entries, std::map<uint32_t, uint64_t>* Unallocated);
// 0 undetermined (no library, no entry point, a failed query), 1 BitLocker, 2 not BitLocker.
int GetBitLockerStatus(const wchar_t* VolumePath);
bool FindLetterOfPartition(DWORD DiskNumber, DWORD PartitionNumber, std::string* Letter);
// "X:" only (else ERROR_INVALID_DATA); 0 or the failing call's error.
DWORD GetDriveDeviceAndPartitionNumber(const char* Drive, DWORD* DeviceNumber, DWORD* PartitionNumber);
DWORD GetDriveDeviceAndPartitionNumber(const wchar_t* Drive, DWORD* DeviceNumber, DWORD* PartitionNumber);
bool IsPrimaryPartitionEntry(const PARTITION_INFORMATION_EX* Entry, const PARTITION_INFORMATION_EX* Extended);
bool EnumLocalDrives(std::vector<FixedDriveInfo>* Drives);
std::vector<std::string> ListDriveRoots();
// 0 MBR, 1 GPT, 2 RAW or failure.
int GetVolumePartitionStyle(const wchar_t* VolumePath);
bool HasGptEsp(DWORD DriveIndex);
std::string GetVolumeFsName(DWORD DriveIndex, uint64_t PartitionOffset);
// The interface's device path by the two-call detail query; empty (logged) on failure.
std::string GetInterfaceDevicePath(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* Interface);
// Walks the present disk devices that are not expected to be removed and logs why each of their
// disks would be eliminated; false only when the disk interfaces cannot be listed.
bool ScanFixedDisks();
