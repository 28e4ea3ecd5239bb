// Volume, folder and process-state helpers: the Internet connection state, free space of a
// volume, the drive with the most free space, folder trees, WOW64.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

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
