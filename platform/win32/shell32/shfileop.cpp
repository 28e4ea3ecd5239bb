// Shell copy, move and delete over the layer's file calls; nothing is shown, nothing confirmed.
#include <errno.h>
#include <limits.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <vector>

#include "qx/files.h"

namespace {

struct Item {
  std::wstring path;  // Windows full path, no trailing separator
  std::wstring name;
};

std::vector<std::wstring> ParseList(PCZZWSTR list) {
  std::vector<std::wstring> out;
  if (!list) return out;
  for (const wchar_t* p = list; *p; p += std::wcslen(p) + 1) out.emplace_back(p);
  return out;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

std::wstring Leaf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

std::wstring Parent(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash <= 2 ? path.substr(0, 3) : path.substr(0, slash);
}

// Entries of a folder (or matches of a pattern), without "." and "..". 0 or the error.
uint32_t List(const std::wstring& pattern, bool filesOnly, std::vector<std::wstring>* names) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : GetLastError();
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    if (filesOnly && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    names->push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return 0;
}

// Whether the path names something; on an image-backed volume the file calls answer.
bool Present(const qx::files::Target& t) {
  return t.volume.empty() ? t.exists : GetFileAttributesW(t.full.c_str()) != INVALID_FILE_ATTRIBUTES;
}

uint32_t Expand(const std::wstring& source, bool filesOnly, std::vector<Item>* items, bool* wildcard) {
  std::wstring full;
  if (uint32_t e = qx::files::FullPath(source, &full)) return e;
  std::wstring leaf = source.substr(source.find_last_of(L"\\/") + 1);
  if (leaf.find_first_of(L"*?") != std::wstring::npos) {
    *wildcard = true;
    std::wstring folder = full.substr(0, full.find_last_of(L'\\'));
    std::vector<std::wstring> names;
    uint32_t e = List(Join(folder, leaf), filesOnly, &names);
    if (e) return e == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : e;
    for (const auto& n : names) items->push_back({Join(folder, n), n});
    return 0;
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  qx::files::Target t;
  if (uint32_t e = qx::files::Resolve(full, &t)) return e == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : e;
  if (!Present(t)) return ERROR_FILE_NOT_FOUND;
  items->push_back({full, Leaf(full)});
  return 0;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// "x - Copy.txt", then "x - Copy (2).txt"...; folders keep their whole name as the stem.
std::wstring FreeName(const std::wstring& folder, const std::wstring& name, bool isDir) {
  std::wstring ext = isDir ? L"" : std::wstring(PathFindExtensionW(name.c_str()));
  std::wstring stem = name.substr(0, name.size() - ext.size());
  std::wstring candidate = stem + L" - Copy" + ext;
  for (int n = 2; Exists(Join(folder, candidate)); ++n)
    candidate = stem + L" - Copy (" + std::to_wstring(n) + L")" + ext;
  return candidate;
}

uint32_t DeleteTree(const std::wstring& path);

// A folder's entries, then the folder.
uint32_t DeleteFolder(const std::wstring& path) {
  std::vector<std::wstring> names;
  if (uint32_t e = List(Join(path, L"*"), false, &names)) return e;
  for (const auto& n : names)
    if (uint32_t e = DeleteTree(Join(path, n))) return e;
  return RemoveDirectoryW(path.c_str()) ? 0 : GetLastError();
}

// DeleteTree on an image-backed volume, where no host path exists and file systems hold no links.
uint32_t DeleteOnVolume(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return DeleteFolder(path);
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.c_str()) ? 0 : GetLastError();
}

// Removes a file, a link (never what it points to) or a folder with everything in it.
uint32_t DeleteTree(const std::wstring& path) {
  qx::files::Target t;
  if (uint32_t e = qx::files::Resolve(path, &t)) return e;
  if (!t.volume.empty()) return DeleteOnVolume(path);
  if (!t.exists) return ERROR_FILE_NOT_FOUND;
  bool ok;
  if (t.isLink) {
    ok = S_ISDIR(t.target.st_mode) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  } else if (S_ISDIR(t.st.st_mode)) {
    return DeleteFolder(path);
  } else {
    if (!(t.st.st_mode & S_IWUSR)) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ok = DeleteFileW(path.c_str());
  }
  return ok ? 0 : GetLastError();
}

// Makes a link at dst with the same target text as src's.
uint32_t CopyLink(const qx::files::Target& src, const std::wstring& dst) {
  qx::files::Target d;
  if (uint32_t e = qx::files::Resolve(dst, &d)) return e;
  if (d.exists) {
    if (!d.isLink && S_ISDIR(d.st.st_mode)) return ERROR_ALREADY_EXISTS;
    if (uint32_t e = DeleteTree(dst)) return e;
    if (uint32_t e = qx::files::Resolve(dst, &d)) return e;
  }
  if (uint32_t e = qx::files::MakeOwn(&d, qx::files::Keep::kName)) return e;
  char text[PATH_MAX];
  ssize_t n = ::readlink(src.host.c_str(), text, sizeof text - 1);
  if (n < 0) return qx::files::ErrorFromErrno(errno);
  text[n] = 0;
  if (::symlink(text, d.host.c_str()) != 0) return qx::files::ErrorFromErrno(errno);
  qx::files::FolderChanged(qx::files::HostParent(d.host));
  return 0;
}

uint32_t CopyTree(const std::wstring& src, const std::wstring& dst) {
  qx::files::Target s;
  if (uint32_t e = qx::files::Resolve(src, &s)) return e;
  if (!s.exists) return ERROR_FILE_NOT_FOUND;
  if (s.isLink) return CopyLink(s, dst);
  DWORD dstAttributes = GetFileAttributesW(dst.c_str());
  bool dstExists = dstAttributes != INVALID_FILE_ATTRIBUTES;
  bool dstDir = dstExists && (dstAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (S_ISDIR(s.st.st_mode)) {
    if (dstExists && !dstDir) return ERROR_ALREADY_EXISTS;
    if (!dstExists && !CreateDirectoryW(dst.c_str(), nullptr)) return GetLastError();
    std::vector<std::wstring> names;
    if (uint32_t e = List(Join(src, L"*"), false, &names)) return e;
    for (const auto& n : names)
      if (uint32_t e = CopyTree(Join(src, n), Join(dst, n))) return e;
    return 0;
  }
  if (dstDir) return ERROR_ALREADY_EXISTS;
  if (dstExists && (dstAttributes & FILE_ATTRIBUTE_READONLY)) SetFileAttributesW(dst.c_str(), FILE_ATTRIBUTE_NORMAL);
  return CopyFileW(src.c_str(), dst.c_str(), FALSE) ? 0 : GetLastError();
}

uint32_t MoveTree(const std::wstring& src, const std::wstring& dst) {
  DWORD dstAttributes = GetFileAttributesW(dst.c_str());
  DWORD srcAttributes = GetFileAttributesW(src.c_str());
  if (srcAttributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  bool srcDir = (srcAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(srcAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (dstAttributes == INVALID_FILE_ATTRIBUTES) {
    if (MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_COPY_ALLOWED)) return 0;
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return GetLastError();
    if (uint32_t e = CopyTree(src, dst)) return e;
    return DeleteTree(src);
  }
  bool dstDir = dstAttributes & FILE_ATTRIBUTE_DIRECTORY;
  if (srcDir && dstDir) {  // merge into the folder that is there
    std::vector<std::wstring> names;
    if (uint32_t e = List(Join(src, L"*"), false, &names)) return e;
    for (const auto& n : names)
      if (uint32_t e = MoveTree(Join(src, n), Join(dst, n))) return e;
    return RemoveDirectoryW(src.c_str()) ? 0 : GetLastError();
  }
  if (srcDir || dstDir) return ERROR_ALREADY_EXISTS;
  if (dstAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(dst.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return 0;
  if (GetLastError() != ERROR_NOT_SAME_DEVICE) return GetLastError();
  if (uint32_t e = CopyTree(src, dst)) return e;
  return DeleteTree(src);
}

bool Under(const std::wstring& path, const std::wstring& folder) {
  std::wstring p = qx::files::Fold(path), f = qx::files::Fold(folder);
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == L'\\';
}

}  // namespace

int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp) {
  if (!lpFileOp) return ERROR_INVALID_PARAMETER;
  lpFileOp->fAnyOperationsAborted = FALSE;
  UINT func = lpFileOp->wFunc;
  if (func != FO_MOVE && func != FO_COPY && func != FO_DELETE) return ERROR_INVALID_PARAMETER;
  FILEOP_FLAGS flags = lpFileOp->fFlags;
  std::vector<std::wstring> sources = ParseList(lpFileOp->pFrom);
  if (sources.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<Item> items;
  bool wildcard = false;
  for (const auto& s : sources)
    if (uint32_t e = Expand(s, flags & FOF_FILESONLY, &items, &wildcard)) return static_cast<int>(e);
  if (func == FO_DELETE) {
    for (const auto& item : items)
      if (uint32_t e = DeleteTree(item.path)) return static_cast<int>(e);
    return 0;
  }
  std::vector<std::wstring> targets = ParseList(lpFileOp->pTo);
  for (auto& t : targets) {
    std::wstring full;
    if (uint32_t e = qx::files::FullPath(t, &full)) return static_cast<int>(e);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    t = full;
  }
  if (targets.empty()) return ERROR_INVALID_PARAMETER;
  bool perItem = (flags & FOF_MULTIDESTFILES) && targets.size() == items.size() && !wildcard;
  bool intoFolder = false;
  if (!perItem) {
    DWORD a = GetFileAttributesW(targets[0].c_str());
    bool exists = a != INVALID_FILE_ATTRIBUTES;
    intoFolder = (exists && (a & FILE_ATTRIBUTE_DIRECTORY)) || items.size() > 1 || wildcard;
    if (intoFolder && exists && !(a & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_ALREADY_EXISTS;
    if (intoFolder && !exists) {
      int e = SHCreateDirectoryExW(nullptr, targets[0].c_str(), nullptr);
      if (e != ERROR_SUCCESS && e != ERROR_ALREADY_EXISTS) return e;
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    std::wstring dst = perItem ? targets[i] : intoFolder ? Join(targets[0], item.name) : targets[0];
    if (Under(dst, item.path)) return ERROR_INVALID_PARAMETER;
    bool same = qx::files::Fold(dst) == qx::files::Fold(item.path);
    if (same && func == FO_MOVE) continue;
    if (same || ((flags & FOF_RENAMEONCOLLISION) && Exists(dst))) {
      DWORD a = GetFileAttributesW(item.path.c_str());
      dst = Join(Parent(dst),
                 FreeName(Parent(dst), Leaf(dst), a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)));
    }
    int made = SHCreateDirectoryExW(nullptr, Parent(dst).c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) return made;
    uint32_t e = func == FO_COPY ? CopyTree(item.path, dst) : MoveTree(item.path, dst);
    if (e) return static_cast<int>(e);
  }
  return 0;
}
