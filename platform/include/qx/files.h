// The file layer's resolver: Windows paths to host paths inside the machine's drives and mounts.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::files {

// The Windows full path, as GetFullPathNameW makes it: "/" to "\", repeated separators collapsed,
// "." and ".." applied (never above the root), trailing dots and blanks of components dropped, a
// trailing separator kept; "X:rel", "\rel" and "rel" against the current directory; "\\?\" paths
// unchanged. 0 or a Windows error code (ERROR_INVALID_NAME for an empty path).
uint32_t FullPath(std::wstring_view path, std::wstring* full);

struct Target {
  std::wstring full;     // the Windows full path
  std::string host;      // host path; parents resolved, the last component not followed
  std::string base;      // real host folder of the drive or mount holding it
  wchar_t drive = 0;     // upper-case letter
  bool inDrive = false;  // under drives/<L> (the drive's quota applies), not in a mount
  bool isRoot = false;   // the drive's root or a mount's folder itself
  bool exists = false;
  bool isLink = false;  // the last component is a link (inside the base, else refused)
  bool trailingSeparator = false;
  struct stat st {};      // lstat of host when it exists
  struct stat target {};  // stat of what a link points to (st otherwise); st_mode 0 when dangling
  // A path on an image-backed volume (a lettered one or \\?\Volume{GUID}\): no host path; the
  // volume's GUID and the path inside it ("" for its root). exists and st stay unset.
  std::string volume;
  std::wstring inner;
};

// Resolves a Windows path (to a host path, or to an image-backed volume and a path in it). 0 or: 3 missing drive or
// folder on the way, 53 UNC, 2 "\\.\" or a device name, 123 reserved characters, 5 a host path leaving the drive or
// mount.
uint32_t Resolve(std::wstring_view path, Target* out);

// The program folder as Windows sees it (the "@program" mount), without a trailing separator.
std::wstring ProgramFolder();
// The running program's Windows path: ProgramFolder() + "\" + name (".exe" added when it has none).
std::wstring ProgramPath();

// The process's current directory (a full path; a root keeps its "\").
std::wstring CurrentDirectory();
void SetCurrentDirectoryText(const std::wstring& full);

// Names of the mounts that sit directly in a folder (its folded full path ending in "\").
std::vector<std::wstring> MountNamesIn(const std::wstring& foldedFolder);

// Tells the name cache that the layer changed a host folder's entries.
void FolderChanged(const std::string& hostFolder);
// Real entry name in a host folder matching a Windows name without case (exact spelling first).
bool FindEntry(const std::string& hostFolder, const std::wstring& name, std::string* actual);

// Windows wildcard match without case: "*", "?", "*.*" all, "*." names without a dot.
bool WildcardMatch(std::wstring_view pattern, std::wstring_view name);
// Plain wildcard match without case, "*" crossing separators (fault rule patterns).
bool PathPatternMatch(std::wstring_view pattern, std::wstring_view path);
// Upper-case fold used for every comparison without case.
std::wstring Fold(std::wstring_view text);

// Host names are UTF-8.
std::string ToHost(std::wstring_view name);
std::wstring FromHost(std::string_view name);
// The Windows error for an errno value of a file call.
uint32_t ErrorFromErrno(int error);
// What a link inside base points to; false (target zeroed) when it is missing or leaves base.
bool StatLinkTarget(const std::string& link, const std::string& base, struct stat* target);
// Windows attributes of a resolved entry.
uint32_t Attributes(const Target& t);
// FILETIME value of a host time.
uint64_t FileTimeOf(const struct timespec& ts);
struct timespec TimespecOf(uint64_t fileTime);

// Folder holding a host path ("/a/b" -> "/a").
std::string HostParent(const std::string& host);

}  // namespace qx::files
