// Folder listings, and the program folder's changes: what a program writes, replaces, renames or
// deletes below it becomes the machine's own (in its drive's folder at that path), and deletion
// records hide the build's entries the machine deleted. The build's folder never changes.
#include "programfolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <set>

#include "fileobject.h"
#include "qx/files.h"

namespace qx::files {
namespace {

bool Below(const std::string& path, const std::string& base) {
  return !base.empty() && path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
         path[base.size()] == '/';
}

// Makes the machine's folders down to `folder`, below the drive's folder. Each one is checked from
// the drive's folder down, as itself: a link another process put on the way since the path was
// resolved could lead out of the drive.
uint32_t MakeFolders(const std::string& folder, const std::string& base) {
  if (folder == base) return 0;
  if (!Below(folder, base)) return ERROR_PATH_NOT_FOUND;
  if (uint32_t e = MakeFolders(HostParent(folder), base)) return e;
  struct stat st;
  if (::lstat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ERROR_PATH_NOT_FOUND;
  if (::mkdir(folder.c_str(), 0777) == 0) {
    FolderChanged(HostParent(folder));
    return 0;
  }
  if (errno != EEXIST) return ErrorFromErrno(errno);
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ERROR_PATH_NOT_FOUND;
}

// The machine's entry another process made at t's name since t was resolved, taken as t's.
uint32_t TakeMade(Target* t) {
  struct stat st;
  if (::lstat(t->own.c_str(), &st) != 0) return ErrorFromErrno(errno);
  if (IsDeletionRecord(t->own, st)) return ERROR_FILE_NOT_FOUND;
  t->st = st;
  t->target = st;
  t->isLink = S_ISLNK(st.st_mode);
  if (t->isLink && !StatLinkTarget(t->own, t->base, &t->target)) t->target = {};
  return 0;
}

// A fresh name beside `path` for an entry about to take its place.
std::string BesideName(const std::string& path, const char* what) {
  static std::atomic<unsigned> made{0};
  return HostParent(path) + "/.qx-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
}

// A deletion record at `path`, put in one step over whatever file is there; without `replace` an
// entry another process made there meanwhile stays (it hides the build's entry as well).
uint32_t PutRecord(const std::string& path, bool replace = true) {
  std::string temp = BesideName(path, "deleted");
  if (::symlink(kDeletionRecord, temp.c_str()) != 0) return ErrorFromErrno(errno);
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return !replace && error == EEXIST ? 0 : ErrorFromErrno(error);
  }
  FolderChanged(HostParent(path));
  return 0;
}

// Puts the folder `from` at the name of the deletion record `record` in one step, the two swapped
// (no folder can be renamed over a file); the record is then at `from`. Undone, with
// ERROR_ALREADY_EXISTS, when another process put something else at the name meanwhile.
uint32_t SwapWithRecord(const std::string& from, const std::string& record) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, record.c_str(), RENAME_EXCHANGE) != 0) return ErrorFromErrno(errno);
  struct stat st;
  if (::lstat(from.c_str(), &st) == 0 && IsDeletionRecord(from, st)) return 0;
  ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, record.c_str(), RENAME_EXCHANGE);
  return ERROR_ALREADY_EXISTS;
}

// Marks a folder of the machine's that takes the place of a deleted build folder: none of the build
// folder's entries show below it, nor those a later build adds.
uint32_t MarkOpaque(const std::string& folder) {
  return ::setxattr(folder.c_str(), kOpaqueAttribute, "", 0, 0) == 0 ? 0 : ErrorFromErrno(errno);
}

uint32_t ReadNames(const std::string& folder, std::vector<std::string>* names) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return ErrorFromErrno(errno);
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  ::closedir(d);
  return 0;
}

// The deletion records in one of the machine's folders, which goes next, or (`below`) in a folder
// moved out of the program folder and every folder in it: they mean nothing there.
void DropRecords(const std::string& folder, bool below = false) {
  std::vector<std::string> names;
  ReadNames(folder, &names);
  for (const auto& name : names) {
    std::string host = folder + "/" + name;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) continue;
    if (IsDeletionRecord(host, st))
      ::unlink(host.c_str());
    else if (below && S_ISDIR(st.st_mode))
      DropRecords(host, true);
  }
}

// The find entry of a host name inside a listed folder.
Target EntryIn(const std::string& folder, const std::string& name, const Target& dir, const std::string& base) {
  Target e;
  e.host = folder + "/" + name;
  e.base = base;
  e.drive = dir.drive;
  e.inDrive = dir.inDrive;
  e.exists = ::lstat(e.host.c_str(), &e.st) == 0;
  e.target = e.st;
  if (e.exists && S_ISLNK(e.st.st_mode)) {
    e.isLink = true;
    StatLinkTarget(e.host, e.base, &e.target);
  }
  return e;
}

}  // namespace

bool IsOpaque(const std::string& folder) { return ::getxattr(folder.c_str(), kOpaqueAttribute, nullptr, 0) >= 0; }

uint32_t ListFolder(const Target& dir, std::wstring_view pattern, std::vector<Listed>* out) {
  std::string folder = dir.host;
  if (dir.isLink) {  // what the link points to, and nothing below it
    char real[PATH_MAX];
    if (!::realpath(dir.host.c_str(), real)) return ERROR_PATH_NOT_FOUND;
    folder = real;
  }
  std::vector<std::string> names, buildNames;
  if (uint32_t e = ReadNames(folder, &names)) return e;
  const bool fromBuild = dir.FromBuild(), own = dir.overlay && !fromBuild;
  std::string below = own && !dir.isLink && !IsOpaque(folder) ? dir.build : "";
  struct stat st;
  if (!below.empty() && (::stat(below.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ReadNames(below, &buildNames)))
    below.clear();
  std::map<std::wstring, std::string> inBuild;  // folded name -> the build's
  for (const auto& name : buildNames) inBuild.emplace(Fold(FromHost(name)), name);
  std::set<std::wstring> taken;  // folded names the machine has or hides
  for (const auto& name : names) {
    std::wstring wide = FromHost(name);
    if (own) {
      std::wstring folded = Fold(wide);
      taken.insert(folded);
      std::string host = folder + "/" + name;
      if (::lstat(host.c_str(), &st) == 0 && IsDeletionRecord(host, st)) continue;
      if (!WildcardMatch(pattern, wide)) continue;
      Target e = EntryIn(folder, name, dir, dir.base);
      e.overlay = true;
      e.own = e.host;
      auto built = inBuild.find(folded);
      if (built != inBuild.end()) e.build = below + "/" + built->second;
      out->push_back({name, std::move(e)});
      continue;
    }
    if (!WildcardMatch(pattern, wide)) continue;
    Target e = EntryIn(folder, name, dir, dir.base);
    if (fromBuild) {
      e.overlay = true;
      e.build = e.host;
      e.own = dir.own.empty() ? "" : dir.own + "/" + name;
    }
    out->push_back({name, std::move(e)});
  }
  for (const auto& [folded, name] : inBuild) {
    if (taken.count(folded) || !WildcardMatch(pattern, FromHost(name))) continue;
    Target e = EntryIn(below, name, dir, BuildFolder());
    e.inDrive = false;
    e.overlay = true;
    e.build = e.host;
    e.own = folder + "/" + name;
    out->push_back({name, std::move(e)});
  }
  return 0;
}

uint32_t MakeOwn(Target* t, Keep keep) {
  if (!t->overlay || (t->exists && !t->FromBuild())) return 0;
  if (t->own.empty()) return ERROR_ACCESS_DENIED;
  const std::string base = DriveFolder(t->drive);
  if (uint32_t e = MakeFolders(HostParent(t->own), base)) return e;
  if (t->hidden) {
    if (::unlink(t->own.c_str()) != 0 && errno != ENOENT) return ErrorFromErrno(errno);
    FolderChanged(HostParent(t->own));
    t->hidden = false;
  }
  t->base = base;
  t->inDrive = true;
  if (t->exists && keep != Keep::kName) {
    // A link is copied as what it points to: its text would lead into the build. Another process's
    // copy made meanwhile is taken as it is: it may be writing to it.
    uint32_t e = 0;
    if (!S_ISDIR(t->target.st_mode))
      e = CopyFileInto(t->build, t->target, t->own, keep == Keep::kData, t->drive, false);
    else if (::mkdir(t->own.c_str(), (t->target.st_mode & 07777) | S_IRWXU) != 0)
      e = ErrorFromErrno(errno);
    if (e && e != ERROR_ALREADY_EXISTS) return e;
    if (!e) FolderChanged(HostParent(t->own));
    if (uint32_t made = TakeMade(t)) return made;
  }
  t->host = t->own;
  return 0;
}

// MakeOwn with the data, and below a folder every entry the build holds: a folder about to move.
static uint32_t MakeOwnTree(Target* t) {
  if (uint32_t e = MakeOwn(t, Keep::kData)) return e;
  if (!t->overlay || t->isLink || !S_ISDIR(t->st.st_mode) || t->build.empty()) return 0;
  std::vector<Listed> entries;
  if (uint32_t e = ListFolder(*t, L"*", &entries)) return e;
  for (auto& l : entries)
    if (uint32_t e = MakeOwnTree(&l.entry)) return e;
  return 0;
}

uint32_t MoveOwn(Target* src, Target* dst, const std::string& respelled) {
  const bool folder = !src->isLink && S_ISDIR(src->st.st_mode);
  if (uint32_t e = MakeOwnTree(src)) return e;
  std::string to = respelled.empty() ? dst->host : HostParent(src->host) + "/" + respelled;
  if (respelled.empty() && dst->overlay) {
    if (dst->own.empty()) return ERROR_ACCESS_DENIED;
    if (uint32_t e = MakeFolders(HostParent(dst->own), DriveFolder(dst->drive))) return e;
    to = dst->own;
  }
  // A folder put where the build has one (a deleted one: a shown one refuses the move) keeps it hidden.
  const bool opaque = respelled.empty() && folder && dst->overlay && !dst->build.empty() && !IsOpaque(src->host);
  if (opaque)
    if (uint32_t e = MarkOpaque(src->host)) return e;
  // Over a deletion record in one step: a file replaces it, a folder swaps places with it.
  const bool swaps = respelled.empty() && folder && dst->hidden;
  uint32_t e = 0;
  if (swaps)
    e = SwapWithRecord(src->host, to);
  else if (::rename(src->host.c_str(), to.c_str()) != 0)
    e = ErrorFromErrno(errno);
  if (e) {
    if (opaque) ::removexattr(src->host.c_str(), kOpaqueAttribute);
    return e;
  }
  FolderChanged(HostParent(src->host));
  FolderChanged(HostParent(to));
  if (folder && !dst->overlay) DropRecords(to, true);
  if (!respelled.empty()) return 0;
  // The build's entry of the old name stays hidden: by the record a swap left there, else a new one.
  const bool hides = src->overlay && !src->build.empty();
  if (swaps && !hides && ::unlink(src->host.c_str()) != 0) return ErrorFromErrno(errno);
  return hides && !swaps ? PutRecord(src->own, false) : 0;
}

uint32_t MakeFolder(Target* t) {
  if (!t->hidden) {
    if (uint32_t e = MakeOwn(t, Keep::kName)) return e;
    if (::mkdir(t->host.c_str(), 0777) != 0) return errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno);
    FolderChanged(HostParent(t->host));
    return 0;
  }
  // Over a deleted build folder: made beside with its mark, then swapped with the record.
  std::string temp = BesideName(t->own, "new");
  if (::mkdir(temp.c_str(), 0777) != 0) return ErrorFromErrno(errno);
  uint32_t e = MarkOpaque(temp);
  if (!e) e = SwapWithRecord(temp, t->own);
  if (e) {
    ::rmdir(temp.c_str());
    return e;
  }
  ::unlink(temp.c_str());
  FolderChanged(HostParent(t->own));
  t->host = t->own;
  t->hidden = false;
  return 0;
}

uint32_t RemoveEntry(const Target& t) {
  const bool hides = t.overlay && !t.build.empty();
  if (hides && t.own.empty()) return ERROR_ACCESS_DENIED;
  const bool folder = !t.isLink && S_ISDIR(t.st.st_mode);
  // A file the record takes the place of goes in the same step.
  if (!t.FromBuild() && (folder || !hides)) {
    if (folder && t.overlay) DropRecords(t.host);
    if ((folder ? ::rmdir(t.host.c_str()) : ::unlink(t.host.c_str())) != 0)
      return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno);
    FolderChanged(HostParent(t.host));
  }
  if (!hides) return 0;
  if (uint32_t e = MakeFolders(HostParent(t.own), DriveFolder(t.drive))) return e;
  return PutRecord(t.own);
}

}  // namespace qx::files
