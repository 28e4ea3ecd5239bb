// The ntdll calls the product makes.
// Implemented in ntdll.
#pragma once
#include "minwindef.h"
#include "securitybaseapi.h"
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

// The handle table, process and object queries, and the native heaps. Texts in these records are
// UTF-16 (char16_t) with byte lengths, as the native interface hands them over.
#define PROCESS_VM_READ 0x0010
#define PROCESS_DUP_HANDLE 0x0040
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GROWABLE 0x00000002
#define HEAP_ZERO_MEMORY 0x00000008

#define STATUS_BUFFER_OVERFLOW ((NTSTATUS)0x80000005L)
#define STATUS_INVALID_CID ((NTSTATUS)0xC000000BL)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022L)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#define STATUS_PROCEDURE_NOT_FOUND ((NTSTATUS)0xC000007AL)
#define STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009AL)
#define STATUS_PROCESS_IS_TERMINATING ((NTSTATUS)0xC000010AL)

typedef struct _UNICODE_STRING {
  USHORT Length;  // bytes
  USHORT MaximumLength;
  char16_t* Buffer;
} UNICODE_STRING, *PUNICODE_STRING;

typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

typedef struct _CLIENT_ID {
  HANDLE UniqueProcess;
  HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

typedef enum _SYSTEM_INFORMATION_CLASS {
  SystemExtendedHandleInformation = 64,
} SYSTEM_INFORMATION_CLASS;

typedef struct _SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX {
  PVOID Object;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR HandleValue;
  ULONG GrantedAccess;
  USHORT CreatorBackTraceIndex;
  USHORT ObjectTypeIndex;
  ULONG HandleAttributes;
  ULONG Reserved;
} SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX, *PSYSTEM_HANDLE_TABLE_ENTRY_INFO_EX;

typedef struct _SYSTEM_HANDLE_INFORMATION_EX {
  ULONG_PTR NumberOfHandles;
  ULONG_PTR Reserved;
  SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX Handles[1];
} SYSTEM_HANDLE_INFORMATION_EX, *PSYSTEM_HANDLE_INFORMATION_EX;

typedef enum _OBJECT_INFORMATION_CLASS {
  ObjectNameInformation = 1,
} OBJECT_INFORMATION_CLASS;

typedef struct _OBJECT_NAME_INFORMATION {
  UNICODE_STRING Name;
} OBJECT_NAME_INFORMATION, *POBJECT_NAME_INFORMATION;

typedef enum _PROCESSINFOCLASS {
  ProcessBasicInformation = 0,
} PROCESSINFOCLASS;

typedef struct _RTL_USER_PROCESS_PARAMETERS {
  BYTE Reserved1[16];
  PVOID Reserved2[10];
  UNICODE_STRING ImagePathName;
  UNICODE_STRING CommandLine;
} RTL_USER_PROCESS_PARAMETERS, *PRTL_USER_PROCESS_PARAMETERS;

// The start of a process's environment block, as far as callers read it.
typedef struct _PEB {
  BYTE Reserved1[2];
  BYTE BeingDebugged;
  BYTE Reserved2[1];
  PVOID Reserved3[2];
  PVOID Ldr;
  PRTL_USER_PROCESS_PARAMETERS ProcessParameters;
} PEB, *PPEB;

typedef struct _PROCESS_BASIC_INFORMATION {
  NTSTATUS ExitStatus;
  PPEB PebBaseAddress;
  ULONG_PTR AffinityMask;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR InheritedFromUniqueProcessId;
} PROCESS_BASIC_INFORMATION, *PPROCESS_BASIC_INFORMATION;

// Linux: SystemExtendedHandleInformation only (else STATUS_INVALID_INFO_CLASS): the machine's
// handle table, the holders that disks.json lists and then the live processes whose /proc/PID/fd
// links lead into the machine's disks/ or drives/; STATUS_INFO_LENGTH_MISMATCH with the size
// needed in *ReturnLength when the buffer is short. A call rule on the name fails it with its error.
NTSTATUS NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS SystemInformationClass, PVOID SystemInformation,
                                  ULONG SystemInformationLength, PULONG ReturnLength);
// Linux: a query handle on a listed holder or a live /proc process; a holder listed as denied gives
// STATUS_ACCESS_DENIED, an unknown or ended process STATUS_INVALID_CID. A call rule on the name fails
// it with its error.
NTSTATUS NtOpenProcess(PHANDLE ProcessHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                       PCLIENT_ID ClientId);
// Linux: a handle in this process naming the source process's handle (table entry) as it stands
// now; STATUS_INVALID_HANDLE when it was closed or its process ended, STATUS_ACCESS_DENIED without
// PROCESS_DUP_HANDLE. Only this process as the target, and no DUPLICATE_CLOSE_SOURCE.
NTSTATUS NtDuplicateObject(HANDLE SourceProcessHandle, HANDLE SourceHandle, HANDLE TargetProcessHandle,
                           PHANDLE TargetHandle, ACCESS_MASK DesiredAccess, ULONG HandleAttributes, ULONG Options);
// Linux: ObjectNameInformation only, of a duplicated handle or of a disk, volume or partition
// handle: the name record and its UTF-16 text in the buffer; STATUS_INFO_LENGTH_MISMATCH below
// the record's size, STATUS_BUFFER_OVERFLOW when the text does not fit (each with the size needed).
NTSTATUS NtQueryObject(HANDLE Handle, OBJECT_INFORMATION_CLASS ObjectInformationClass, PVOID ObjectInformation,
                       ULONG ObjectInformationLength, PULONG ReturnLength);
// Linux: CloseHandle's removal from the layer's table; STATUS_INVALID_HANDLE for an unknown handle.
NTSTATUS NtClose(HANDLE Handle);
// Linux: ProcessBasicInformation of a query handle (48 bytes, else STATUS_INFO_LENGTH_MISMATCH):
// the pid and a made-up environment block address that ReadProcessMemory answers.
NTSTATUS NtQueryInformationProcess(HANDLE ProcessHandle, PROCESSINFOCLASS ProcessInformationClass,
                                   PVOID ProcessInformation, ULONG ProcessInformationLength, PULONG ReturnLength);

// Linux: a heap of malloc'd blocks that it keeps until it is destroyed; the sizes and the lock
// are not used (noted in out/unsupported.log when a base or parameters are given).
PVOID RtlCreateHeap(ULONG Flags, PVOID HeapBase, SIZE_T ReserveSize, SIZE_T CommitSize, PVOID Lock, PVOID Parameters);
// Linux: malloc, zeroed with HEAP_ZERO_MEMORY; NULL when memory runs out.
PVOID RtlAllocateHeap(PVOID HeapHandle, ULONG Flags, SIZE_T Size);
// Linux: free of a block of the heap; FALSE for a block it does not hold.
BOOLEAN RtlFreeHeap(PVOID HeapHandle, ULONG Flags, PVOID BaseAddress);
// Linux: frees the heap's blocks; NULL on success, the heap itself when it is unknown.
PVOID RtlDestroyHeap(PVOID HeapHandle);
