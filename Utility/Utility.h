// System helpers of the Utility unit: processes, shell operations, shortcuts and machine queries.
#pragma once
#include <windows.h>

#include <string>

namespace Utility {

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
