// Paths, folders and files for the rest of the system: where the program and Windows lie, the
// product's temporary folder, shell folders, tests without WOW64 redirection, listings, sizes,
// file digests and zip extraction. Paths are wide texts joined with "\".
#pragma once
#include <windows.h>
#include <knownfolders.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace Utility {

// Turns WOW64 file-system redirection off for its scope.
class RevertFsRedirectionGuard {
 public:
  RevertFsRedirectionGuard();
  ~RevertFsRedirectionGuard();
  RevertFsRedirectionGuard(const RevertFsRedirectionGuard&) = delete;
  RevertFsRedirectionGuard& operator=(const RevertFsRedirectionGuard&) = delete;

 private:
  PVOID m_old = nullptr;
};

// The program's folder, without a trailing separator (computed once, then a copy of the cache).
std::wstring GetModuleDir();
std::wstring GetModuleDirWithSlash();
// The letter of the drive that holds Windows, 0 when unknown.
char GetSystemDriveLetter();
wchar_t GetSystemDriveLetterW();
char GetSystemDriveLetterA();
std::wstring GetSystemDriveRoot();
std::wstring GetWindowsDriveRoot();
// The Windows folder with its trailing separator ("C:\Windows\").
std::wstring GetWindowsDir();
// "<temporary folder>\QXReNewSystem", made when missing.
std::wstring GetTempDir();
std::wstring GetKnownFolder(REFKNOWNFOLDERID id, HANDLE token);
// With a trailing separator; empty on failure.
std::wstring GetSpecialFolder(int csidl);

bool IsDirectory(std::wstring path);
bool IsDirectoryNoRedirect(std::wstring path);
bool FileExistsNoRedirect(std::wstring path);
bool DeleteFileNoRedirect(std::wstring path);

// No value for a missing path or a file.
std::optional<uint64_t> GetFolderSize(std::wstring path);
// Links are neither counted nor walked through.
uint64_t SumFolderSize(std::wstring path);
int64_t GetTreeSize(std::wstring path);
int64_t GetFileSize(std::wstring path);
// Appends "<folder>\<name>" for every entry; folders are walked to depth (1: no descent).
void FindFilesRecursive(std::wstring folder, std::vector<std::wstring>& list, unsigned depth, std::wstring pattern);
// Free bytes of the volume of the path's first three characters.
std::optional<uint64_t> GetDiskFreeBytes(std::wstring path);

// (bytes hashed so far, total) -> go on.
using Md5Progress = std::function<bool(uint64_t, uint64_t)>;
// 32 upper-case hex digits into digest; false (digest untouched) when the file cannot be opened
// or read, or the progress callable says stop.
bool GetFileMD5(std::wstring path, std::string& digest, Md5Progress progress);
// The full size of the first match, 0 when nothing matches.
uint64_t GetFirstMatchSize(std::wstring pattern);

std::wstring TrimTrailingSlash(std::wstring path);
std::wstring EnsureTrailingSlash(std::wstring path, wchar_t separator);
std::wstring ToLongPath(std::wstring path);
std::wstring PathJoin(std::wstring first, std::wstring second);

// A new folder below base named by a UUID and the seconds since 1970.
std::optional<std::wstring> CreateUniqueFolder(std::wstring base, std::error_code& error);
std::optional<std::wstring> CreateUniqueFolder(std::wstring base);

// (entry name, bytes written so far, total bytes of the archive) -> go on.
using UnzipProgress = std::function<bool(const std::string&, uint64_t, uint64_t)>;
// Extracts a zip archive (ANSI paths) below target. An archive holding a name that would leave
// the target is refused before anything is written (last error 161). False sets the last error.
bool UnzipToFolder(std::string archive, std::string target, UnzipProgress progress);

// Writes the program's resource (type, numeric id) to path, replacing it; true only when every
// byte was written. A missing resource creates no file.
bool ResourceToFile(std::wstring type, int id, std::wstring path);

}  // namespace Utility
