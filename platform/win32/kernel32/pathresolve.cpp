// Windows paths to host paths: the machine's drives (drives/<L>/) and mounts, case-insensitive
// names through a per-folder cache, links kept inside their drive or mount.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "qx/disks.h"
#include "qx/files.h"
#include "qx/machine.h"
#include "qx/per_machine.h"
#include "qx/process.h"
#include "qx/utf8.h"
#include "letters.h"
#include "programfolder.h"
#include "volumefiles.h"

namespace qx::files {
namespace {

struct Mount {
  wchar_t drive;
  std::vector<std::wstring> names;   // components below the root
  std::vector<std::wstring> folded;  // the same, folded
  std::wstring path;                 // Windows full path
  std::string target;                // host folder
  bool program = false;
};

struct Layout {
  std::string root;
  std::string programDir;  // the build's host folder the program folder shows
  std::wstring programFolder;
  std::vector<Mount> mounts;                 // longest first
  std::map<wchar_t, std::string> driveBase;  // real host folder, empty until found
  std::set<wchar_t> userMapped;              // reachable only under an unelevated thread token
};

// The current directory; its first value is the program folder.
struct State {
  std::mutex mutex;
  std::wstring cwd;
};

State& TheState() {
  static State* state = new State;
  return *state;
}

locale_t FoldLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The build's folder: the one a layer parent names (the program may run from the machine's own
// program folder), else the running program's.
std::string ProgramDirOfHost() {
  if (const char* given = std::getenv(qx::process::kBuildFolderVar)) {
    struct stat st;
    std::string real = RealPath(given);
    if (!real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return real;
  }
  std::string exe = RealPath("/proc/self/exe");
  return HostParent(exe);
}

std::vector<std::wstring> SplitComponents(std::wstring_view rest) {
  std::vector<std::wstring> out;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find(L'\\', i);
    if (j == std::wstring_view::npos) j = rest.size();
    if (j > i) out.emplace_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::shared_ptr<Layout> BuildLayout() {
  auto snap = qx::machine::Current();
  auto layout = std::make_shared<Layout>();
  layout->root = snap->root;
  layout->programDir = ProgramDirOfHost();
  for (const auto& [letter, drive] : snap->drives) {
    layout->driveBase[static_cast<wchar_t>(letter)] = "";
    if (drive.userMapped) layout->userMapped.insert(static_cast<wchar_t>(letter));
  }
  for (const auto& m : snap->mounts) {
    std::wstring full = qx::utf8::Decode(m.path);
    for (auto& c : full)
      if (c == L'/') c = L'\\';
    if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') continue;
    Mount mount;
    mount.drive = static_cast<wchar_t>(std::towupper(full[0]));
    mount.names = SplitComponents(std::wstring_view(full).substr(3));
    for (const auto& c : mount.names) mount.folded.push_back(Fold(c));
    if (mount.folded.empty()) continue;
    mount.path = full;
    while (mount.path.size() > 3 && mount.path.back() == L'\\') mount.path.pop_back();
    const std::string& target = m.target;
    mount.program = target == "@program";
    if (mount.program) {
      mount.target = layout->programDir;
    } else if (!target.empty() && target[0] == '/') {
      mount.target = target;
    } else {
      mount.target = layout->root + "/" + target;
    }
    std::string real = RealPath(mount.target);
    if (!real.empty()) mount.target = real;
    if (mount.program && layout->programFolder.empty()) layout->programFolder = mount.path;
    layout->mounts.push_back(std::move(mount));
  }
  std::stable_sort(layout->mounts.begin(), layout->mounts.end(),
                   [](const Mount& a, const Mount& b) { return a.folded.size() > b.folded.size(); });
  if (layout->programFolder.empty()) {
    layout->programFolder = qx::utf8::Decode(snap->programFolder);
    while (layout->programFolder.size() > 3 && layout->programFolder.back() == L'\\') layout->programFolder.pop_back();
  }
  return layout;
}

qx::machine::PerMachine<Layout>& Layouts() {
  static auto* layouts = new qx::machine::PerMachine<Layout>(BuildLayout);
  return *layouts;
}

const bool kRegistered = [] {
  qx::machine::OnReload([] {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cwd.clear();
  });
  return true;
}();

std::shared_ptr<Layout> CurrentLayout() {
  (void)kRegistered;
  return Layouts().Get();
}

std::string DriveBase(Layout& layout, wchar_t drive) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = layout.driveBase.find(drive);
  if (it == layout.driveBase.end()) return "";
  if (it->second.empty()) {
    std::string host = layout.root + "/drives/" + static_cast<char>(drive);
    it->second = RealPath(host);
  }
  return it->second;
}

// ---- name cache ----

// A folder's listing, folded. While the process's inotify instance watches the folder, every
// change to its entries (by any process) is queued before the changing call returns, so the
// listing kept up to date from the queue answers misses too; unwatched, its time and the listing's
// age decide.
struct CachedFolder {
  struct timespec mtime {};
  ino_t ino = 0;
  dev_t dev = 0;
  int64_t built = 0;                                    // wall time of the listing, ns
  int wd = -1;                                          // the inotify watch, -1 none
  bool current = false;                                 // watched, and every event applied
  std::unordered_map<std::wstring, std::string> names;  // folded -> actual
};

struct NameCache {
  std::mutex mutex;
  std::unordered_map<std::string, CachedFolder> folders;      // mutex
  int inotify = -2;                                           // mutex; -2 not made yet, -1 unavailable
  std::unordered_map<int, std::vector<std::string>> watched;  // mutex; the folders of each watch
};

// A forked child reads its parent's queue no more: events it took would be lost to the parent.
void ForgetWatchesInChild();

NameCache& TheCache() {
  static NameCache* cache = [] {
    auto* c = new NameCache;
    ::pthread_atfork([] { TheCache().mutex.lock(); }, [] { TheCache().mutex.unlock(); },
                     [] {
                       ForgetWatchesInChild();
                       TheCache().mutex.unlock();
                     });
    return c;
  }();
  return *cache;
}

int64_t Nanos(const struct timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

// Adds one entry name to a listing: the same spelling every time when two differ only in case.
void AddName(CachedFolder& f, const std::string& name) {
  auto [slot, inserted] = f.names.emplace(Fold(FromHost(name)), name);
  if (!inserted && name < slot->second) slot->second = name;
}

// The listings' changes queued since the last call (c.mutex held). A removed name may leave
// another spelling of it behind, so its listing is read again; an overflowed queue drops them all.
void ApplyEvents(NameCache& c) {
  if (c.inotify < 0) return;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = ::read(c.inotify, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof *e + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        for (auto& [path, f] : c.folders) f.current = false;
        continue;
      }
      auto it = c.watched.find(e->wd);
      if (it == c.watched.end()) continue;
      for (const std::string& path : it->second) {
        auto f = c.folders.find(path);
        if (f == c.folders.end() || !f->second.current || f->second.wd != e->wd) continue;
        if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len)
          AddName(f->second, e->name);
        else
          f->second.current = false;
      }
      if (e->mask & IN_IGNORED) c.watched.erase(it);
    }
    // A read that left room for another whole event emptied the queue: every change finished
    // before it is in.
    if (n < static_cast<ssize_t>(sizeof buffer - sizeof(struct inotify_event) - NAME_MAX - 1)) return;
  }
}

void ForgetWatchesInChild() {  // the mutex held by the fork
  NameCache& c = TheCache();
  if (c.inotify >= 0) ::close(c.inotify);
  c.inotify = -2;
  c.watched.clear();
  for (auto& [path, f] : c.folders) f.wd = -1, f.current = false;
}

// Watches a folder for the listing about to be read (c.mutex held); -1 when it cannot be.
int Watch(NameCache& c, const std::string& folder) {
  if (c.inotify == -2) c.inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (c.inotify < 0) return -1;
  int wd = ::inotify_add_watch(
      c.inotify, folder.c_str(),
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (wd < 0) return -1;
  auto& paths = c.watched[wd];
  if (std::find(paths.begin(), paths.end(), folder) == paths.end()) paths.push_back(folder);
  return wd;
}

// Stops sending a folder's events to its old watch (c.mutex held).
void Unwatch(NameCache& c, const std::string& folder, int wd) {
  auto it = c.watched.find(wd);
  if (it == c.watched.end()) return;
  std::erase(it->second, folder);
  if (!it->second.empty()) return;
  c.watched.erase(it);
  ::inotify_rm_watch(c.inotify, wd);
}

// Forgets every listing and watch (c.mutex held).
void ClearCache(NameCache& c) {
  c.folders.clear();
  c.watched.clear();
  if (c.inotify >= 0) ::close(c.inotify);
  c.inotify = -2;
}

// `again`: the folder was listed before and changed since. Only such a folder is watched, so a
// process that lists folders once takes none of the machine's few inotify instances.
CachedFolder ReadFolder(NameCache& c, const std::string& folder, const struct stat& st, bool again, int oldWd) {
  CachedFolder fresh;
  fresh.mtime = st.st_mtim;
  fresh.ino = st.st_ino;
  fresh.dev = st.st_dev;
  // Watched before it is read: a change made meanwhile is both listed and queued, and applying it
  // twice changes nothing.
  fresh.wd = again || oldWd >= 0 ? Watch(c, folder) : -1;
  if (oldWd >= 0 && oldWd != fresh.wd) Unwatch(c, folder, oldWd);
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  fresh.built = Nanos(now);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return fresh;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") AddName(fresh, name);
  }
  ::closedir(d);
  fresh.current = fresh.wd >= 0;
  return fresh;
}

bool LookupFolded(const std::string& folder, const std::wstring& folded, std::string* actual) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  NameCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  ApplyEvents(c);
  auto it = c.folders.find(folder);
  for (int pass = 0; pass < 2; ++pass) {
    bool same = it != c.folders.end() && it->second.ino == st.st_ino && it->second.dev == st.st_dev;
    bool stale = !same || (!it->second.current && Nanos(it->second.mtime) != Nanos(st.st_mtim));
    // Folder times move in coarse steps: a listing read soon after a change may miss a later one
    // made within the same step, so a miss in such an unwatched listing reads the folder again.
    if (pass == 1 && !stale) stale = !it->second.current && it->second.built - Nanos(it->second.mtime) < 100000000;
    if (stale) {
      if (c.folders.size() > 4096) ClearCache(c), it = c.folders.end();
      bool again = it != c.folders.end();
      int oldWd = again ? it->second.wd : -1;
      it = c.folders.insert_or_assign(folder, ReadFolder(c, folder, st, again, oldWd)).first;
    }
    auto hit = it->second.names.find(folded);
    if (hit != it->second.names.end()) {
      *actual = hit->second;
      return true;
    }
    if (stale || it->second.current) return false;
  }
  return false;
}

// Exact spelling first, then the cache; fills st (lstat) when found.
bool FindEntryStat(const std::string& folder, const std::wstring& name, std::string* actual, struct stat* st) {
  std::string exact = ToHost(name);
  if (::lstat((folder + "/" + exact).c_str(), st) == 0) {
    *actual = exact;
    return true;
  }
  if (errno != ENOENT) return false;
  if (!LookupFolded(folder, Fold(name), actual)) return false;
  return ::lstat((folder + "/" + *actual).c_str(), st) == 0;
}

bool Inside(const std::string& path, const std::string& base) {
  if (base.empty()) return false;
  if (base == "/") return true;
  return path == base ||
         (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/');
}

// Lexical form of a host path ("." and ".." applied), for links whose target is missing.
std::string LexicalHost(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Where a link leads, checked against the base. 0, 5 when it leaves the base; *real empty
// when the target does not exist.
uint32_t FollowLink(const std::string& link, const std::string& base, std::string* real) {
  *real = RealPath(link);
  if (!real->empty()) return Inside(*real, base) ? 0 : ERROR_ACCESS_DENIED;
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n < 0) return ERROR_ACCESS_DENIED;
  std::string target(buf, static_cast<size_t>(n));
  std::string lexical = LexicalHost(target[0] == '/' ? target : HostParent(link) + "/" + target);
  return Inside(lexical, base) ? 0 : ERROR_ACCESS_DENIED;
}

bool IsReservedChar(wchar_t c) {
  return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

bool IsDeviceName(const std::wstring& component) {
  std::wstring stem = component.substr(0, component.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  std::wstring f = Fold(stem);
  if (f == L"CON" || f == L"PRN" || f == L"AUX" || f == L"NUL") return true;
  return f.size() == 4 && (f.compare(0, 3, L"COM") == 0 || f.compare(0, 3, L"LPT") == 0) && f[3] >= L'1' &&
         f[3] <= L'9';
}

bool EndsWithExe(const std::wstring& name) { return name.size() > 4 && Fold(name.substr(name.size() - 4)) == L".EXE"; }

bool WildcardMatchAt(std::wstring_view p, std::wstring_view s) {
  // Iterative match with one back-tracking point per star.
  size_t pi = 0, si = 0, starP = std::wstring_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == L'?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == L'*') {
      starP = pi++;
      starS = si;
    } else if (starP != std::wstring_view::npos) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') ++pi;
  return pi == p.size();
}

}  // namespace

std::wstring Fold(std::wstring_view text) {
  std::wstring out(text);
  locale_t loc = FoldLocale();
  for (auto& c : out) c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc));
  return out;
}

std::string ToHost(std::wstring_view name) { return qx::utf8::Encode(name); }
std::wstring FromHost(std::string_view name) { return qx::utf8::Decode(name); }

std::string HostParent(const std::string& host) {
  auto slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

uint32_t ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
      return ERROR_BUSY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
      return ERROR_IO_DEVICE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

uint64_t FileTimeOf(const struct timespec& ts) {
  return (static_cast<uint64_t>(ts.tv_sec) + 11644473600ULL) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

struct timespec TimespecOf(uint64_t fileTime) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(fileTime / 10000000ULL) - static_cast<time_t>(11644473600LL);
  ts.tv_nsec = static_cast<long>(fileTime % 10000000ULL * 100);
  return ts;
}

uint32_t Attributes(const Target& t) {
  if (t.isRoot) return FILE_ATTRIBUTE_DIRECTORY;
  if (t.isLink)
    return FILE_ATTRIBUTE_REPARSE_POINT |
           (S_ISDIR(t.target.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
  uint32_t a = 0;
  bool dir = S_ISDIR(t.st.st_mode);
  if (dir) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (!dir && !(t.st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  char buf[32];
  ssize_t n = ::getxattr(t.host.c_str(), "user.qx.attrib", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    a |= static_cast<uint32_t>(std::strtoul(buf, nullptr, 10)) &
         (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_OFFLINE);
  } else if (!dir) {
    a |= FILE_ATTRIBUTE_ARCHIVE;
  }
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

bool WildcardMatch(std::wstring_view pattern, std::wstring_view name) {
  if (pattern == L"*" || pattern == L"*.*") return true;
  std::wstring p = Fold(pattern), n = Fold(name);
  if (WildcardMatchAt(p, n)) return true;
  // A pattern ending in "." also names what has no extension ("*." : every name without a dot).
  if (!p.empty() && p.back() == L'.' && n.find(L'.') == std::wstring::npos)
    return WildcardMatchAt(std::wstring_view(p).substr(0, p.size() - 1), n);
  return false;
}

bool PathPatternMatch(std::wstring_view pattern, std::wstring_view path) {
  std::wstring p = Fold(pattern);
  for (auto& c : p)
    if (c == L'/') c = L'\\';
  return WildcardMatchAt(p, Fold(path));
}

std::vector<std::wstring> MountNamesIn(const std::wstring& foldedFolder) {
  std::vector<std::wstring> names;
  for (const auto& m : CurrentLayout()->mounts) {
    size_t slash = m.path.find_last_of(L'\\');
    if (Fold(m.path.substr(0, slash + 1)) == foldedFolder) names.push_back(m.path.substr(slash + 1));
  }
  return names;
}

std::wstring ProgramFolder() { return CurrentLayout()->programFolder; }

std::string BuildFolder() { return CurrentLayout()->programDir; }

std::wstring ProgramPath() {
  // The name the program was started as: a program installed under several names (links) learns
  // which one ran; /proc/self/exe would follow the link.
  const char* ran = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  std::string exe = ran && *ran ? std::string(ran) : RealPath("/proc/self/exe");
  std::wstring name = FromHost(exe.substr(exe.find_last_of('/') + 1));
  if (name.find(L'.') == std::wstring::npos) name += L".exe";
  return ProgramFolder() + L"\\" + name;
}

std::wstring CurrentDirectory() {
  auto layout = CurrentLayout();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.cwd.empty()) s.cwd = layout->programFolder;
  return s.cwd;
}

void SetCurrentDirectoryText(const std::wstring& full) {
  CurrentLayout();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cwd = full;
  while (s.cwd.size() > 3 && s.cwd.back() == L'\\') s.cwd.pop_back();
}

void FolderChanged(const std::string& hostFolder) {
  NameCache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  // A watched listing learns the change from its queue; another is read again (and watched then).
  auto it = c.folders.find(hostFolder);
  if (it != c.folders.end() && !it->second.current) it->second.mtime = {};
}

bool StatLinkTarget(const std::string& link, const std::string& base, struct stat* target) {
  *target = {};
  std::string real;
  if (FollowLink(link, base, &real) != 0 || real.empty()) return false;
  return ::stat(real.c_str(), target) == 0;
}

bool FindEntry(const std::string& hostFolder, const std::wstring& name, std::string* actual) {
  struct stat st;
  return FindEntryStat(hostFolder, name, actual, &st);
}

uint32_t FullPath(std::wstring_view path, std::wstring* full) {
  if (path.empty()) return ERROR_INVALID_NAME;
  if (path.size() >= 4 && path.substr(0, 4) == L"\\\\?\\") {
    *full = path;
    return 0;
  }
  std::wstring s(path);
  for (auto& c : s)
    if (c == L'/') c = L'\\';
  std::wstring root, rest;
  if (s.size() >= 2 && s[0] == L'\\' && s[1] == L'\\') {
    if (s.size() >= 4 && (s[2] == L'.' || s[2] == L'?') && s[3] == L'\\') {
      root = s.substr(0, 4);
      rest = s.substr(4);
    } else {  // \\server\share is the root of a UNC path
      size_t server = s.find(L'\\', 2);
      size_t share = server == std::wstring::npos ? std::wstring::npos : s.find(L'\\', server + 1);
      root = s.substr(0, share);
      rest = share == std::wstring::npos ? L"" : s.substr(share + 1);
      if (server == std::wstring::npos || share == std::wstring::npos) {
        *full = root;
        return 0;
      }
      root += L'\\';
    }
  } else if (s.size() >= 2 && std::iswalpha(s[0]) && s[1] == L':') {
    if (s.size() >= 3 && s[2] == L'\\') {
      root = s.substr(0, 3);
      rest = s.substr(3);
    } else {  // "X:rel": the current directory when it is on X, else X's root
      std::wstring cwd = CurrentDirectory();
      std::wstring base = std::towupper(cwd[0]) == std::towupper(s[0]) ? cwd : s.substr(0, 2) + L"\\";
      return FullPath(base + L"\\" + s.substr(2), full);
    }
  } else if (s[0] == L'\\') {
    std::wstring cwd = CurrentDirectory();
    root = cwd.substr(0, 3);
    rest = s.substr(1);
  } else {
    return FullPath(CurrentDirectory() + L"\\" + s, full);
  }
  std::vector<std::wstring> parts;
  for (auto& c : SplitComponents(rest)) {
    if (c == L".") continue;
    if (c == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    while (!c.empty() && (c.back() == L'.' || c.back() == L' ')) c.pop_back();
    if (!c.empty()) parts.push_back(std::move(c));
  }
  std::wstring out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += L'\\';
    out += parts[i];
  }
  if (!parts.empty() && s.back() == L'\\') out += L'\\';
  *full = out;
  return 0;
}

// The folder of a folder-backed volume named by its GUID, and the letter it has, if any.
static uint32_t VolumeFolder(std::wstring_view guid, std::string* folder, char* letter) {
  std::string root = qx::machine::Root();
  auto state = qx::volfiles::Disks(root);
  if (!state) return ERROR_PATH_NOT_FOUND;
  const qx::disks::Volume* v = state->FindVolume(qx::utf8::Encode(guid));
  if (!v) return ERROR_PATH_NOT_FOUND;
  if (v->folder.empty()) return *folder = "", 0;  // an image-backed volume: its file system holds the files
  auto named = state->LetterOf(v->guid);
  if (named && v->folder == std::string("drives/") + *named) *letter = *named;
  *folder = RealPath(root + "/" + v->folder);
  return folder->empty() ? ERROR_PATH_NOT_FOUND : 0;
}

// The GUID of the image-backed volume a letter names through disks.json, else empty.
static std::string ImageVolumeOn(char letter) {
  auto state = qx::volfiles::Disks(qx::machine::Root());
  if (!state) return "";
  auto target = qx::letters::OnDisks(*state, letter);
  if (!target || target->guid.empty()) return "";
  const qx::disks::Volume* v = state->FindVolume(target->guid);
  return v && v->folder.empty() ? v->guid : "";
}

// The last component's entry: a link is followed inside base (and refused when it leaves).
static uint32_t Fill(Target* out, const std::string& host, const struct stat& st, const std::string& base) {
  out->host = host;
  out->base = base;
  out->st = st;
  out->target = st;
  out->exists = true;
  if (!S_ISLNK(st.st_mode)) return 0;
  std::string real;
  if (uint32_t e = FollowLink(host, base, &real)) return e;
  out->isLink = true;
  if (real.empty() || ::stat(real.c_str(), &out->target) != 0) out->target = {};
  return 0;
}

// The folder an entry leads to (a link followed inside base); "" when it leads to none. *error is 5
// for a link leaving base.
static std::string FolderOf(const std::string& host, const struct stat& st, const std::string& base, uint32_t* error) {
  if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode) ? host : "";
  std::string real;
  struct stat ts;
  if ((*error = FollowLink(host, base, &real))) return "";
  return !real.empty() && ::stat(real.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode) ? real : "";
}

bool IsDeletionRecord(const std::string& host, const struct stat& st) {
  constexpr size_t kSize = sizeof kDeletionRecord - 1;
  if (!S_ISLNK(st.st_mode) || static_cast<size_t>(st.st_size) != kSize) return false;
  char text[kSize];
  return ::readlink(host.c_str(), text, kSize) == static_cast<ssize_t>(kSize) &&
         std::memcmp(text, kDeletionRecord, kSize) == 0;
}

std::string DriveFolder(wchar_t drive) { return DriveBase(*CurrentLayout(), drive); }

namespace {

// One layer's entry of a name: an entry, a deletion record, or neither.
struct LayerEntry {
  bool found = false, record = false;
  std::string actual;  // its spelling
  struct stat st {};
};

LayerEntry LookIn(const std::string& folder, const std::wstring& name) {
  LayerEntry e;
  if (folder.empty() || !FindEntryStat(folder, name, &e.actual, &e.st)) return e;
  (IsDeletionRecord(folder + "/" + e.actual, e.st) ? e.record : e.found) = true;
  return e;
}

// A name in both layers: the machine's entry, else the build's unless a record hides it.
struct Layered {
  LayerEntry own, build;
  bool Shown() const { return own.found || (build.found && !own.record); }
  bool Program() const {
    const struct stat& st = own.found ? own.st : build.st;
    return Shown() && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
  }
};

Layered LookInBoth(const std::string& own, const std::string& build, const std::wstring& name) {
  Layered l{LookIn(own, name), LookIn(build, name)};
  l.build.found = l.build.found && !l.build.record;
  return l;
}

// The machine's folder at the mount's path: "" when the drive has no folder or something other
// than a folder is in the way; *live false while it does not exist yet (the rest spelled as the
// mount spells it).
std::string OwnRoot(const Mount& m, const std::string& driveBase, bool* live) {
  std::string own = driveBase;
  *live = !own.empty();
  for (const auto& name : m.names) {
    if (own.empty()) return "";
    LayerEntry e = *live ? LookIn(own, name) : LayerEntry();
    std::string next = own + "/" + (e.found || e.record ? e.actual : ToHost(name));
    uint32_t error = 0;
    std::string folder = e.found ? FolderOf(next, e.st, driveBase, &error) : "";
    if (e.found && folder.empty()) return "";
    *live = !folder.empty();
    own = *live ? folder : next;
  }
  return own;
}

}  // namespace

// The walk below the program folder's mount: each name in the machine's folder first, then in the
// build's; a folder the machine has goes on in the build's folder of the same name too.
static uint32_t ResolveInProgramFolder(Layout& layout, const Mount& m, const std::vector<std::wstring>& comps,
                                       Target* out) {
  const std::string driveBase = DriveBase(layout, m.drive);
  bool ownLive = false;
  std::string own = OwnRoot(m, driveBase, &ownLive);
  // A program run from the machine's folder, with no parent to name the build, has only that.
  std::string build = ownLive && own == m.target ? "" : m.target;
  out->overlay = true;
  out->isRoot = m.folded.size() == comps.size();
  if (out->isRoot) {
    out->own = own;
    out->build = build;
    std::string host = ownLive ? own : build;
    if (host.empty() || ::stat(host.c_str(), &out->st) != 0 || !S_ISDIR(out->st.st_mode)) return ERROR_PATH_NOT_FOUND;
    out->inDrive = ownLive;
    return Fill(out, host, out->st, ownLive ? driveBase : m.target);
  }
  for (size_t i = m.folded.size(); i < comps.size(); ++i) {
    const std::wstring& name = comps[i];
    bool last = i + 1 == comps.size();
    Layered l = LookInBoth(ownLive ? own : "", build, name);
    if (last && !l.Shown() && EndsWithExe(name)) {
      // The program's own name, as GetModuleFileNameW gives it, with ".exe" added.
      Layered bare = LookInBoth(ownLive ? own : "", build, name.substr(0, name.size() - 4));
      if (bare.Program()) l = bare;
    }
    if (last) {
      std::string ownName = l.own.found || l.own.record ? l.own.actual : l.build.found ? l.build.actual : ToHost(name);
      out->own = own.empty() ? "" : own + "/" + ownName;
      out->build = l.build.found ? build + "/" + l.build.actual : "";
      out->hidden = l.own.record;
      out->inDrive = l.own.found || !l.Shown();
      if (l.own.found) return Fill(out, out->own, l.own.st, driveBase);
      if (l.Shown()) return Fill(out, out->build, l.build.st, m.target);
      out->host = out->own;
      out->base = driveBase;
      return 0;
    }
    if (!l.Shown()) return ERROR_PATH_NOT_FOUND;
    uint32_t error = 0, ignored = 0;
    if (l.own.found) {
      own = FolderOf(own + "/" + l.own.actual, l.own.st, driveBase, &error);
      if (error || own.empty()) return error ? error : ERROR_PATH_NOT_FOUND;
      build = l.build.found ? FolderOf(build + "/" + l.build.actual, l.build.st, m.target, &ignored) : "";
      // A folder the machine put in place of a deleted build folder shows none of the build's entries.
      if (!build.empty() && IsOpaque(own)) build.clear();
    } else {
      build = FolderOf(build + "/" + l.build.actual, l.build.st, m.target, &error);
      if (error || build.empty()) return error ? error : ERROR_PATH_NOT_FOUND;
      if (!own.empty()) own += "/" + l.build.actual;
      ownLive = false;
    }
  }
  return 0;
}

uint32_t Resolve(std::wstring_view path, Target* out) {
  *out = Target();
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  std::wstring full;
  std::vector<std::wstring> comps;
  std::string volumeBase;   // the folder of a \\?\Volume{GUID}\ path
  std::string imageVolume;  // or the GUID of an image-backed one
  if (path.size() >= 4 && path.substr(0, 4) == L"\\\\?\\") {
    std::wstring_view rest = path.substr(4);
    if (rest.size() >= 4 && Fold(rest.substr(0, 4)) == L"UNC\\") return ERROR_BAD_NETPATH;
    std::wstring_view root, tail;  // "X:" or "Volume{GUID}", and what follows its separator
    if (rest.size() >= 45 && Fold(rest.substr(0, 7)) == L"VOLUME{" && rest[44] == L'\\') {
      char letter = 0;
      if (uint32_t e = VolumeFolder(rest.substr(6, 38), &volumeBase, &letter)) return e;
      if (volumeBase.empty()) imageVolume = qx::utf8::Encode(rest.substr(6, 38));
      // A lettered volume is its drive, quota and all.
      if (letter) return Resolve(L"\\\\?\\" + std::wstring(1, letter) + L":" + std::wstring(rest.substr(44)), out);
      root = rest.substr(0, 44);
      tail = rest.substr(45);
    } else {
      if (rest.size() < 2 || !std::iswalpha(rest[0]) || rest[1] != L':' || (rest.size() > 2 && rest[2] != L'\\'))
        return ERROR_PATH_NOT_FOUND;
      root = rest.substr(0, 2);
      tail = rest.size() > 3 ? rest.substr(3) : std::wstring_view();
    }
    // Literal: no separator rewriting, no "." or ".." handling.
    for (size_t i = 0; i < tail.size();) {
      size_t j = tail.find(L'\\', i);
      if (j == std::wstring_view::npos) j = tail.size();
      std::wstring_view c = tail.substr(i, j - i);
      if (c.empty() ? j != tail.size() : (c == L"." || c == L".." || c.find(L'/') != std::wstring_view::npos))
        return ERROR_INVALID_NAME;
      if (!c.empty()) comps.emplace_back(c);
      i = j + 1;
    }
    full = (volumeBase.empty() && imageVolume.empty() ? L"" : L"\\\\?\\") + std::wstring(root) + L"\\" +
           std::wstring(tail);
    out->trailingSeparator = !tail.empty() && tail.back() == L'\\';
  } else {
    bool twoSeparators =
        path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    if (twoSeparators) {
      bool device = path.size() >= 4 && (path[2] == L'.' || path[2] == L'?') && (path[3] == L'\\' || path[3] == L'/');
      return device ? ERROR_FILE_NOT_FOUND : ERROR_BAD_NETPATH;
    }
    uint32_t e = FullPath(path, &full);
    if (e) return e;
    comps = SplitComponents(std::wstring_view(full).substr(3));
    out->trailingSeparator = full.size() > 3 && full.back() == L'\\';
  }
  out->full = full;
  for (const auto& c : comps) {
    if (std::any_of(c.begin(), c.end(), IsReservedChar)) return ERROR_INVALID_NAME;
    if (IsDeviceName(c)) return ERROR_FILE_NOT_FOUND;
  }
  if (imageVolume.empty() && volumeBase.empty() && !CurrentLayout()->driveBase.count(std::towupper(full[0])))
    imageVolume = ImageVolumeOn(static_cast<char>(std::towupper(full[0])));
  if (!imageVolume.empty()) {
    if (volumeBase.empty() && full[0] != L'\\') out->drive = static_cast<wchar_t>(std::towupper(full[0]));
    out->volume = imageVolume;
    for (const auto& c : comps) out->inner += (out->inner.empty() ? L"" : L"\\") + c;
    out->isRoot = comps.empty();
    return 0;
  }
  const Mount* mount = nullptr;
  std::string base;
  size_t first = 0;
  if (!volumeBase.empty()) {
    base = volumeBase;
  } else {
    wchar_t drive = static_cast<wchar_t>(std::towupper(full[0]));
    out->drive = drive;
    auto layout = CurrentLayout();
    if (!layout->driveBase.count(drive)) return ERROR_PATH_NOT_FOUND;
    if (layout->userMapped.count(drive) && qx::process::Elevated()) return ERROR_PATH_NOT_FOUND;
    std::vector<std::wstring> folded;
    for (const auto& c : comps) folded.push_back(Fold(c));
    for (const auto& m : layout->mounts) {
      if (m.drive != drive || m.folded.size() > folded.size()) continue;
      if (std::equal(m.folded.begin(), m.folded.end(), folded.begin())) {
        mount = &m;
        break;
      }
    }
    if (mount && mount->program) return ResolveInProgramFolder(*layout, *mount, comps, out);
    if (mount) {
      base = mount->target;
      first = mount->folded.size();
    } else {
      base = DriveBase(*layout, drive);
      out->inDrive = true;
    }
  }
  if (base.empty()) return ERROR_PATH_NOT_FOUND;
  out->base = base;
  out->isRoot = first == comps.size();
  std::string cur = base;
  if (out->isRoot) {
    out->host = base;
    if (::stat(base.c_str(), &out->st) != 0 || !S_ISDIR(out->st.st_mode)) return ERROR_PATH_NOT_FOUND;
    out->target = out->st;
    out->exists = true;
    return 0;
  }
  for (size_t i = first; i < comps.size(); ++i) {
    bool last = i + 1 == comps.size();
    std::string actual;
    struct stat st;
    if (!FindEntryStat(cur, comps[i], &actual, &st)) {
      if (!last) return ERROR_PATH_NOT_FOUND;
      out->host = cur + "/" + ToHost(comps[i]);
      return 0;
    }
    std::string host = cur + "/" + actual;
    if (last) return Fill(out, host, st, base);
    uint32_t error = 0;
    cur = FolderOf(host, st, base, &error);
    if (error || cur.empty()) return error ? error : ERROR_PATH_NOT_FOUND;
  }
  return 0;
}

}  // namespace qx::files
