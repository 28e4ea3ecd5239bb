// Copy and move, file, pipe and process flags, drive types, waits, the console session and
// global memory blocks, the power status.
// Implemented in kernel32, ole32, userenv and advapi32.
#pragma once
#include <cstdarg>

#include "minwindef.h"
#include "minwinbase.h"
#include "winnt.h"
#include "securitybaseapi.h"
#include "fileapi.h"
#include "processenv.h"
#include "libloaderapi.h"
#include "wow64apiset.h"

#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000

#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define WAIT_OBJECT_0 ((STATUS_WAIT_0) + 0)
#define WAIT_ABANDONED ((STATUS_ABANDONED_WAIT_0) + 0)
#define WAIT_ABANDONED_0 ((STATUS_ABANDONED_WAIT_0) + 0)
#define WAIT_IO_COMPLETION STATUS_USER_APC

#define PIPE_ACCESS_INBOUND 0x00000001
#define PIPE_ACCESS_OUTBOUND 0x00000002
#define PIPE_ACCESS_DUPLEX 0x00000003
#define PIPE_CLIENT_END 0x00000000
#define PIPE_SERVER_END 0x00000001
#define PIPE_WAIT 0x00000000
#define PIPE_NOWAIT 0x00000001
#define PIPE_READMODE_BYTE 0x00000000
#define PIPE_READMODE_MESSAGE 0x00000002
#define PIPE_TYPE_BYTE 0x00000000
#define PIPE_TYPE_MESSAGE 0x00000004
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#define PIPE_UNLIMITED_INSTANCES 255

#define HANDLE_FLAG_INHERIT 0x00000001
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002

#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_BREAKAWAY_FROM_JOB 0x01000000
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define STARTF_USESTDHANDLES 0x00000100

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// Linux: read(2)/write(2) between the resolved host files, through the same quota and fault
// rules as WriteFile; attributes and the write time are kept; a failed copy leaves no target.
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);

#define PROGRESS_CONTINUE 0
#define PROGRESS_CANCEL 1
#define PROGRESS_STOP 2
#define PROGRESS_QUIET 3
#define CALLBACK_CHUNK_FINISHED 0x00000000
#define CALLBACK_STREAM_SWITCH 0x00000001
#define COPY_FILE_FAIL_IF_EXISTS 0x00000001
#define COPY_FILE_NO_BUFFERING 0x00001000

typedef DWORD(CALLBACK* LPPROGRESS_ROUTINE)(LARGE_INTEGER TotalFileSize, LARGE_INTEGER TotalBytesTransferred,
                                            LARGE_INTEGER StreamSize, LARGE_INTEGER StreamBytesTransferred,
                                            DWORD dwStreamNumber, DWORD dwCallbackReason, HANDLE hSourceFile,
                                            HANDLE hDestinationFile, LPVOID lpData);
// Linux: CopyFileW's copy in 1 MiB chunks, the routine told once before the data
// (CALLBACK_STREAM_SWITCH) and after each chunk; PROGRESS_CANCEL, PROGRESS_STOP or a set *pbCancel
// end it with 1235 and no target; PROGRESS_QUIET stops the calls. The routine gets no file
// handles; COPY_FILE_NO_BUFFERING changes nothing; other flags are noted in out/unsupported.log.
BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData,
                 LPBOOL pbCancel, DWORD dwCopyFlags);
// Linux: rename(2) on one drive; across drives 17 unless MOVEFILE_COPY_ALLOWED, which copies and
// deletes; MOVEFILE_DELAY_UNTIL_REBOOT is refused with 87; a handle of any process on the source
// or a replaced target that does not share deletion gives 32.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

// Linux: the session of the machine description's user, always 1.
DWORD WTSGetActiveConsoleSessionId();

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Linux: a heap block behind a handle from the layer's table (the handle is not the address).
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Linux: the block's address; NULL for an unknown handle.
LPVOID GlobalLock(HGLOBAL hMem);
// Linux: counts the lock down; FALSE once no lock is left (last error ERROR_SUCCESS).
BOOL GlobalUnlock(HGLOBAL hMem);
// Linux: frees the block; NULL on success, the handle when it is unknown.
HGLOBAL GlobalFree(HGLOBAL hMem);
// Linux: the block's size in bytes; 0 for an unknown handle.
SIZE_T GlobalSize(HGLOBAL hMem);

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
// Linux: malloc (calloc with LMEM_ZEROINIT); the handle is the address. Moveable blocks are not made.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Linux: free; NULL.
HLOCAL LocalFree(HLOCAL hMem);

// Linux: the privilege's fixed LUID by its name (no case); ERROR_NO_SUCH_PRIVILEGE for an unknown
// name; a system name other than null or empty gives ERROR_INVALID_PARAMETER.
BOOL LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid);
// Linux: DACL_SECURITY_INFORMATION keeps the descriptor's DACL as SDDL text in the file's user.qx.sddl
// attribute (a null DACL removes it); a DACL whose allowing entries all name Administrators refuses
// opens by a token that is not elevated (ERROR_ACCESS_DENIED). Other parts are ignored; the file
// layer's errors of the path.
BOOL SetFileSecurityW(LPCWSTR lpFileName, SECURITY_INFORMATION SecurityInformation,
                      PSECURITY_DESCRIPTOR pSecurityDescriptor);

// Ini files. A file starting FF FE is UTF-16LE, any other is read in the machine's ANSI page;
// section and key names compare without case; ";" starts a comment line; blanks around names and
// values and one pair of matching quotes around a value are dropped; the first of duplicate keys
// wins. Name lists (a null section or key) are not built: those calls fail with
// ERROR_INVALID_PARAMETER.
// Linux: reads the resolved file; the default (trailing blanks dropped) when the file, section or
// key is missing; copies at most nSize - 1 characters and answers how many.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName);
// Linux: the value's leading decimal number, 0 for a negative one or none; nDefault when missing.
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
// Linux: rewrites the whole file through a temporary file and a rename, under an exclusive lock in
// the machine's locks/ folder; a null value deletes the key, a null key the section; a new file is
// written in the ANSI page; new lines end CRLF. FALSE with 3, 5 or 112 for a missing folder, a
// read-only file or a full disk, the old file left as it was.
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// Linux: the English texts (ending in CR LF) of the system's and the built-in modules' message
// tables for the codes the layer reports; the module's table first, then the system's. Unknown
// ids fail with ERROR_MR_MID_NOT_FOUND; caller buffers only (FORMAT_MESSAGE_ALLOCATE_BUFFER gives
// ERROR_INVALID_PARAMETER), inserts kept.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, va_list* Arguments);

#define AC_LINE_OFFLINE 0
#define AC_LINE_ONLINE 1
#define AC_LINE_UNKNOWN 255
#define BATTERY_FLAG_HIGH 1
#define BATTERY_FLAG_LOW 2
#define BATTERY_FLAG_CRITICAL 4
#define BATTERY_FLAG_CHARGING 8
#define BATTERY_FLAG_NO_BATTERY 128
#define BATTERY_FLAG_UNKNOWN 255
#define BATTERY_PERCENTAGE_UNKNOWN 255
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFF

typedef struct _SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
} SYSTEM_POWER_STATUS, *LPSYSTEM_POWER_STATUS;

// Linux: the machine's power: battery "none" gives BATTERY_FLAG_NO_BATTERY, "unknown"
// BATTERY_FLAG_UNKNOWN, "present" a flag from percent (charging on mains); ac gives the line
// status. A null record gives ERROR_INVALID_PARAMETER; a "GetSystemPowerStatus" fault rule fails it.
BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS lpSystemPowerStatus);

typedef enum _FIRMWARE_TYPE {
  FirmwareTypeUnknown,
  FirmwareTypeBios,
  FirmwareTypeUefi,
  FirmwareTypeMax
} FIRMWARE_TYPE,
    *PFIRMWARE_TYPE;

// Linux: machine.json "firmware": uefi FirmwareTypeUefi, bios FirmwareTypeBios; a null pointer
// ERROR_INVALID_PARAMETER. GetProcAddress finds it from Windows 8 (6.2) on only.
BOOL GetFirmwareType(PFIRMWARE_TYPE FirmwareType);
// Linux: the machine's efivars/<Name>-<guid> (efivarfs form: 4 attribute bytes, then the data);
// the data's size, or 0: BIOS ERROR_INVALID_FUNCTION, a GUID not "{...}" or a name that is no file
// name ERROR_INVALID_PARAMETER, SeSystemEnvironmentPrivilege not enabled (only elevated tokens hold
// it) ERROR_PRIVILEGE_NOT_HELD, no such variable ERROR_ENVVAR_NOT_FOUND, a short buffer
// ERROR_INSUFFICIENT_BUFFER (nothing copied).
DWORD GetFirmwareEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpGuid, PVOID pBuffer, DWORD nSize);

// The entry point a Windows program defines. Linux: the program links qx_wwinmain, whose main calls
// it with the module's handle, no previous instance, GetCommandLineW() after the program's name
// (quoted by the C runtime's rules) and its blanks, and SW_SHOWDEFAULT; main returns its result.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);
