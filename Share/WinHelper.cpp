#include "WinHelper.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <wininet.h>

#include <atomic>
#include <vector>

#include "ByteSizeTime.h"
#include "FileHelper.h"
#include "StringConvert.h"
#include "StringHelper.h"

bool IsInternetConnected(DWORD* flags) {
  DWORD state = 0;
  BOOL connected = InternetGetConnectedState(&state, 0);
  if (flags) *flags = state;
  return connected != 0;
}

bool GetDiskSpace(const std::wstring& path, uint64_t& freeBytes, uint64_t& totalBytes, std::wstring& error) {
  freeBytes = totalBytes = 0;
  error.clear();
  std::wstring root = ReplaceFirst(path, L"\\\\?\\", L"");
  if (root.size() == 2 && root[1] == L':') root += L'\\';
  PathNormalizeSlash(root);
  wchar_t text[260];
  if (root.size() < 3) {
    swprintf_s(text, L"Err:%s,路径非法,%s", L"GetDiskSpace", root.c_str());
    error = text;
    return false;
  }
  root = root.substr(0, 3);
  ULARGE_INTEGER caller{}, total{};
  if (!GetDiskFreeSpaceExW(root.c_str(), &caller, &total, nullptr)) {
    swprintf_s(text, L"Err:%s,无法获取磁盘容量,%s,%d", L"GetDiskSpace", root.c_str(), GetLastError());
    error = text;
    return false;
  }
  freeBytes = caller.QuadPart;
  totalBytes = total.QuadPart;
  return true;
}

bool IsDiskSpaceEnough(const std::wstring& path, uint64_t needed, uint64_t reserve) {
  uint64_t freeBytes = 0, totalBytes = 0;
  std::wstring error;
  return GetDiskSpace(path, freeBytes, totalBytes, error) && freeBytes >= SaturatingAdd(needed, reserve);
}

bool GetDiskFreeRatio(const std::wstring& path, float& ratio, std::wstring& error) {
  ratio = 0;
  uint64_t freeBytes = 0, totalBytes = 0;
  if (!GetDiskSpace(path, freeBytes, totalBytes, error)) return false;
  ratio = static_cast<float>(static_cast<double>(freeBytes) / static_cast<double>(totalBytes));
  return true;
}

std::wstring FindLargestFreeDrive(bool probe, UINT skipType) {
  DWORD n = GetLogicalDriveStringsW(0, nullptr);
  if (n == 0) return L"";
  std::vector<wchar_t> list(n + 1, 0);
  if (GetLogicalDriveStringsW(n + 1, list.data()) == 0) return L"";
  std::wstring best;
  uint64_t bestMegabytes = 0;
  for (const wchar_t* root = list.data(); *root; root += wcslen(root) + 1) {
    ULARGE_INTEGER caller{};
    if (GetDriveTypeW(root) == skipType || !GetDiskFreeSpaceExW(root, &caller, nullptr, nullptr)) continue;
    uint64_t megabytes = caller.QuadPart >> 20;
    if (megabytes <= bestMegabytes) continue;
    if (probe) {
      wchar_t name[MAX_PATH] = {};
      if (GetTempFileNameW(root, GetRandomString(8).c_str(), 0, name) == 0) continue;
      DeletePath(name);
    }
    best = root;
    bestMegabytes = megabytes;
  }
  return best;
}

int MakeDirs(const wchar_t* path) {
  if (PathIsDirectoryW(path)) return 0;
  if (!path) return 22;
  std::wstring copy = path;
  while (!copy.empty() && (copy.back() == L'\\' || copy.back() == L'/')) copy.pop_back();
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] != L'\\' && copy[i] != L'/') continue;
    std::wstring prefix = copy.substr(0, i);
    if (_waccess(prefix.c_str(), 0) != 0 && _wmkdir(prefix.c_str()) != 0) return -1;
    copy[i] = L'/';
  }
  int result = _wmkdir(copy.c_str());
  if (result != 0 && PathIsDirectoryW(copy.c_str())) return 0;
  return result;
}

int MakeDirsA(const char* path) {
  if (!path) return MakeDirs(nullptr);
  std::wstring wide;
  Acsi2WideByte(path, wide);
  return MakeDirs(wide.c_str());
}

int CreateDirIfMissing(const std::wstring& path) {
  if (IsPathExist(path)) return 0;
  int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  return result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS ? 0 : -1;
}

int CreateParentDir(const std::wstring& filePath) {
  if (IsPathExist(filePath)) return 0;
  std::wstring drive, folder, name, extension, first, driveAndFolder;
  if (!SplitPath(filePath.c_str(), drive, folder, name, extension, first, driveAndFolder)) return -1;
  return CreateDirIfMissing(driveAndFolder) == 0 ? 0 : -1;
}

bool DeleteDirContents(const std::wstring& path, bool removeSubfolders) {
  bool pattern = path.find(L"*.") != std::wstring::npos || path.find(L".*") != std::wstring::npos;
  std::wstring base, search;
  if (pattern) {
    base = GetParentDir(path);
    search = path;
  } else {
    base = path;
    if (base.empty() || (base.back() != L'\\' && base.back() != L'/')) base += L'\\';
    search = base + L"*.*";
  }
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(search.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return true;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring full = base + name;
    bool folder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    bool link = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (folder && !link) DeleteDirContents(full, removeSubfolders);
    if (folder && removeSubfolders) RemoveDirectoryW(full.c_str());  // a link goes itself
    if (!folder) DeletePath(full);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return true;
}

bool RemoveDirTree(const std::wstring& path, bool removeSubfolders) {
  DeleteDirContents(path, removeSubfolders);
  return RemoveDirectoryW(path.c_str()) != 0;
}

bool IsWow64() {
  using IsWow64ProcessFn = BOOL (*)(HANDLE, PBOOL);
  static std::atomic<IsWow64ProcessFn> isWow64Process{nullptr};
  IsWow64ProcessFn fn = isWow64Process.load();
  if (!fn) {
    FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process");
    fn = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(proc));
    if (fn) isWow64Process.store(fn);
  }
  BOOL wow64 = FALSE;
  return fn && fn(GetCurrentProcess(), &wow64) && wow64;
}
