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
  // Below the program folder (the "@program" mount) the machine's own folder at that path lies over
  // the build's: what a program writes, replaces, renames or deletes there is the machine's from then
  // on, and the build shows through for the rest. A name the machine deleted is hidden by a deletion
  // record in its folder, and a folder it put in place of a deleted build folder hides all of that
  // one's entries. host is the machine's entry where it has one (or where a new one goes), else the
  // build's.
  bool overlay = false;
  std::string own;      // the machine's host path of this name; its folders may not exist yet
  std::string build;    // the build's entry of this name, "" when it has none; shown unless hidden
  bool hidden = false;  // own holds the deletion record of the build's entry
  bool FromBuild() const { return overlay && exists && !build.empty() && host == build; }
};

// Resolves a Windows path (to a host path, or to an image-backed volume and a path in it). 0 or: 3 missing drive or
// folder on the way, 53 UNC, 2 "\\.\" or a device name, 123 reserved characters, 5 a host path leaving the drive or
// mount.
uint32_t Resolve(std::wstring_view path, Target* out);

// What MakeOwn keeps of a build entry it copies: nothing (the name is to be replaced), its mode,
// attributes and times (an empty file, a folder), or its data too.
enum class Keep { kName, kEmpty, kData };
// Makes a program-folder entry the machine's before a call changes or makes it: the machine's
// folders above it made, a deletion record in the way taken off, and a build entry copied as `keep`
// says (a build link becomes a copy of what it points to). t then names the machine's entry; with
// kName, t->host names where it goes. 0 at once outside the program folder; else 0 or an error.
uint32_t MakeOwn(Target* t, Keep keep);
// Takes an existing entry away (a folder empty by the caller's check): under the program folder the
// machine's entry goes and a deletion record hides the build's entry of the same name. 0 or an error.
uint32_t RemoveEntry(const Target& t);

struct Listed {
  std::string name;  // host name
  Target entry;      // host, base, st and target; the overlay fields below the program folder
};
// The entries of a resolved, existing folder whose names fit a wildcard pattern: below the program
// folder the machine's entries, then the build's it neither has nor hides. 0 or the host's error.
uint32_t ListFolder(const Target& dir, std::wstring_view pattern, std::vector<Listed>* out);

// The host folder whose files the program folder shows: the parent's (QX_BUILD_FOLDER) when it was
// started by a layer process, else the running program's own folder.
std::string BuildFolder();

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
