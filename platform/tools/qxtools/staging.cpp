// Staging folders for paths on image-backed volumes.
#include "staging.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common.h"
#include "qx/files.h"
#include "qx/machine.h"

namespace qxtools {
namespace {

namespace fs = std::filesystem;

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return folder + (folder.empty() || folder.back() == L'\\' ? L"" : L"\\") + name;
}

std::wstring LastName(const std::wstring& path) {
  std::wstring trimmed = path;
  while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  return trimmed.substr(trimmed.find_last_of(L"\\/") + 1);
}

// A volume file copied out to a host file through the file calls.
bool GetFile(const std::wstring& from, const std::string& to) {
  HANDLE h = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::ofstream out(to, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != FALSE) && got > 0)
    out.write(buffer.data(), got);
  CloseHandle(h);
  return ok && static_cast<bool>(out.flush());
}

// A volume folder's tree copied out.
bool GetTree(const std::wstring& from, const std::string& to) {
  std::error_code e;
  fs::create_directories(to, e);
  if (e) return false;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(Join(from, L"*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    std::string host = to + "/" + Narrow(name);
    ok = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? GetTree(Join(from, name), host)
                                                        : GetFile(Join(from, name), host);
  } while (ok && FindNextFileW(find, &fd));
  FindClose(find);
  return ok;
}

// A failed step's own error, kept over the clean-up calls after it.
bool Failed(DWORD error) {
  SetLastError(error ? error : ERROR_WRITE_FAULT);
  return false;
}

bool PutFile(const std::string& from, const std::wstring& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return Failed(ERROR_READ_FAULT);
  HANDLE h = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buffer(1 << 20);
  DWORD error = 0;
  while (!error && in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())).gcount() > 0) {
    DWORD put = 0, n = static_cast<DWORD>(in.gcount());
    if (!WriteFile(h, buffer.data(), n, &put, nullptr))
      error = GetLastError();
    else if (put != n)
      error = ERROR_DISK_FULL;
  }
  CloseHandle(h);
  if (!error) return true;
  DeleteFileW(to.c_str());  // a half file would only hold the room the copy lacked
  return Failed(error);
}

// A staged folder's tree copied onto the volume through the file calls.
bool PutTree(const std::string& from, const std::wstring& to) {
  if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(from, e)) {
    std::wstring target = Join(to, Wide(entry.path().filename()));
    bool ok = entry.is_directory() ? PutTree(entry.path(), target) : PutFile(entry.path(), target);
    if (!ok) return false;
  }
  return e ? Failed(ERROR_READ_FAULT) : true;
}

// A file put beside its target and renamed over it: the old file stays whole until the new one is.
bool ReplaceFile(const std::string& from, const std::wstring& to) {
  const std::wstring part = to + L".qxpart";
  if (PutFile(from, part) && MoveFileExW(part.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DWORD error = GetLastError();
  DeleteFileW(part.c_str());
  return Failed(error);
}

}  // namespace

bool OnVolume(const std::wstring& path) {
  std::wstring full;
  qx::files::Target t;
  return qx::files::FullPath(path, &full) == 0 && qx::files::Resolve(full, &t) == 0 && !t.volume.empty();
}

Staging::~Staging() {
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

std::string Staging::Folder() {
  if (root_.empty()) {
    std::string tmp = qx::machine::HostPath("tmp");
    std::error_code e;
    fs::create_directories(tmp, e);
    std::string pattern = tmp + "/staging-XXXXXX";
    if (!::mkdtemp(pattern.data())) return "";
    root_ = pattern;
  }
  std::string folder = root_ + "/" + std::to_string(++count_);
  std::error_code e;
  fs::create_directories(folder, e);
  return e ? "" : folder;
}

std::string Staging::In(const std::wstring& path) {
  std::string folder = Folder();
  if (folder.empty()) return "";
  std::string host = folder + "/" + Narrow(LastName(path));
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  bool ok = attributes & FILE_ATTRIBUTE_DIRECTORY ? GetTree(path, host) : GetFile(path, host);
  return ok ? host : "";
}

std::string Staging::OutFolder(const std::wstring& path) {
  std::string folder = Folder();
  if (!folder.empty()) folders_.emplace_back(folder, path);
  return folder;
}

std::string Staging::OutFile(const std::wstring& path) {
  std::string folder = Folder();
  if (folder.empty()) return "";
  std::string host = folder + "/" + Narrow(LastName(path));
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && !GetFile(path, host)) return "";
  files_.emplace_back(host, path);
  return host;
}

bool Staging::Commit() {
  for (const auto& [host, volumePath] : folders_)
    if (!PutTree(host, volumePath)) return false;
  for (const auto& [host, volumePath] : files_) {
    std::error_code e;
    // A program that wrote no file leaves nothing to copy (an archive it had nothing to put into).
    if (fs::exists(host, e) && !ReplaceFile(host, volumePath)) return false;
  }
  return true;
}

}  // namespace qxtools
