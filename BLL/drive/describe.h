// The machine's fixed drives, where a letter's partition starts, the disk report that fills
// DriveFormatParams, the GPT type names, and UTF-8 wrappers of wide Windows calls.
#pragma once
#include <setupapi.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drive/layout.h"

struct FixedDriveInfo {
  char Letter;
  std::string RootPath;    // "X:\"
  std::string FileSystem;  // empty when the volume query fails
  uint64_t TotalBytes;     // 0 when the free-space query fails
  uint64_t FreeBytes;      // all free bytes, not the caller's quota
  uint32_t DriveType;
};

// Appends every fixed drive, A to Z; always true.
bool EnumFixedDrives(std::vector<FixedDriveInfo>* Drives);
// The byte offset where the letter's partition starts.
bool QueryPartitionInfo(char DriveLetter, uint64_t* StartingOffset);
// Fills the record from the disk's geometry and layout and logs the disk report; true when the
// disk holds a partition of a mountable kind.
bool DescribeDisk(DWORD DriveIndex, DriveFormatParams* Params);
// The name of a GPT partition type, else the GUID in braces (per-thread text).
const char* GetGptPartitionTypeName(const GUID* Type);

HANDLE CreateFileUtf8(const char* Path, DWORD dwDesiredAccess, DWORD dwShareMode,
                      LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                      DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Label and file system name as UTF-8 into buffers of the given sizes in bytes.
BOOL GetVolumeInformationUtf8(const char* RootPath, char* VolumeName, DWORD VolumeNameSize, LPDWORD SerialNumber,
                              LPDWORD MaximumComponentLength, LPDWORD FileSystemFlags, char* FileSystemName,
                              DWORD FileSystemNameSize);
// A device's registry property with its texts as UTF-8 (other types as they are) into Size bytes;
// RequiredSize gets the UTF-8 size. A short buffer fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetDeviceRegistryPropertyUtf8(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                   PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                   PDWORD RequiredSize);
// The message as UTF-8 into Size bytes: its length, or 0 on failure.
DWORD FormatMessageUtf8(DWORD Flags, LPCVOID Source, DWORD MessageId, DWORD LanguageId, char* Buffer, DWORD Size,
                        va_list* Arguments);
// A new wide copy the caller frees, or null.
wchar_t* Utf8ToWideAlloc(const char* Text);
