// The ntdll calls the product makes.
// Implemented in ntdll.
#pragma once
#include "winnt.h"

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_SERVER 0x0000003

// Linux: the machine's windows.major, minor and build, platform id VER_PLATFORM_WIN32_NT, an empty
// service-pack text; an OSVERSIONINFOEXW (size 284) also gets product type VER_NT_WORKSTATION, or
// VER_NT_SERVER when windows.product_type is "server".
// STATUS_INVALID_PARAMETER for another size. Also reached by GetProcAddress(ntdll, "RtlGetVersion").
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);

#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_INFO_CLASS ((NTSTATUS)0xC0000003L)
#define STATUS_INFO_LENGTH_MISMATCH ((NTSTATUS)0xC0000004L)

typedef struct _IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

typedef enum _FSINFOCLASS {
  FileFsVolumeInformation = 1,
  FileFsSizeInformation = 3,
  FileFsDeviceInformation = 4,
  FileFsAttributeInformation = 5,
} FS_INFORMATION_CLASS,
    *PFS_INFORMATION_CLASS;

typedef ULONG DEVICE_TYPE;

typedef struct _FILE_FS_DEVICE_INFORMATION {
  DEVICE_TYPE DeviceType;
  ULONG Characteristics;
} FILE_FS_DEVICE_INFORMATION, *PFILE_FS_DEVICE_INFORMATION;

#define FILE_REMOVABLE_MEDIA 0x00000001
#define FILE_READ_ONLY_DEVICE 0x00000002
#define FILE_FLOPPY_DISKETTE 0x00000004

// Linux: FileFsDeviceInformation only (else STATUS_INVALID_INFO_CLASS; a length under 8
// STATUS_INFO_LENGTH_MISMATCH): a disk, volume or partition handle gives FILE_DEVICE_DISK
// (FILE_DEVICE_CD_ROM on a cdrom disk) with FILE_REMOVABLE_MEDIA on a removable disk and
// FILE_FLOPPY_DISKETTE on a floppy; a file on a machine drive FILE_DEVICE_DISK_FILE_SYSTEM;
// other handles STATUS_INVALID_HANDLE. Also reached by GetProcAddress(ntdll, ...).
NTSTATUS NtQueryVolumeInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FsInformation,
                                      ULONG Length, FS_INFORMATION_CLASS FsInformationClass);
