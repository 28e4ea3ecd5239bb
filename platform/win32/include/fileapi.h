// Files, folders, searches and volumes. Every path resolves inside the machine's drives and
// mounts: "X:\..." is drives/X/ (mounts first, longest prefix), "\\?\X:\..." is taken literally,
// UNC paths give 53, "\\.\" devices 2, reserved characters 123, device names 2, and a host path
// that would leave its drive or mount (links included) gives 5 with nothing touched.
// A letter or "\\?\Volume{GUID}\" of an image-backed volume (a stick's partition) reaches the files
// inside its FAT12/16/32 file system through the machine's own driver, under the volume's host lock
// for each call: a damaged file system gives 1392, another file system 1005, a full volume 112
// before anything is written. Handles there keep no share modes or times of their own yet.
// Implemented in kernel32.
#pragma once
#include "minwindef.h"
#include "minwinbase.h"
#include "winnt.h"

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Linux: open(2) of the resolved host path; share modes hold between every process of the machine
// (32), kept as byte-range locks on a record under locks/ that a killed process no longer holds;
// READONLY is the owner write bit; errors as Windows reports them.
// "\\.\pipe\<name>" connects to the Unix socket pipes/<name lower-cased> of the machine.
// Other flags, security attributes and a template file are ignored, each noted in out/unsupported.log.
// On a drive with drives.<L>.locked, a creating or writing open gives FVE_E_LOCKED_VOLUME.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);
// Linux: CreateFileW of the name read in the ANSI code page.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);
// Linux: read(2) at the handle's position; the end of the file is TRUE with 0 bytes. With an
// OVERLAPPED (named pipes only, else ERROR_INVALID_PARAMETER): on an overlapped pipe TRUE when done at
// once, else FALSE with ERROR_IO_PENDING and the event set on completion; on another pipe done on return.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
// Linux: write(2); a drive's quota (drives.X.size, else its partition's size) and write fault rules
// give 112 or the rule's code; a write past the end that the host cannot hold (fallocate(2)) gives
// 112 and leaves the file as it was. An OVERLAPPED: as ReadFile.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
// Linux: lseek(2); a position before the start gives 131.
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);
// Linux: fstat(2) st_size; the last error is 0 on success, so a low part of 0xFFFFFFFF is told apart.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// Linux: fstat(2) st_size.
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

// Linux: FILE_TYPE_DISK for files and disk, volume and partition handles, FILE_TYPE_PIPE for the
// other streams (pipes); FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE for anything else.
DWORD GetFileType(HANDLE hFile);
// Linux: fsync(2).
BOOL FlushFileBuffers(HANDLE hFile);
// Linux: statx(2) on the descriptor (creation is the birth time, else the write time); on an
// image-backed volume the entry's FAT times (local, 2-second steps). ERROR_INVALID_FUNCTION on pipes.
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime);
// Linux: futimens(2) (a host file's creation time is kept); on a volume the FAT entry's times. A
// null, zero or all-ones time is left alone; a handle without write access gives ERROR_ACCESS_DENIED.
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime);
// Linux: ftruncate(2) at the handle's position, growth through fallocate(2) with the drive's quota
// taken first (112 when it cannot be held); on a volume the file's chain cut or grown with zeros (112
// before anything is written when the clusters are not free, 223 past 4 GiB - 1). A handle without
// write access, or a folder's, gives ERROR_ACCESS_DENIED.
BOOL SetEndOfFile(HANDLE hFile);
// Linux: a pipe read on the layer's epoll thread; the routine is queued as an APC to the caller.
BOOL ReadFileEx(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPOVERLAPPED lpOverlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
// Linux: a pipe write on the layer's epoll thread until every byte is out; then an APC.
BOOL WriteFileEx(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPOVERLAPPED lpOverlapped,
                 LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);

// Linux: lstat(2); READONLY from the owner write bit, HIDDEN, SYSTEM, ARCHIVE and OFFLINE from the
// user.qx.attrib extended attribute, REPARSE_POINT for a link.
DWORD GetFileAttributesW(LPCWSTR lpFileName);
// Linux: chmod(2) for READONLY, the user.qx.attrib extended attribute for the others (50 where
// the file system has no extended attributes).
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
// Linux: lstat(2)/statx(2) into WIN32_FILE_ATTRIBUTE_DATA.
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);

// Linux: readdir(3) of the folder, filtered by the Windows wildcards (no short names), case
// insensitive, sorted; "." and ".." first outside a drive root. No match 2, no folder 3.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
// Linux: the next entry of the listing taken by FindFirstFileW; 18 at the end.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
// Linux: drops the listing.
BOOL FindClose(HANDLE hFindFile);

// Linux: unlink(2); a link is removed itself, never followed; a handle of any process that does
// not share deletion gives 32.
BOOL DeleteFileW(LPCWSTR lpFileName);
// Linux: mkdir(2); an existing name gives 183, a locked drive FVE_E_LOCKED_VOLUME.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Linux: rmdir(2), or unlink(2) of a link to a folder; not empty 145.
BOOL RemoveDirectoryW(LPCWSTR lpPathName);

// Linux: text only, against the process's current directory; too small a buffer gives the
// size needed, terminator included.
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
// Linux: checks that the path exists and copies it (the machine has no short names).
DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
// Linux: the machine's TMP, TEMP or USERPROFILE variable, else the Windows folder, with "\".
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
// Linux: "<path>\<pre><XXXX>.TMP", made with O_EXCL when uUnique is 0; no folder gives 267.
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);

// Linux: the drive's total is its size key, else (fixed drives) its partition's size on disk 0;
// free is that less the blocks its files occupy, capped by statvfs(3) of the host only when the
// size key is unset; caller_free caps the caller's part; statvfs(3) alone for other drives.
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// Linux: the drive's label, serial and fs keys; the root must end in "\" (else 123). A disk volume's
// letter or "\\?\Volume{GUID}\" is probed by libblkid at its range: vfat "FAT" or "FAT32" (label in the
// OEM code page), ntfs "NTFS", exfat "exFAT", anything else ERROR_UNRECOGNIZED_VOLUME; no media ERROR_NOT_READY.
// A folder-backed volume without a letter (the system partition): the file system its boot sector
// names, no label, the serial from the head of its GUID.
BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                           LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize);
// Linux: the root-directory label entry of an image-backed FAT volume ("\\?\Volume{GUID}\" or its
// letter), in the OEM code page, upper-cased, blank-padded; an empty label deletes it. Over 11 bytes
// or one of *?.,;:/\|+=<>[]" 123, a full root 112, a volume locked by another handle 5, NTFS and
// other volumes ERROR_NOT_SUPPORTED. A folder-backed drive: machine.json drives.<L>.label (FAT's
// rules on a FAT drive, else over 32 characters 123).
BOOL SetVolumeLabelW(LPCWSTR lpRootPathName, LPCWSTR lpVolumeName);
// Linux: GetVolumeInformationW of the volume a disk-volume handle is open on; other handles 6.
BOOL GetVolumeInformationByHandleW(HANDLE hFile, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                                   LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                                   LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize);
// Linux: the drive's type key (2 to 6); a disk volume's letter or "\\?\Volume{GUID}\" DRIVE_REMOVABLE on
// a removable disk, else DRIVE_FIXED; 1 for a letter the machine lacks or a folder that is no root.
UINT GetDriveTypeW(LPCWSTR lpRootPathName);
// Linux: one bit per letter of the machine's drives, mounted volumes and DOS devices.
DWORD GetLogicalDrives();
// Linux: "C:\", "D:\"... of the machine's drives, each NUL-terminated, then a final NUL.
DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer);

// Linux: "A:\", "C:\"... in ANSI; the same letters as the wide form.
DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer);
// Linux: GetDriveTypeW of the root in the ANSI code page.
UINT GetDriveTypeA(LPCSTR lpRootPathName);

// Mount points are drive roots "X:\" only (else ERROR_INVALID_PARAMETER), kept in disks.json "mounts";
// nothing is mounted on the host. Letters of folder-backed volumes never change (ERROR_ACCESS_DENIED).
// Linux: "\\?\Volume{GUID}\" of the letter's disk volume; none ERROR_FILE_NOT_FOUND, small buffer 206.
BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR lpszVolumeMountPoint, LPWSTR lpszVolumeName, DWORD cchBufferLength);
BOOL GetVolumeNameForVolumeMountPointA(LPCSTR lpszVolumeMountPoint, LPSTR lpszVolumeName, DWORD cchBufferLength);
// Linux: mounts the known volume "\\?\Volume{GUID}\" (else ERROR_INVALID_PARAMETER) at the letter,
// replacing its old letter; a letter in use ERROR_DIR_NOT_EMPTY.
BOOL SetVolumeMountPointW(LPCWSTR lpszVolumeMountPoint, LPCWSTR lpszVolumeName);
BOOL SetVolumeMountPointA(LPCSTR lpszVolumeMountPoint, LPCSTR lpszVolumeName);
// Linux: drops the letter's mount; not mounted ERROR_FILE_NOT_FOUND.
BOOL DeleteVolumeMountPointW(LPCWSTR lpszVolumeMountPoint);
BOOL DeleteVolumeMountPointA(LPCSTR lpszVolumeMountPoint);

#define DDD_RAW_TARGET_PATH 0x00000001
#define DDD_REMOVE_DEFINITION 0x00000002
#define DDD_EXACT_MATCH_ON_REMOVE 0x00000004
#define DDD_NO_BROADCAST_SYSTEM 0x00000008
// Linux: disks.json "dos_devices": "X:" to "\Device\HarddiskN\PartitionM" or "\Device\HarddiskVolumeN"
// with DDD_RAW_TARGET_PATH (else ERROR_INVALID_PARAMETER), a letter in use ERROR_ALREADY_EXISTS;
// DDD_REMOVE_DEFINITION drops a defined letter, leaves a mounted one to DeleteVolumeMountPoint (TRUE).
BOOL DefineDosDeviceW(DWORD dwFlags, LPCWSTR lpDeviceName, LPCWSTR lpTargetPath);
BOOL DefineDosDeviceA(DWORD dwFlags, LPCSTR lpDeviceName, LPCSTR lpTargetPath);

// Linux: every disk volume, disk by disk, as "\\?\Volume{GUID}\"; ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstVolumeW(LPWSTR lpszVolumeName, DWORD cchBufferLength);
BOOL FindNextVolumeW(HANDLE hFindVolume, LPWSTR lpszVolumeName, DWORD cchBufferLength);
HANDLE FindFirstVolumeA(LPSTR lpszVolumeName, DWORD cchBufferLength);
BOOL FindNextVolumeA(HANDLE hFindVolume, LPSTR lpszVolumeName, DWORD cchBufferLength);
// Linux: ends the search; an unknown handle ERROR_INVALID_HANDLE.
BOOL FindVolumeClose(HANDLE hFindVolume);
// Linux: the mount paths of "\\?\Volume{GUID}\" (trailing backslash required, else ERROR_INVALID_NAME)
// from disks.json: "X:\" as a double-NUL list, a lone NUL without a letter; an unknown volume
// ERROR_FILE_NOT_FOUND; a short buffer ERROR_MORE_DATA. *lpcchReturnLength gets the list's length.
BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR lpszVolumeName, LPWCH lpszVolumePathNames, DWORD cchBufferLength,
                                      PDWORD lpcchReturnLength);
// Linux: the wide call, the names narrowed (drive roots are ASCII).
BOOL GetVolumePathNamesForVolumeNameA(LPCSTR lpszVolumeName, LPCH lpszVolumePathNames, DWORD cchBufferLength,
                                      PDWORD lpcchReturnLength);

// Linux: the machine's disks and volumes: "PhysicalDriveN" is \Device\HarddiskN\DRN, "X:" and
// "Volume{GUID}" their volume's \Device\HarddiskVolumeN; a double-NUL list, 122 when it does not fit.
DWORD QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax);
// Linux: QueryDosDeviceW with the texts in the ANSI code page.
DWORD QueryDosDeviceA(LPCSTR lpDeviceName, LPSTR lpTargetPath, DWORD ucchMax);
