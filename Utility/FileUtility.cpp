#include "FileUtility.h"

#include <iowin32.h>
#include <share.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <unzip.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "FileHelper.h"
#include "MD5.h"
#include "StringConvert.h"

namespace Utility {
namespace {

bool EndsWithSlash(const std::wstring& s) { return !s.empty() && (s.back() == L'\\' || s.back() == L'/'); }

// The filesystem path's append rule: a separator only where none is.
std::wstring Append(const std::wstring& folder, const std::wstring& name) {
  return folder.empty() || EndsWithSlash(folder) ? folder + name : folder + L"\\" + name;
}

std::wstring DropOneSlash(std::wstring s) {
  if (!s.empty() && s.back() == L'\\') s.pop_back();
  return s;
}

std::wstring ModuleDirText() {
  wchar_t buffer[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer, n);
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(0, cut);
}

std::wstring CachedModuleDir(std::wstring& cache, std::mutex& mutex) {
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.empty()) cache = ModuleDirText();
  return cache;
}

// Entries of a search, "." and ".." left out.
template <class Visit>
void ForEachEntry(const std::wstring& search, Visit visit) {
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(search.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (std::wcscmp(fd.cFileName, L".") != 0 && std::wcscmp(fd.cFileName, L"..") != 0) visit(fd);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

uint64_t SizeOf(const WIN32_FIND_DATAW& fd) {
  return (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
}

bool IsFolder(const WIN32_FIND_DATAW& fd) { return fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }
bool IsLink(const WIN32_FIND_DATAW& fd) { return fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT; }

// An entry name that stays inside the target: relative, no drive or ":", no "..", not too long,
// and nothing a Windows name cannot hold (so a refused name is found before anything is written).
bool SafeEntryName(const char* name, uint64_t length) {
  if (length > 255 || name[0] == '/' || name[0] == '\\') return false;
  for (const char* p = name; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || std::strchr(":<>\"|?*", *p)) return false;
  std::string part;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (part == "..") return false;
      part.clear();
      if (*p == 0) return true;
    } else {
      part += *p;
    }
  }
}

// The system folder cut after its first (the drive root) or last (the Windows folder) "\".
std::wstring SystemDirectoryCut(bool last) {
  wchar_t buffer[MAX_PATH] = {};
  if (GetSystemDirectoryW(buffer, MAX_PATH) == 0) return L"";
  std::wstring dir = buffer;
  size_t slash = last ? dir.rfind(L'\\') : dir.find(L'\\');
  return slash == std::wstring::npos ? L"" : dir.substr(0, slash + 1);
}

struct ZipCloser {
  unzFile zip;
  ~ZipCloser() { unzClose(zip); }
};

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

bool MakeFolder(const std::wstring& path) {
  int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS || Fail(static_cast<DWORD>(result));
}

}  // namespace

RevertFsRedirectionGuard::RevertFsRedirectionGuard() { Wow64DisableWow64FsRedirection(&m_old); }

RevertFsRedirectionGuard::~RevertFsRedirectionGuard() { Wow64RevertWow64FsRedirection(m_old); }

std::wstring GetModuleDir() {
  static std::wstring cache;
  static std::mutex mutex;
  return CachedModuleDir(cache, mutex);
}

std::wstring GetModuleDirWithSlash() {
  static std::wstring cache;
  static std::mutex mutex;
  std::wstring dir = CachedModuleDir(cache, mutex);
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  return dir;
}

char GetSystemDriveLetter() { return static_cast<char>(GetSystemDriveLetterW() & 0xFF); }

wchar_t GetSystemDriveLetterW() {
  wchar_t buffer[MAX_PATH] = {};
  GetWindowsDirectoryW(buffer, MAX_PATH);
  return buffer[0];
}

char GetSystemDriveLetterA() {
  char buffer[MAX_PATH] = {};
  GetWindowsDirectoryA(buffer, MAX_PATH);
  return buffer[0];
}

std::wstring GetSystemDriveRoot() { return SystemDirectoryCut(false); }

std::wstring GetWindowsDriveRoot() { return std::wstring(1, static_cast<wchar_t>(GetSystemDriveLetter())) + L":\\"; }

std::wstring GetWindowsDir() { return SystemDirectoryCut(true); }

std::wstring GetTempDir() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH, buffer);
  std::wstring base = n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : GetKnownFolder(FOLDERID_ProgramData, nullptr);
  std::wstring dir = Append(base, L"QXReNewSystem");
  if (!IsDirectoryNoRedirect(dir)) SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  return dir;
}

std::wstring GetKnownFolder(REFKNOWNFOLDERID id, HANDLE token) {
  PWSTR text = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, token, &text)) && text) path = text;
  CoTaskMemFree(text);
  return path;
}

std::wstring GetSpecialFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return L"";
  std::wstring path = buffer;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}

bool IsDirectory(std::wstring path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectoryNoRedirect(std::wstring path) {
  RevertFsRedirectionGuard guard;
  return PathIsDirectoryW(ToLongPath(path).c_str()) != 0;
}

bool FileExistsNoRedirect(std::wstring path) {
  RevertFsRedirectionGuard guard;
  return PathFileExistsW(ToLongPath(path).c_str()) != 0;
}

bool DeleteFileNoRedirect(std::wstring path) {
  RevertFsRedirectionGuard guard;
  return DeleteFileW(ToLongPath(path).c_str()) != 0;
}

std::optional<uint64_t> GetFolderSize(std::wstring path) {
  if (!FileExistsNoRedirect(path) || !IsDirectoryNoRedirect(path)) return std::nullopt;
  return SumFolderSize(path);
}

uint64_t SumFolderSize(std::wstring path) {
  uint64_t total = 0;
  ForEachEntry(DropOneSlash(ToLongPath(path)) + L"\\*", [&](const WIN32_FIND_DATAW& fd) {
    if (IsLink(fd)) return;  // a link's target is counted where it lies, if at all
    total += IsFolder(fd) ? SumFolderSize(Append(path, fd.cFileName)) : SizeOf(fd);
  });
  return total;
}

int64_t GetTreeSize(std::wstring path) {
  std::wstring folder = DropOneSlash(ToLongPath(path));
  int64_t total = 0;
  ForEachEntry(folder + L"\\*", [&](const WIN32_FIND_DATAW& fd) {
    if (IsLink(fd)) return;
    total += IsFolder(fd) ? GetTreeSize(folder + L"\\" + fd.cFileName) : static_cast<int64_t>(SizeOf(fd));
  });
  return total;
}

int64_t GetFileSize(std::wstring path) {
  struct _stat64 status;
  return _wstat64(path.c_str(), &status) == 0 ? status.st_size : 0;
}

void FindFilesRecursive(std::wstring folder, std::vector<std::wstring>& list, unsigned depth, std::wstring pattern) {
  RevertFsRedirectionGuard guard;
  if (!PathFileExistsW(folder.c_str())) return;
  ForEachEntry(DropOneSlash(ToLongPath(folder)) + L"\\" + pattern, [&](const WIN32_FIND_DATAW& fd) {
    std::wstring entry = folder + L"\\" + fd.cFileName;
    list.push_back(entry);
    if (IsFolder(fd) && !IsLink(fd) && depth > 1) FindFilesRecursive(entry, list, depth - 1, L"*");
  });
}

std::optional<uint64_t> GetDiskFreeBytes(std::wstring path) {
  if (path.size() < 3) return std::nullopt;
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExW(path.substr(0, 3).c_str(), nullptr, nullptr, &free)) return std::nullopt;
  return free.QuadPart;
}

bool GetFileMD5(std::wstring path, std::string& digest, Md5Progress progress) {
  FILE* f = _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
  if (!f) return false;
  uint64_t total = static_cast<uint64_t>(GetFileSize(path));
  MD5Context context;
  MD5Init(&context);
  unsigned char block[8192];
  uint64_t hashed = 0;
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    MD5Update(&context, block, static_cast<unsigned int>(n));
    hashed += n;
    if (progress && !progress(hashed, total)) {
      std::fclose(f);
      return false;
    }
  }
  bool failed = std::ferror(f);  // a read error is not the end of the file
  std::fclose(f);
  if (failed) return false;
  unsigned char bytes[16];
  MD5Final(bytes, &context);
  char text[260];
  MD5DigestToHex(bytes, text, sizeof text, 0);
  digest = text;
  return true;
}

uint64_t GetFirstMatchSize(std::wstring pattern) {
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return SizeOf(fd);
}

std::wstring TrimTrailingSlash(std::wstring path) {
  if (EndsWithSlash(path)) path.pop_back();
  return path;
}

std::wstring EnsureTrailingSlash(std::wstring path, wchar_t separator) {
  if (path.empty() || EndsWithSlash(path)) return path;
  return path + separator;
}

std::wstring ToLongPath(std::wstring path) { return path.compare(0, 4, L"\\\\?\\") == 0 ? path : L"\\\\?\\" + path; }

std::wstring PathJoin(std::wstring first, std::wstring second) {
  if (first.empty() || first.back() != L'\\') first += L'\\';
  return DropOneSlash(first + second);
}

std::optional<std::wstring> CreateUniqueFolder(std::wstring base, std::error_code& error) {
  for (;;) {
    std::wstring uuid;
    UUID id;
    if (UuidCreate(&id) != RPC_S_UUID_NO_ADDRESS) {
      RPC_WSTR text = nullptr;
      if (UuidToStringW(&id, &text) != RPC_S_OUT_OF_MEMORY && text) uuid = text;
      RpcStringFreeW(&text);
    }
    std::wstring path = PathJoin(ToLongPath(base), uuid) + std::to_wstring(_time64(nullptr));
    if (CreateDirectoryW(path.c_str(), nullptr)) return path.substr(4);
    DWORD code = GetLastError();
    error = std::error_code(static_cast<int>(code), std::system_category());
    if (code != ERROR_DUP_NAME) return std::nullopt;
  }
}

std::optional<std::wstring> CreateUniqueFolder(std::wstring base) {
  std::error_code error;
  return CreateUniqueFolder(std::move(base), error);
}

bool UnzipToFolder(std::string archive, std::string target, UnzipProgress progress) {
  zlib_filefunc64_def io;
  fill_win32_filefunc64A(&io);
  SetLastError(0);
  unzFile zip = unzOpen2_64(archive.c_str(), &io);
  if (!zip) return Fail(GetLastError() ? GetLastError() : ERROR_INVALID_DATA);
  ZipCloser closer{zip};
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return Fail(ERROR_INVALID_DATA);

  // First pass: the total, and no name that would leave the target.
  uint64_t total = 0;
  char name[256];
  unz_file_info64 info;
  int r;
  for (r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      return Fail(ERROR_INVALID_DATA);
    if (!SafeEntryName(name, info.size_filename)) return Fail(ERROR_BAD_PATHNAME);
    total += info.uncompressed_size;
  }
  if (r != UNZ_END_OF_LIST_OF_FILE) return Fail(ERROR_INVALID_DATA);

  std::wstring root;
  if (!GetFullPath(Acsi2WideByteStr(target).c_str(), root)) return Fail(ERROR_BAD_PATHNAME);
  while (root.size() > 3 && root.back() == L'\\') root.pop_back();
  uint64_t written = 0;
  std::vector<unsigned char> chunk(4096);
  for (r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      return Fail(ERROR_INVALID_DATA);
    if (!name[0]) continue;
    std::wstring relative = (info.flag & 0x800) ? Utf82UnicodeStr(name) : Acsi2WideByteStr(name);
    if (relative.empty()) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    PathNormalizeSlash(relative);
    std::wstring path = root + (root.back() == L'\\' ? L"" : L"\\") + relative;
    if (relative.back() == L'\\') {
      if (!MakeFolder(path.substr(0, path.size() - 1))) return false;
    } else {
      if (!MakeFolder(path.substr(0, path.find_last_of(L'\\')))) return false;
      if (unzOpenCurrentFile(zip) != UNZ_OK) return Fail(ERROR_INVALID_DATA);
      FILE* out = nullptr;
      if (_wfopen_s(&out, path.c_str(), L"wb") != 0 || !out) return false;
      for (;;) {
        int n = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (n < 0) {
          std::fclose(out);
          return Fail(ERROR_INVALID_DATA);
        }
        if (n == 0) break;
        if (std::fwrite(chunk.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
          DWORD error = GetLastError();
          std::fclose(out);
          return Fail(error ? error : ERROR_WRITE_FAULT);
        }
        written += static_cast<uint64_t>(n);
        if (progress && !progress(name, written, total)) {
          std::fclose(out);
          return Fail(ERROR_CANCELLED);
        }
      }
      std::fclose(out);
      if (unzCloseCurrentFile(zip) != UNZ_OK) return Fail(ERROR_CRC);  // the entry's check failed
    }
    if (progress && !progress(name, written, total)) return Fail(ERROR_CANCELLED);
  }
  return r == UNZ_END_OF_LIST_OF_FILE || Fail(ERROR_INVALID_DATA);
}

bool ResourceToFile(std::wstring type, int id, std::wstring path) {
  HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type.c_str());
  if (!info) return false;
  HGLOBAL loaded = LoadResource(nullptr, info);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  DWORD size = SizeofResource(nullptr, info);
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_ALL, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    FreeResource(loaded);
    return false;
  }
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
  // A failed close may have lost what the write buffered.
  ok = CloseHandle(file) && ok;
  FreeResource(loaded);
  return ok && written == size;
}

}  // namespace Utility
