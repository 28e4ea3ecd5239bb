// What the product says about the running Windows beyond CSysInfo: the build number, display
// version and WMI texts (each cached for the process once found; a failure is tried again on the
// next call), the system disk's partition style and the system drive's BitLocker state.
#pragma once
#include <cstdint>
#include <string>

// "CurrentBuild", else "CurrentBuildNumber", else "BuildLabEx" before its first "."; 0 when
// unknown.
int64_t GetOSBuildNumber();
// "DisplayVersion" of the CurrentVersion key, or empty.
std::wstring GetOSDisplayVersion();
// WMI's Caption without its first "Microsoft" (" Windows 10 Pro"), or empty.
std::wstring GetOSCaption();
// The same caption; false when WMI could not be asked (no session, a failed query), which an
// empty answer alone does not tell.
bool GetOSCaptionChecked(std::wstring* caption);
std::wstring GetOSArchitectureWmi();
std::wstring GetBoardManufacturerWmi();
// Caption, display version and architecture, blank-separated; "Unknown" when that is empty.
std::wstring GetOSSummaryText();
// "amdx64" on 64-bit Windows, "x86" on 32-bit.
std::wstring GetOSArchText();
// "MBR", "GPT" or "RAW" for the disk of the Windows drive.
std::wstring GetPartitionStyleName();
bool IsSystemDiskGpt();
bool IsSysDriveBitLocker();
