// The file-system utility library's format entry points, found at run time with GetProcAddress
// (no import library). Implemented in fmifs.
#pragma once
#include <windows.h>

// The callback's command numbers the formatter reports.
enum FILE_SYSTEM_CALLBACK_COMMAND : DWORD {
  FCC_PROGRESS = 0,
  FCC_DONE_WITH_STRUCTURE = 1,
  FCC_INCOMPATIBLE_FILE_SYSTEM = 3,
  FCC_ACCESS_DENIED = 6,
  FCC_MEDIA_WRITE_PROTECTED = 7,
  FCC_VOLUME_IN_USE = 8,
  FCC_CANT_QUICK_FORMAT = 9,
  FCC_DONE = 11,
  FCC_BAD_LABEL = 12,
  FCC_OUTPUT = 14,
  FCC_STRUCTURE_PROGRESS = 15,
  FCC_CLUSTER_SIZE_TOO_SMALL = 16,
  FCC_CLUSTER_SIZE_TOO_BIG = 17,
  FCC_VOLUME_TOO_SMALL = 18,
  FCC_VOLUME_TOO_BIG = 19,
  FCC_NO_MEDIA_IN_DRIVE = 20,
  FCC_DEVICE_NOT_READY = 24,
  FCC_ALIGNMENT_VIOLATION = 37,
};

// The data of FCC_OUTPUT: a text in the machine's OEM code page.
typedef struct {
  DWORD Lines;
  PCHAR Output;
} TEXTOUTPUT, *PTEXTOUTPUT;

// Answers TRUE to go on, FALSE to stop the format.
typedef BOOLEAN(WINAPI* PFMIFSCALLBACK)(DWORD Command, DWORD SubAction, PVOID ActionInfo);

// Linux: mkfs.fat or mkntfs on the image-backed volume "\\?\Volume{GUID}" (no backslash); every
// result, failures included, comes through the callback on the caller's thread.
typedef VOID(WINAPI* PFORMATEX)(PWCHAR DriveRoot, DWORD MediaFlag, PWCHAR Format, PWCHAR Label, BOOL QuickFormat,
                                ULONG ClusterSize, PFMIFSCALLBACK Callback);
// Linux: records the compression of an NTFS image volume in disks.json ("compressed"; a new file
// system clears it); FALSE with ERROR_INVALID_FUNCTION for other volumes and clusters over 4,096
// bytes.
typedef BOOLEAN(WINAPI* PENABLEVOLUMECOMPRESSION)(PWCHAR DriveRoot, USHORT CompressionFlags);
