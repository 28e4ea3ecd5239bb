// System helpers of the Utility unit: programs started as the console user and waited for inside a
// job, shell moves, copies and deletions, shortcuts, a file locked down to Administrators, and
// machine queries.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Utility {

// ---- Processes, shell operations and shortcuts ----

// Starts a ready command line as the console user, with the user's linked (elevated) token when
// asked; the process handle (the caller closes it) or null.
HANDLE CreateProcessAsActiveUser(const std::wstring& commandLine, bool hideWindow, bool useLinkedToken,
                                 DWORD creationFlags);
// Waits in slices for the process and all it starts; after each full slice keepWaiting decides.
// Takes the process handle. True when all ended, false when keepWaiting gave up (everything still
// running is ended), the handle was null or no job could be made.
bool WaitProcessInJob(HANDLE process, uint32_t sliceMs, const std::function<bool()>& keepWaiting);
// Appends the job's process ids; whether it has processes (also when more than fit in the list).
bool JobHasProcesses(HANDLE job, std::vector<uint32_t>& ids);
// Waits without limit for the process and all it starts; takes the process handle.
void WaitJobEmpty(HANDLE process);

// Paths of at most 258 characters; a longer one gives false with ERROR_FILENAME_EXCED_RANGE and
// nothing done.
bool ShellMove(const wchar_t* source, const wchar_t* destination);
bool ShellMove(const std::wstring& source, const std::wstring& destination);
bool ShellCopy(const wchar_t* source, const wchar_t* destination);
bool ShellCopy(const std::wstring& source, const std::wstring& destination);
// ShellCopy's copy, telling why it failed: 0, or the Windows error code of the first failure.
int ShellCopyResult(const std::wstring& source, const std::wstring& destination);
// A file, a folder with its contents, or a pattern, deleted for good; 0 on success.
int DeletePath(const std::wstring& path);
// Moves, renaming on a collision when asked; the shell's result (ERROR_FILENAME_EXCED_RANGE for a
// path over 258 characters). The destination receives the text the move was given.
int ShellMoveRename(const std::wstring& source, std::wstring& destination, bool renameOnCollision);
// Replaces the file's DACL by one entry granting Administrators read, write and delete.
bool SetFileOnlyAdminSecurity(const std::wstring& path);
// Replaces the folder's DACL by SYSTEM and Administrators with full rights, inherited by
// everything made inside.
bool SetFolderSystemAdminSecurity(const std::wstring& folder);

// ---- System, volume and network queries ----

// 64 when the installed Windows is AMD64 or IA64, else 32 (ARM64 counts as 32).
int GetOsBits();
bool IsOs64Bit();
// GetNativeSystemInfo from kernel32 when it has it, else GetSystemInfo; info zero-filled by the caller.
void QueryNativeSystemInfo(SYSTEM_INFO* info);
// RtlGetVersion's major version, 0 when ntdll lacks it.
DWORD GetOsMajorVersion();
// Major, minor and build from the registry's CurrentVersion key; true only when all three were read.
bool GetWindowsVersionFromRegistry(OSVERSIONINFOW* info);
// Throws std::runtime_error "Error GetSystemPowerStatus error: <code>" when the status is unknown.
bool HasBattery();
// Throws as HasBattery, and "is not notebook" on a machine without a battery.
bool IsOnAcPower();
// 1 when the volume ("X:\") is BitLocker-protected or locked, else 0.
int IsBitLockerProtected(const std::wstring& volume);
// The bus of the volume's disk: virtual (14); removable or USB (7).
bool IsVirtualDisk(const std::wstring& volume);
bool IsRemovableOrUsbDisk(const std::wstring& volume);
// A compatibility-mode entry for the program in either registry view, per user or per machine.
bool HasCompatibilityLayer(const std::wstring& programPath);
// A new bitmap with that part of the screen; the caller deletes it.
HBITMAP CaptureScreenRect(const RECT& rect);
// One echo request by "ping -n 1"; hosts of letters, digits, ".", "-" and ":" only.
bool Ping(const std::wstring& host);
// The network list manager's answer; the async form asks on a thread of its own and waits.
bool IsInternetConnected();
bool IsInternetConnectedAsync();
// A shell link file "<folder>\<name>.lnk" to the target, with the description; COM as a
// single-threaded apartment on the calling thread for the time of the call.
bool CreateShortcut(const std::wstring& target, const std::wstring& folder, const std::wstring& linkName,
                    const std::wstring& description);

}  // namespace Utility
