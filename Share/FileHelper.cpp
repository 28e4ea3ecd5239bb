#include "FileHelper.h"

#include <share.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <vector>

#include "StringConvert.h"
#include "StringHelper.h"

namespace {

constexpr FILEOP_FLAGS kNoUi = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// A list of one normalised path, ending in two NULs, for the shell's file operation.
std::wstring ShellList(std::wstring path) {
  PathNormalizeSlash(path);
  path.push_back(L'\0');
  return path;
}

bool ShellOperation(UINT func, std::wstring source, std::wstring target, FILEOP_FLAGS flags) {
  std::wstring from = ShellList(std::move(source));
  std::wstring to = ShellList(std::move(target));
  SHFILEOPSTRUCTW op{};
  op.wFunc = func;
  op.pFrom = from.c_str();
  op.pTo = func == FO_DELETE ? nullptr : to.c_str();
  op.fFlags = flags;
  return SHFileOperationW(&op) == 0;
}

HANDLE OpenExisting(const std::wstring& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool CanOpen(const std::wstring& path, DWORD access) {
  HANDLE h = OpenExisting(path, access, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// A folder text from a call that fills a fixed buffer, with a separator added.
bool FolderWithSlash(UINT (*call)(LPWSTR, UINT), DWORD capacity, std::wstring& dest) {
  std::vector<wchar_t> buffer(capacity, 0);
  UINT n = call(buffer.data(), capacity);
  if (n == 0 || n >= capacity) return false;
  std::wstring text(buffer.data(), n);
  if (!IsSlash(text.back())) {
    if (n + 1 >= capacity) return false;
    text += L'\\';
  }
  dest = text;
  return true;
}

UINT CurrentDirectoryCall(LPWSTR buffer, UINT size) { return GetCurrentDirectoryW(size, buffer); }

// The whole stream's bytes; false on a read error.
bool ReadStream(FILE* f, std::string* bytes) {
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes->append(block, n);
  return !std::ferror(f);
}

// The file's text decoded from code page 936 (GBK), without touching the process locale.
bool ReadGbk(const std::wstring& path, std::wstring* text, long* byteSize) {
  if (path.empty()) return false;
  FILE* f = _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
  if (!f) return false;
  std::string bytes;
  bool ok = ReadStream(f, &bytes);
  std::fclose(f);
  if (!ok) return false;
  *byteSize = static_cast<long>(bytes.size());
  text->clear();
  if (bytes.empty()) return true;
  int n = MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return false;
  text->resize(static_cast<size_t>(n));
  MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()), text->data(), n);
  return true;
}

}  // namespace

void PathNormalizeSlash(std::wstring& path) { std::replace(path.begin(), path.end(), L'/', L'\\'); }

void PathAddSlash(std::wstring& path) {
  if (path.empty()) return;
  if (!IsSlash(path.back())) path += L'\\';
  PathNormalizeSlash(path);
}

bool GetFullPath(const wchar_t* path, std::wstring& dest) {
  if (!path) return false;
  wchar_t buffer[MAX_PATH] = {};
  DWORD n = GetFullPathNameW(path, MAX_PATH, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH) return false;  // failed, or the size it would need
  dest.assign(buffer, n);
  return true;
}

bool IsPathExist(const std::wstring& path) { return PathFileExistsW(path.c_str()); }

bool IsDirectory(const wchar_t* path) { return PathIsDirectoryW(path) != 0; }

bool IsFileExist(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES &&
         !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_OFFLINE));
}

bool SplitPath(const wchar_t* path, std::wstring& drive, std::wstring& folder, std::wstring& name,
               std::wstring& extension, std::wstring& firstFolder, std::wstring& driveAndFolder) {
  for (auto* s : {&drive, &folder, &name, &extension, &firstFolder, &driveAndFolder}) s->clear();
  std::wstring full;
  if (!GetFullPath(path, full)) return false;
  PathNormalizeSlash(full);
  if (IsDirectory(full.c_str())) PathAddSlash(full);
  wchar_t d[3], dir[256], n[256], ext[256];
  if (_wsplitpath_s(full.c_str(), d, 3, dir, 256, n, 256, ext, 256) != 0) return false;
  drive = d;
  PathAddSlash(drive);
  folder = dir;
  PathAddSlash(folder);
  name = n;
  extension = ext;
  if (!folder.empty()) {
    bool unc = full.size() <= 1 || full[0] == L'\\' || full[1] == L'\\';
    if (!unc) folder.erase(0, folder.find_first_not_of(L'\\'));
    std::vector<std::wstring> pieces;
    SplitString(folder, L"\\", pieces, true);
    for (const auto& p : pieces)
      if (!p.empty()) {
        firstFolder = p;
        break;
      }
  }
  driveAndFolder = drive + folder;
  return true;
}

std::wstring GetParentDir(const std::wstring& path) {
  std::wstring copy = path;
  PathNormalizeSlash(copy);
  if (IsDirectory(copy.c_str()) || copy.size() <= 3) return copy;
  std::vector<wchar_t> buffer(copy.begin(), copy.end());
  buffer.push_back(0);
  if (!PathRemoveFileSpecW(buffer.data())) return L"";
  std::wstring parent = buffer.data();
  PathAddSlash(parent);
  return parent;
}

std::wstring GetFileNameOfPath(const std::wstring& path, bool withoutExtension) {
  std::vector<wchar_t> buffer(path.begin(), path.end());
  buffer.push_back(0);
  PathStripPathW(buffer.data());
  if (withoutExtension) PathRemoveExtensionW(buffer.data());
  return buffer.data();
}

bool DeletePath(std::wstring path) { return ShellOperation(FO_DELETE, std::move(path), L"", kNoUi); }

bool CopyPath(std::wstring source, std::wstring target, bool renameOnCollision) {
  return ShellOperation(FO_COPY, std::move(source), std::move(target),
                        kNoUi | (renameOnCollision ? FOF_RENAMEONCOLLISION : 0));
}

bool MovePath(std::wstring source, std::wstring target, bool renameOnCollision) {
  return ShellOperation(FO_MOVE, std::move(source), std::move(target),
                        kNoUi | (renameOnCollision ? FOF_RENAMEONCOLLISION : 0));
}

bool GetModulePath(std::wstring& dest) {
  wchar_t buffer[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, buffer, MAX_PATH) == 0) return false;
  dest = buffer;
  return true;
}

bool GetModuleDir(std::wstring& dest) {
  std::wstring path;
  if (!GetModulePath(path)) return false;
  size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  dest = path.substr(0, slash);
  PathAddSlash(dest);
  return true;
}

std::wstring GetModuleFolder() {
  std::wstring dir;
  GetModuleDir(dir);
  return dir;
}

bool WriteBufferToFile(std::wstring path, const void* data, size_t count) {
  if (path.empty() || !data || count == 0) return false;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t total = 0;
  while (total < count) {
    DWORD done = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - total, 0x40000000));
    if (!WriteFile(h, bytes + total, chunk, &done, nullptr)) {
      CloseHandle(h);
      return false;
    }
    total += done;
  }
  CloseHandle(h);
  return true;
}

wchar_t* Utf8ToWideDup(const char* text) {
  if (!text) return nullptr;
  if (!*text) return static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)));
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 1) return nullptr;
  auto* wide = static_cast<wchar_t*>(std::calloc(static_cast<size_t>(n), sizeof(wchar_t)));
  if (!wide) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, n) != n) {
    std::free(wide);
    return nullptr;
  }
  return wide;
}

int StatUtf8Path(const char* path, struct _stat64* status) {
  std::memset(status, 0, sizeof *status);
  wchar_t* wide = Utf8ToWideDup(path);
  if (!wide) return -1;
  int result = _wstat64(wide, status);
  std::free(wide);
  return result;
}

bool CanOpenForRead(const std::wstring& path) { return CanOpen(path, GENERIC_READ); }

bool CanOpenForReadWrite(const std::wstring& path) { return CanOpen(path, GENERIC_READ | GENERIC_WRITE); }

bool IsReadOnly(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

int64_t QueryFileSize(const wchar_t* path) {
  std::wstring full;
  if (!path || !GetFullPath(path, full) || !PathFileExistsW(full.c_str())) return -1;
  HANDLE h = OpenExisting(path, GENERIC_READ, FILE_SHARE_READ);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  DWORD low = GetFileSize(h, &high);
  CloseHandle(h);
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

bool ReadFileAsWideText(std::wstring path, std::wstring& dest) {
  dest.clear();
  HANDLE h = OpenExisting(path, GENERIC_READ, FILE_SHARE_READ);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD low = GetFileSize(h, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) {
    CloseHandle(h);
    return false;
  }
  uint64_t expected = (static_cast<uint64_t>(high) << 32) | low, total = 0;
  std::string units;  // UTF-16LE, each block up to its first NUL character
  bool complete = expected == 0;
  for (;;) {
    char block[520] = {};
    DWORD got = 0;
    if (!ReadFile(h, block, 518, &got, nullptr) || got == 0) break;
    total += got;
    for (size_t i = 0; i + 1 < sizeof block && (block[i] || block[i + 1]); i += 2) units.append(block + i, 2);
    if (total >= expected) {
      complete = true;
      break;
    }
  }
  CloseHandle(h);
  std::string utf8;
  if (!complete || !Utf16BytesToCodePage(units, TextEncoding::Utf8, utf8)) return false;
  dest = Utf82UnicodeStr(utf8);
  return true;
}

bool ReadTextFileToBuffer(std::wstring path, wchar_t* dest, size_t size) {
  std::wstring text;
  long bytes = 0;
  if (!dest || !ReadGbk(path, &text, &bytes)) return false;
  if (static_cast<size_t>(bytes) >= size || (text.size() + 1) * sizeof(wchar_t) > size) return false;
  std::wmemcpy(dest, text.c_str(), text.size() + 1);
  return true;
}

bool ReadTextFile(std::wstring path, std::wstring& dest) {
  std::wstring text;
  long bytes = 0;
  if (!ReadGbk(path, &text, &bytes)) return false;
  dest = text;
  return true;
}

bool GetSystemDir(std::wstring& dest) { return FolderWithSlash(GetSystemDirectoryW, MAX_PATH, dest); }

bool GetCurrentDir(std::wstring& dest) { return FolderWithSlash(CurrentDirectoryCall, 2048, dest); }

std::wstring GetSysTempDir() {
  wchar_t temp[MAX_PATH] = {}, longForm[MAX_PATH] = {};
  DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return L"";
  n = GetLongPathNameW(temp, longForm, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"";
  std::wstring dir = longForm;
  PathNormalizeSlash(dir);
  return dir;
}

std::wstring GetLocalAppDataDir() {
  PIDLIST_ABSOLUTE list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_LOCAL_APPDATA, &list)) || !list) return L"";
  wchar_t buffer[MAX_PATH] = {};
  BOOL ok = SHGetPathFromIDListW(list, buffer);
  CoTaskMemFree(list);
  if (!ok) return L"";
  std::wstring dir = buffer;
  PathAddSlash(dir);
  return dir;
}

std::wstring GetFolderOfPath(const std::wstring& path) {
  if (path.empty()) return L"";
  std::wstring copy = path;
  if (IsSlash(copy.back())) copy.pop_back();
  size_t cut = copy.find_last_of(L'\\');
  if (cut == std::wstring::npos) cut = copy.find_last_of(L'/');
  if (cut != std::wstring::npos) copy.erase(cut);
  PathAddSlash(copy);
  return copy;
}

void TrimTrailingSlash(std::wstring& path) {
  if (!path.empty() && IsSlash(path.back())) path.pop_back();
}

void NormalizePath(std::wstring& path) {
  PathNormalizeSlash(path);
  for (auto& c : path) c = static_cast<wchar_t>(std::towlower(c));
  TrimTrailingSlash(path);
}

std::wstring NormalizePathCopy(const std::wstring& path) {
  std::wstring copy = path;
  NormalizePath(copy);
  return copy;
}

bool IsSamePath(const std::wstring& first, const std::wstring& second) {
  std::wstring a = NormalizePathCopy(first), b = NormalizePathCopy(second);
  return !a.empty() && !b.empty() && a == b;
}

std::wstring PathToForwardSlash(const std::wstring& path) {
  std::wstring out = path;
  size_t keep = out.size() > 2 && out[0] == L'\\' && out[1] == L'\\' ? 2 : 0;
  std::replace(out.begin() + static_cast<ptrdiff_t>(keep), out.end(), L'\\', L'/');
  return out;
}

std::wstring GetExtension(const std::wstring& path) {
  if (path.empty() || PathIsDirectoryW(path.c_str())) return L"";
  return PathFindExtensionW(path.c_str());
}

std::wstring ChangeExtension(const std::wstring& path, const std::wstring& extension) {
  std::wstring drive, folder, name, ext, first, driveAndFolder;
  if (!SplitPath(path.c_str(), drive, folder, name, ext, first, driveAndFolder)) return L"";
  return driveAndFolder + name + extension;
}

bool PathAppendName(std::wstring path, const wchar_t* name, int kind, std::wstring& dest) {
  const std::wstring prefix = L"PathAppendName->";
  dest.clear();
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  while (!path.empty() && path.back() == L'/') path.pop_back();
  try {
    wchar_t full[MAX_PATH] = {};
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) throw std::runtime_error("GetFullPathNameW failed");
    std::wstring absolute(full, n);
    size_t slash = absolute.find_last_of(L'\\');
    std::wstring parent = slash == std::wstring::npos ? L"" : absolute.substr(0, slash == 2 ? 3 : slash);
    std::wstring file = slash == std::wstring::npos ? absolute : absolute.substr(slash + 1);
    std::wstring extension = PathFindExtensionW(file.c_str());
    std::wstring stem = file.substr(0, file.size() - extension.size());
    std::wstring added = name ? name : L"";
    std::wstring newStem;
    switch (kind) {
      case 0:
        newStem = added + stem;
        break;
      case 1:
        newStem = stem + added;
        break;
      case 2:
        newStem = added + stem + added;
        break;
      default: {
        // In the ANSI code page, as the exception text of a standard exception is read.
        std::string text;
        WideToCodePage(L"未知路径操作类型:" + std::to_wstring(kind), TextEncoding::Ansi, text);
        throw std::runtime_error(text);
      }
    }
    std::wstring result = parent;
    if (!result.empty() && !IsSlash(result.back()) && result.back() != L':') result += L'\\';
    result += newStem + extension;
    std::replace(result.begin(), result.end(), L'\\', L'/');
    dest = result;
    return true;
  } catch (const std::exception& e) {
    dest = prefix + GetExceptionText(e);
    return false;
  }
}

CFileReadWriteBytes::CFileReadWriteBytes() { CFileReadWriteBytes::Init(); }

CFileReadWriteBytes::~CFileReadWriteBytes() { delete[] m_buffer; }

void CFileReadWriteBytes::Init() {
  m_size = 0;
  m_written = 0;
}

unsigned char* CFileReadWriteBytes::Read(const std::wstring& path) {
  if (m_buffer) return m_buffer;
  FILE* f = nullptr;
  if (_wfopen_s(&f, path.c_str(), L"rb") != 0 || !f) return nullptr;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size > 0x7FFFFFFF) size = -1;  // a 32-bit position, as the runtime's ftell gives it
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  auto* bytes = new unsigned char[static_cast<size_t>(size) + 1]();
  size_t got = 0;
  while (size > 0) {
    got = std::fread(bytes, 1, static_cast<size_t>(size), f);
    if (got > 0) break;
    if (std::ferror(f)) {
      delete[] bytes;
      std::fclose(f);
      return nullptr;
    }
    if (std::feof(f)) break;
  }
  std::fclose(f);
  if (got != static_cast<size_t>(size)) {
    delete[] bytes;
    return nullptr;
  }
  m_buffer = bytes;
  m_size = static_cast<uint64_t>(size);
  return m_buffer;
}

bool CFileReadWriteBytes::Write(const std::wstring& path, const void* data, uint64_t count, bool append) {
  FILE* f = nullptr;
  if (_wfopen_s(&f, path.c_str(), append ? L"a+b" : L"w+b") != 0 || !f) return false;
  if (!data || count == 0) {
    std::fclose(f);
    return true;
  }
  m_path = path;
  m_written += count;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (uint64_t done = 0; done < count;) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(count - done, 4096));
    if (std::fwrite(bytes + done, 1, chunk, f) != chunk) {
      std::fclose(f);
      return false;
    }
    done += chunk;
  }
  std::fclose(f);
  return true;
}

bool CFileReadWriteBytes::Write(const std::wstring& path, const std::string& data, bool append) {
  return Write(path, data.data(), data.size(), append);
}

CDebugStr::CDebugStr() { CDebugStr::Init(); }

CDebugStr::CDebugStr(bool enabled) {
  CDebugStr::Init();
  m_enabled = enabled;
}

CDebugStr::~CDebugStr() { CDebugStr::Uninit(); }

bool CDebugStr::Start() { return Reset(); }
bool CDebugStr::IsValid() { return true; }
bool CDebugStr::Uninit() { return true; }
void CDebugStr::Init() { m_enabled = true; }
bool CDebugStr::Reset() { return Uninit(); }
