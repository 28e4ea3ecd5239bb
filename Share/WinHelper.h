// Window, volume, folder and process-state helpers: centring and activating windows, finding
// them, their texts; the Internet connection state, free space of a volume, the drive with the
// most free space, folder trees, WOW64.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Shows the window (restoring it when minimised) and makes it the foreground window, attaching to
// the foreground thread's input for the moment it takes.
void ForceForegroundWindow(HWND window);
BOOL ActivateWindowZOrder(HWND window, HWND insertAfter);
// Looks for the window at once and then every 100 ms until the timeout has passed.
HWND WaitForWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs);
// FindWindowW with an empty name standing for any.
HWND FindWindowByName(const std::wstring& className, const std::wstring& title);
bool FindAndActivateWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs);
// True once the window is the foreground window; stops at the timeout or when *stop is 1.
bool ShowAndActivateWindow(HWND window, HWND insertAfter, DWORD timeoutMs, const BYTE* stop);
// Centres the window in the rectangle; false when it stands there already and force is not set.
bool CenterWindowInRect(HWND window, const RECT& target, bool async, bool force);
// Centres on the work area of the window's monitor.
bool CenterWindowOnMonitor(HWND window, bool async, bool force);
bool CenterWindowOnWindow(HWND window, HWND reference, bool async, bool force);
void HideWindowMinimized(HWND window);
HWND SetParentWindow(HWND window, HWND parent);
void SetParentIfChanged(HWND window, HWND parent);
// The title by WM_GETTEXT, or "" when the window does not answer within the timeout.
std::wstring GetWindowTextTimeout(HWND window, UINT timeoutMs);
std::wstring GetWindowClassName(HWND window);
std::wstring GetWindowTextStr(HWND window);
std::string GetWindowClassNameA(HWND window);
std::string GetWindowTextStrA(HWND window);

bool IsInternetConnected(DWORD* flags);
// Free bytes for the caller and total bytes of the volume of path; false with an error text
// ("Err:GetDiskSpace,...") and both counts 0.
bool GetDiskSpace(const std::wstring& path, uint64_t& freeBytes, uint64_t& totalBytes, std::wstring& error);
bool IsDiskSpaceEnough(const std::wstring& path, uint64_t needed, uint64_t reserve);
bool GetDiskFreeRatio(const std::wstring& path, float& ratio, std::wstring& error);
// The root ("D:\") of the drive with the most free megabytes, skipping drives of skipType; with
// probe set only drives where a file can be made count. Empty when none has free space.
std::wstring FindLargestFreeDrive(bool probe, UINT skipType);
// 0 made or there, 22 for null, -1 when a folder cannot be made.
int MakeDirs(const wchar_t* path);
int MakeDirsA(const char* path);
// 0 or -1.
int CreateDirIfMissing(const std::wstring& path);
int CreateParentDir(const std::wstring& filePath);
// Deletes a folder's contents (or a pattern's matches); links are removed, never walked into.
bool DeleteDirContents(const std::wstring& path, bool removeSubfolders);
bool RemoveDirTree(const std::wstring& path, bool removeSubfolders);
bool IsWow64();
