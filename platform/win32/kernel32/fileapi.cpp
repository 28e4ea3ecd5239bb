// Files and folders on the machine's drives: open files with share modes, quotas and fault rules,
// attributes, searches, copy, move and delete.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "diskdevice.h"
#include "usbhub.h"
#include "fileobject.h"
#include "holders.h"
#include "filesecurity.h"
#include "programfolder.h"
#include "qx/faults.h"
#include "qx/fixme.h"
#include "qx/machine.h"
#include "qx/pipe.h"
#include "textout.h"
#include "volumefiles.h"

using qx::text::CopyOut;
using qx::text::Fail;

namespace qx::files {
namespace {

constexpr uint64_t kBlock = 4096;
// Writes reach the host in pieces: one write(2) of a MiB into new page-cache pages took Linux 6.18
// on ext4 about five times as long as four of 256 KiB.
constexpr uint32_t kWritePiece = 256 * 1024;
uint64_t RoundUp(uint64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

uint32_t DataAccess(DWORD desired) {
  uint32_t a = 0;
  if (desired & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE | GENERIC_EXECUTE)) a |= kRead;
  if (desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) a |= kWrite;
  if (desired & (GENERIC_ALL | DELETE)) a |= kDelete;
  return a;
}

// A delete or rename of an open file needs every handle to share deletion.
bool DeleteAllowed(const struct stat& st) { return share::DeleteAllowed(st.st_dev, st.st_ino); }

bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

void SetStoredAttributes(const std::string& host, uint32_t attributes) {
  std::string text = std::to_string(
      attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_OFFLINE));
  ::setxattr(host.c_str(), "user.qx.attrib", text.data(), text.size(), 0);
}

void FreeBlocks(const Target& t) {
  if (t.inDrive && S_ISREG(t.st.st_mode) && t.st.st_nlink == 1)
    quota::Release(t.drive, static_cast<uint64_t>(t.st.st_blocks) * 512);
}

// Creation, access and write times of a statx result; creation is the write time where the host
// keeps no birth time.
void TimesOf(const struct statx& sx, uint64_t* created, uint64_t* accessed, uint64_t* written) {
  auto ft = [](const struct statx_timestamp& t) {
    return FileTimeOf({static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
  };
  *written = ft(sx.stx_mtime);
  *accessed = ft(sx.stx_atime);
  *created = (sx.stx_mask & STATX_BTIME) ? ft(sx.stx_btime) : *written;
}

void FillTimes(const std::string& host, bool follow, FILETIME* creation, FILETIME* access, FILETIME* write) {
  struct statx sx {};
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  uint64_t c = 0, a = 0, w = 0;
  if (::statx(AT_FDCWD, host.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) TimesOf(sx, &c, &a, &w);
  for (auto [out, v] : {std::pair{creation, c}, std::pair{access, a}, std::pair{write, w}}) {
    out->dwLowDateTime = static_cast<DWORD>(v);
    out->dwHighDateTime = static_cast<DWORD>(v >> 32);
  }
}

void SplitSize(uint64_t size, DWORD* high, DWORD* low) {
  *high = static_cast<DWORD>(size >> 32);
  *low = static_cast<DWORD>(size);
}

uint64_t SizeOf(const Target& t) {
  if (t.isLink || t.isRoot || S_ISDIR(t.st.st_mode)) return 0;
  return static_cast<uint64_t>(t.st.st_size);
}

// The extended attributes (stored attributes, security) of one file onto another.
void CopyXattrs(int from, int to) {
  std::vector<char> names(4096);
  ssize_t n = ::flistxattr(from, names.data(), names.size());
  for (ssize_t at = 0; n > 0 && at < n; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    char value[4096];
    ssize_t size = ::fgetxattr(from, names.data() + at, value, sizeof value);
    if (size >= 0) ::fsetxattr(to, names.data() + at, value, static_cast<size_t>(size), 0);
  }
}

// ---- searches ----

class FindObject : public qx::handles::Object {
 public:
  bool ClosableByCloseHandle() const override { return false; }
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
  std::mutex mutex;
};

void FillFindData(const Target& t, const std::wstring& name, WIN32_FIND_DATAW* fd) {
  std::memset(fd, 0, sizeof *fd);
  fd->dwFileAttributes = Attributes(t);
  if (t.isLink) fd->dwReserved0 = IO_REPARSE_TAG_SYMLINK;
  FillTimes(t.host, false, &fd->ftCreationTime, &fd->ftLastAccessTime, &fd->ftLastWriteTime);
  SplitSize(SizeOf(t), &fd->nFileSizeHigh, &fd->nFileSizeLow);
  size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
  std::wmemcpy(fd->cFileName, name.data(), n);
}

}  // namespace

// ---- open files ----

FileObject::~FileObject() {
  share::Close(shareHold);
  if (fd >= 0) ::close(fd);
}

uint32_t FileObject::Read(void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  if (isDir) return ERROR_INVALID_FUNCTION;
  if (!(access & kRead)) return ERROR_ACCESS_DENIED;
  std::lock_guard<std::mutex> lock(mutex_);
  if (readErrorAt_) {
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos >= 0 && static_cast<uint64_t>(pos) >= *readErrorAt_) return readError_;
    if (pos >= 0 && static_cast<uint64_t>(pos) + size > *readErrorAt_)
      size = static_cast<uint32_t>(*readErrorAt_ - static_cast<uint64_t>(pos));
  }
  auto* p = static_cast<char*>(buffer);
  while (*done < size) {
    ssize_t n = ::read(fd, p + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EIO ? ERROR_CRC : ErrorFromErrno(errno);
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return 0;
}

uint32_t FileObject::Write(const void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  if (isDir) return ERROR_INVALID_FUNCTION;
  if (!(access & kWrite)) return ERROR_ACCESS_DENIED;
  if (size == 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t allowed = size;
  uint32_t fault = 0;
  if (failAfter_) {
    if (written_ >= *failAfter_) return failError_;
    if (written_ + size > *failAfter_) {
      allowed = static_cast<uint32_t>(*failAfter_ - written_);
      fault = failError_;
    }
  }
  Extension grown;
  if (inDrive && allowed)
    if (uint32_t e = Grow(allowed, &grown)) return e;
  const auto* p = static_cast<const char*>(buffer);
  while (*done < allowed) {
    ssize_t n = ::write(fd, p + *done, std::min(allowed - *done, kWritePiece));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      uint32_t e = n < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL;
      if (grown.extends) {
        Shrink(grown);
        *done = 0;
      }
      written_ += *done;
      return e;
    }
    *done += static_cast<uint32_t>(n);
  }
  written_ += *done;
  return fault;
}

// Takes the quota and the host blocks a write past the end needs before a byte of it is written,
// so a full drive or a full host fails the write whole (the blocks only with blocksAhead).
uint32_t FileObject::Grow(uint32_t size, Extension* grown) {
  struct stat st;
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || ::fstat(fd, &st) != 0) return 0;
  if (appends) pos = st.st_size;
  uint64_t oldSize = static_cast<uint64_t>(st.st_size), end = static_cast<uint64_t>(pos) + size;
  if (end <= oldSize) return 0;
  uint64_t growth = RoundUp(end) - RoundUp(oldSize);
  *grown = {true, pos, oldSize, 0};
  if (!growth) return 0;  // within the last block: nothing new to take
  if (uint32_t e = quota::Reserve(drive, growth)) return e;
  grown->growth = growth;
  if (!blocksAhead) return 0;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, pos, size) == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
  uint32_t e = ErrorFromErrno(errno);
  Shrink(*grown);
  return e;
}

// Undoes a write past the end that the host could not hold: the old size, the old position.
void FileObject::Shrink(const Extension& grown) {
  if (::ftruncate(fd, static_cast<off_t>(grown.oldSize)) != 0) return;
  ::lseek(fd, grown.pos, SEEK_SET);
  if (grown.growth) quota::Release(drive, grown.growth);
}

uint32_t FileObject::Seek(int64_t distance, uint32_t method, int64_t* position) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t from;
  if (method == FILE_BEGIN) {
    from = 0;
  } else if (method == FILE_CURRENT) {
    from = ::lseek(fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return ErrorFromErrno(errno);
    from = st.st_size;
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  if (from < 0) return ErrorFromErrno(errno);
  int64_t target = from + distance;
  if (target < 0) return ERROR_NEGATIVE_SEEK;
  if (::lseek(fd, target, SEEK_SET) < 0) return ErrorFromErrno(errno);
  if (position) *position = target;
  return 0;
}

uint32_t FileObject::Size(uint64_t* size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  *size = isDir ? 0 : static_cast<uint64_t>(st.st_size);
  return 0;
}

uint32_t FileObject::Times(uint64_t* created, uint64_t* accessed, uint64_t* written) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return ErrorFromErrno(errno);
  TimesOf(sx, created, accessed, written);
  return 0;
}

uint32_t FileObject::SetTimes(const uint64_t* created, const uint64_t* accessed, const uint64_t* written) {
  if (!(access & kWrite)) return ERROR_ACCESS_DENIED;
  if (created) qx::Fixme("SetFileTime", "a host file's creation time is kept");
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (accessed) times[0] = TimespecOf(*accessed);
  if (written) times[1] = TimespecOf(*written);
  return ::futimens(fd, times) == 0 ? 0 : ErrorFromErrno(errno);
}

// Growth takes the drive's quota and real blocks first, as a write past the end does; a growth
// the host cannot hold gives 112 and leaves the file as it was.
uint32_t FileObject::SetEnd() {
  if (isDir || !(access & kWrite)) return ERROR_ACCESS_DENIED;
  std::lock_guard<std::mutex> lock(mutex_);
  struct stat st;
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || ::fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  uint64_t from = RoundUp(static_cast<uint64_t>(st.st_size)), to = RoundUp(static_cast<uint64_t>(pos));
  uint64_t reserved = inDrive && to > from ? to - from : 0;
  if (reserved)
    if (uint32_t e = quota::Reserve(drive, reserved)) return e;
  int r = pos > st.st_size ? ::fallocate(fd, 0, st.st_size, pos - st.st_size) : -1;
  if (r != 0 && (pos <= st.st_size || errno == EOPNOTSUPP || errno == ENOSYS)) r = ::ftruncate(fd, pos);
  if (r != 0) {
    uint32_t e = errno == ENOSPC ? ERROR_DISK_FULL : ErrorFromErrno(errno);
    if (reserved) quota::Release(drive, reserved);
    return e;
  }
  if (inDrive && from > to) quota::Release(drive, from - to);
  return 0;
}

uint32_t FileObject::Flush() {
  if (!(access & kWrite)) return ERROR_ACCESS_DENIED;
  return ::fsync(fd) == 0 ? 0 : ErrorFromErrno(errno);
}

uint32_t CopyFileInto(const std::string& from, const struct stat& st, const std::string& to, bool keepData,
                      wchar_t quotaDrive, bool replace) {
  uint64_t blocks = keepData && quotaDrive ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
  if (blocks)
    if (uint32_t e = quota::Reserve(quotaDrive, blocks)) return e;
  std::string temp = HostParent(to) + "/.qx-own-XXXXXX";
  int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    if (blocks) quota::Release(quotaDrive, blocks);
    return ErrorFromErrno(errno);
  }
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = in >= 0;
  for (off_t left = keepData ? st.st_size : 0; ok && left > 0;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    ok = n > 0;
    left -= n;
  }
  if (ok) {
    CopyXattrs(in, out);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
  }
  int error = ok ? 0 : errno;
  if (in >= 0) ::close(in);
  if (::close(out) != 0 && ok) ok = false, error = errno;
  if (ok && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0)
    ok = false, error = errno;
  if (ok) return 0;
  ::unlink(temp.c_str());
  if (blocks) quota::Release(quotaDrive, blocks);
  return ErrorFromErrno(error ? error : EIO);
}

uint32_t OwnCopy(Target* t, bool keepData) {
  if (t->FromBuild()) return MakeOwn(t, keepData ? Keep::kData : Keep::kEmpty);
  if (t->isLink || !S_ISREG(t->st.st_mode) || t->st.st_nlink < 2) return 0;
  if (uint32_t e = CopyFileInto(t->host, t->st, t->host, keepData, t->inDrive ? t->drive : 0, true)) return e;
  ::lstat(t->host.c_str(), &t->st);
  t->target = t->st;
  return 0;
}

uint32_t Open(const Target& resolved, DWORD desired, DWORD sharing, DWORD disposition, DWORD flags,
              std::shared_ptr<FileObject>* out, DWORD* lastError) {
  *lastError = 0;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return ERROR_INVALID_PARAMETER;
  uint32_t access = DataAccess(desired);
  if (disposition == TRUNCATE_EXISTING && !(access & kWrite)) return ERROR_INVALID_PARAMETER;
  Target t = resolved;  // becomes the machine's own entry before a change
  auto file = std::make_shared<FileObject>();
  file->path = t.full;
  file->access = access;
  bool exists = t.exists;
  if (exists && t.isLink && !t.target.st_mode)  // a link to nothing
    return disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING ? ERROR_FILE_NOT_FOUND
                                                                            : ERROR_ACCESS_DENIED;
  int oflags = O_CLOEXEC;
  file->appends = (desired & FILE_APPEND_DATA) && !(desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
  if (file->appends) oflags |= O_APPEND;
  if (exists && S_ISDIR(t.target.st_mode)) {
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS)) return ERROR_ACCESS_DENIED;
    if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
    if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) return ERROR_ACCESS_DENIED;
    if (access & kWrite)
      if (uint32_t e = MakeOwn(&t, Keep::kEmpty)) return e;
    file->fd = ::open(t.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file->fd < 0) return ErrorFromErrno(errno);
    file->host = t.host;
    file->isDir = true;
    if (disposition == OPEN_ALWAYS) *lastError = ERROR_ALREADY_EXISTS;
    *out = file;
    return 0;
  }
  bool truncate = false;
  if (exists) {
    if (t.trailingSeparator) return ERROR_INVALID_NAME;
    if (disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
    if (uint32_t e = qx::filesecurity::CheckOpen(t.host)) return e;
    truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if (IsReadOnly(t.target) && ((access & (kWrite | kDelete)) || truncate)) return ERROR_ACCESS_DENIED;
    if (uint32_t e = share::Open(t.target.st_dev, t.target.st_ino, access, sharing, &file->shareHold)) return e;
    if (((access & kWrite) || truncate) && (t.FromBuild() || (!t.isLink && t.st.st_nlink > 1))) {
      // Checked against the handles on the shared file, then held on the machine's own copy.
      if (uint32_t e = OwnCopy(&t, !truncate)) return e;
      share::Close(file->shareHold);
      file->shareHold = {};
      if (uint32_t e = share::Open(t.target.st_dev, t.target.st_ino, access, sharing, &file->shareHold)) return e;
    }
    if (truncate) oflags |= O_TRUNC;
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) *lastError = ERROR_ALREADY_EXISTS;
  } else {
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return ERROR_FILE_NOT_FOUND;
    if (t.trailingSeparator || t.isRoot) return ERROR_INVALID_NAME;
    if (uint32_t e = qx::filesecurity::CheckOpen(HostParent(t.host))) return e;
    if (uint32_t e = MakeOwn(&t, Keep::kName)) return e;
    oflags |= O_CREAT | O_EXCL;
  }
  file->host = t.host;
  file->drive = t.drive;
  file->inDrive = t.inDrive;
  oflags |= (access & kWrite) || truncate ? ((access & kRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  file->fd = ::open(t.host.c_str(), oflags, mode);
  if (file->fd < 0 && errno == EACCES && !(access & kWrite) && !truncate && exists)
    file->fd = ::open(t.host.c_str(), O_PATH | O_CLOEXEC);
  if (file->fd < 0) return errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno);
  if (truncate) FreeBlocks(t);
  if (!exists) {
    struct stat st;
    ::fstat(file->fd, &st);
    FolderChanged(HostParent(t.host));
    if (uint32_t e = share::Open(st.st_dev, st.st_ino, access, sharing, &file->shareHold)) return e;
    if (flags & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_OFFLINE))
      SetStoredAttributes(t.host, flags | FILE_ATTRIBUTE_ARCHIVE);
  }
  for (const auto& rule : qx::faults::FileRules()) {
    if (!PathPatternMatch(FromHost(rule.path), t.full)) continue;
    if (rule.writeFailsAfter && !file->failAfter_) {
      file->failAfter_ = *rule.writeFailsAfter;
      file->failError_ = rule.error.value_or(ERROR_DISK_FULL);
    }
    if (rule.readErrorAt && !file->readErrorAt_) {
      file->readErrorAt_ = *rule.readErrorAt;
      file->readError_ = rule.error.value_or(ERROR_CRC);
    }
  }
  *out = file;
  return 0;
}

}  // namespace qx::files

using qx::files::FileObject;
using qx::files::Target;

namespace {

// The last component of a Windows full path.
std::wstring Leaf(const std::wstring& full) { return full.substr(full.find_last_of(L'\\') + 1); }

// Resolves a path for a call; false with the last error set.
bool ResolveFor(LPCWSTR path, Target* t) {
  if (!path) return Fail(ERROR_INVALID_PARAMETER, false);
  if (uint32_t e = qx::files::Resolve(path, t)) return Fail(e, false);
  return true;
}

// A BitLocker-locked drive refuses whatever would make or change something on it.
bool OnLockedDrive(const Target& t) {
  auto snap = qx::machine::Current();
  auto it = snap->drives.find(static_cast<char>(t.drive));
  return (t.inDrive || t.overlay) && it != snap->drives.end() && it->second.locked;
}

bool Changes(DWORD access, DWORD disposition) {
  return disposition != OPEN_EXISTING || (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA));
}

std::shared_ptr<qx::io::Stream> StreamOf(HANDLE h) { return qx::handles::Get<qx::io::Stream>(h); }

// ReadFile and WriteFile: the same checks, then the stream's own call.
BOOL Transfer(HANDLE h, void* buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped, const char* call,
              uint32_t (*op)(qx::io::Stream&, void*, uint32_t, uint32_t*)) {
  if (done) *done = 0;
  auto stream = StreamOf(h);
  if (!stream) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!buffer && size) return Fail(ERROR_NOACCESS, FALSE);
  if (auto e = qx::faults::Hit(call)) return Fail(*e, FALSE);
  if (overlapped) {
    auto r = qx::pipe::TransferOverlapped(h, buffer, size, done, overlapped, std::string_view(call) == "WriteFile");
    return r ? *r : Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  uint32_t moved = 0;
  uint32_t e = op(*stream, buffer, size, &moved);
  if (done) *done = moved;
  return e ? Fail(e, FALSE) : TRUE;
}

// CopyFileExW's progress routine and cancel flag, asked before the data and after each chunk.
struct Progress {
  LPPROGRESS_ROUTINE routine = nullptr;
  LPVOID data = nullptr;
  LPBOOL cancel = nullptr;
  uint64_t total = 0, done = 0;
  bool quiet = false;
  // 0 to go on, else ERROR_REQUEST_ABORTED.
  uint32_t Tell(DWORD reason) {
    if (cancel && *cancel) return ERROR_REQUEST_ABORTED;
    if (!routine || quiet) return 0;
    LARGE_INTEGER all, moved;
    all.QuadPart = static_cast<LONGLONG>(total);
    moved.QuadPart = static_cast<LONGLONG>(done);
    DWORD answer = routine(all, moved, all, moved, 1, reason, nullptr, nullptr, data);
    quiet = answer == PROGRESS_QUIET;
    return answer == PROGRESS_CANCEL || answer == PROGRESS_STOP ? ERROR_REQUEST_ABORTED : 0;
  }
};

constexpr uint32_t kCopyChunk = 1 << 20;

// One buffer per thread, left unfilled: small files would otherwise pay for a whole zeroed MiB
// each. A progress routine that copies again on this thread finds it free between chunks.
char* CopyBuffer() {
  thread_local std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  return buffer.get();
}

// Copies what is left of `in` to `out`, telling the progress (when given) along the way.
// *written: the bytes written, when asked.
uint32_t Pump(qx::io::Stream& in, qx::io::Stream& out, Progress* progress, uint64_t* written = nullptr) {
  if (progress)
    if (uint32_t e = progress->Tell(CALLBACK_STREAM_SWITCH)) return e;
  char* buffer = CopyBuffer();
  for (;;) {
    uint32_t got = 0, put = 0;
    if (uint32_t e = in.Read(buffer, kCopyChunk, &got)) return e;
    if (got == 0) return 0;
    if (uint32_t e = out.Write(buffer, got, &put)) return e;
    if (written) *written += put;
    if (progress) {
      progress->done += got;
      if (uint32_t e = progress->Tell(CALLBACK_CHUNK_FINISHED)) return e;
    }
    // A regular file reads short only at its end: no further read to learn it.
    if (got < kCopyChunk) return 0;
  }
}

// Copies one regular file between resolved paths through the layer's open files.
uint32_t CopyResolved(const Target& src, const Target& dst, bool failIfExists, Progress* progress) {
  if (!src.exists || (src.isLink && !src.target.st_mode)) return ERROR_FILE_NOT_FOUND;
  if (S_ISDIR(src.target.st_mode)) return ERROR_ACCESS_DENIED;
  if (dst.exists) {
    if (S_ISDIR(dst.target.st_mode)) return ERROR_ACCESS_DENIED;
    if (failIfExists) return ERROR_FILE_EXISTS;
    if (qx::files::IsReadOnly(dst.target)) return ERROR_ACCESS_DENIED;
    if (dst.target.st_dev == src.target.st_dev && dst.target.st_ino == src.target.st_ino)
      return ERROR_SHARING_VIOLATION;
  }
  std::shared_ptr<FileObject> in, out;
  DWORD ignored;
  if (uint32_t e = qx::files::Open(src, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   OPEN_EXISTING, 0, &in, &ignored))
    return e;
  if (uint32_t e = qx::files::Open(dst, GENERIC_WRITE, 0, CREATE_ALWAYS, 0, &out, &ignored)) return e;
  if (progress) progress->total = static_cast<uint64_t>(src.target.st_size);
  uint32_t error = Pump(*in, *out, progress);
  if (error) {
    std::string made = out->host;  // the machine's own file where dst was the build's
    out.reset();
    ::unlink(made.c_str());
    qx::files::FolderChanged(qx::files::HostParent(made));
    return error;
  }
  ::fchmod(out->fd, src.target.st_mode & 07777);
  char attrs[32];
  ssize_t n = ::getxattr(src.host.c_str(), "user.qx.attrib", attrs, sizeof attrs);
  if (n > 0) ::fsetxattr(out->fd, "user.qx.attrib", attrs, static_cast<size_t>(n), 0);
  struct timespec times[2] = {src.target.st_atim, src.target.st_mtim};
  ::futimens(out->fd, times);
  return 0;
}

// An open file of either kind of target, for copies that cross them.
// On a volume, `room` bytes are checked to fit before the file is made. With `size`, the file's
// size: on a volume as the open found it, on the host as the path resolved (a copy reads to the
// end, whatever the size then).
uint32_t OpenEither(const Target& t, DWORD access, DWORD disposition, std::shared_ptr<qx::io::Stream>* out,
                    uint64_t room = 0, uint64_t* size = nullptr) {
  DWORD ignored;
  if (!t.volume.empty())
    return qx::volfiles::Open(t, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition, 0, out,
                              &ignored, room, size);
  std::shared_ptr<FileObject> file;
  uint32_t e = qx::files::Open(t, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition, 0, &file,
                               &ignored);
  *out = file;
  if (size) *size = static_cast<uint64_t>(t.target.st_size);
  return e;
}

// The target of a copy across. On a volume, made (or emptied) with `contents` in one call. A host
// file that exists is written over and cut to the copy's size at the end (*cut), not truncated
// first: blocks freed at once, each a discard on the host, would only be taken again. Its writes
// take no host blocks ahead, since a failed copy removes it.
uint32_t OpenTarget(const Target& t, bool failIfExists, uint64_t room, std::string_view contents,
                    std::shared_ptr<qx::io::Stream>* out, bool* cut) {
  *cut = false;
  DWORD ignored;
  if (!t.volume.empty())
    return qx::volfiles::Open(t, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, out, &ignored, room, nullptr, contents);
  std::shared_ptr<FileObject> file;
  DWORD found = 0;
  if (uint32_t e = qx::files::Open(t, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   failIfExists ? CREATE_NEW : OPEN_ALWAYS, 0, &file, &found))
    return e;
  file->blocksAhead = false;
  *cut = found == ERROR_ALREADY_EXISTS;
  *out = file;
  return 0;
}

// Cuts a target written over to the bytes the copy wrote; its size is asked first, since mostly
// it is already that.
uint32_t Cut(qx::io::Stream& out, uint64_t written) {
  uint64_t size = 0;
  if (uint32_t e = out.Size(&size)) return e;
  return size == written ? 0 : out.SetEnd();
}

// Takes away the source a move copied, or (with `made`, its open file) the file a failed copy made.
void DeleteEither(const Target& t, const std::shared_ptr<qx::io::Stream>& made = nullptr) {
  if (!t.volume.empty()) {
    qx::volfiles::Delete(t);
    return;
  }
  auto* file = dynamic_cast<FileObject*>(made.get());
  if (!file) {
    qx::files::RemoveEntry(t);
    return;
  }
  ::unlink(file->host.c_str());
  qx::files::FolderChanged(qx::files::HostParent(file->host));
}

// A copy to or from an image-backed volume: room checked first, so a copy that cannot fit leaves
// no file; a copy that fails on the way takes its partial file away.
uint32_t CopyAcross(const Target& src, const Target& dst, bool failIfExists, Progress* progress) {
  std::shared_ptr<qx::io::Stream> in, out;
  if (src.volume.empty() && src.exists && S_ISDIR(src.target.st_mode)) return ERROR_ACCESS_DENIED;
  if (src.volume.empty() && !src.exists) return ERROR_FILE_NOT_FOUND;
  // A copy of one chunk between a host file and a volume, with no routine to tell, holds the
  // volume for its few calls; a longer one gives it back between them.
  std::optional<qx::volfiles::Hold> hold;
  if (src.volume.empty() != dst.volume.empty() && !(progress && progress->routine))
    hold.emplace(src.volume.empty() ? dst.volume : src.volume);
  uint64_t size = 0, written = 0;
  bool cut = false, whole = false;
  if (uint32_t e = OpenEither(src, GENERIC_READ, OPEN_EXISTING, &in, 0, &size)) return e;
  if (size > kCopyChunk) hold.reset();
  // Into a volume, a file of less than a chunk is read first and made with its bytes.
  std::string_view first;
  if (hold && !dst.volume.empty() && !progress && size < kCopyChunk) {
    uint32_t got = 0;
    if (uint32_t e = in->Read(CopyBuffer(), kCopyChunk, &got)) return e;
    first = {CopyBuffer(), got};
    whole = got < kCopyChunk;
  }
  if (uint32_t e = OpenTarget(dst, failIfExists, size, first, &out, &cut)) return e;
  if (progress) progress->total = size;
  uint32_t error = whole ? 0 : Pump(*in, *out, progress, &written);
  if (!error && cut) error = Cut(*out, written);
  if (!error) return 0;
  DeleteEither(dst, out);
  return error;
}

}  // namespace

// Attributes the layer stores, flags it acts on, and cache hints that change no result.
constexpr DWORD kCreateFileHandled = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED | FILE_FLAG_SEQUENTIAL_SCAN |
                                     FILE_FLAG_RANDOM_ACCESS;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile) {
  if (DWORD rest = dwFlagsAndAttributes & ~kCreateFileHandled)
    qx::Fixme("CreateFileW", "flags and attributes 0x%08x ignored", rest);
  if (lpSecurityAttributes) qx::Fixme("CreateFileW", "security attributes ignored");
  if (hTemplateFile) qx::Fixme("CreateFileW", "template file ignored");
  if (auto e = qx::faults::Hit("CreateFileW")) return Fail(*e, INVALID_HANDLE_VALUE);
  if (qx::pipe::IsPipeName(lpFileName))
    return qx::pipe::Open(lpFileName, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
  if (lpFileName) {
    HANDLE device = nullptr;
    // Hubs first: their interface paths look like a disk's.
    if (auto e = qx::usbhub::Open(lpFileName, &device))
      return *e ? Fail(*e, INVALID_HANDLE_VALUE) : (SetLastError(0), device);
    if (auto e = qx::devices::Open(lpFileName, dwDesiredAccess, dwShareMode, &device))
      return *e ? Fail(*e, INVALID_HANDLE_VALUE) : (SetLastError(0), device);
  }
  Target t;
  if (!ResolveFor(lpFileName, &t)) return INVALID_HANDLE_VALUE;
  if (OnLockedDrive(t) && Changes(dwDesiredAccess, dwCreationDisposition))
    return Fail(static_cast<DWORD>(FVE_E_LOCKED_VOLUME), INVALID_HANDLE_VALUE);
  if (!t.volume.empty()) {
    std::shared_ptr<qx::io::Stream> file;
    DWORD lastError = 0;
    if (uint32_t e = qx::volfiles::Open(t, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes,
                                        &file, &lastError))
      return Fail(e, INVALID_HANDLE_VALUE);
    SetLastError(lastError);
    return qx::handles::Insert(file);
  }
  std::shared_ptr<FileObject> file;
  DWORD lastError = 0;
  if (uint32_t e = qx::files::Open(t, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes, &file,
                                   &lastError))
    return Fail(e, INVALID_HANDLE_VALUE);
  SetLastError(lastError);
  return qx::handles::Insert(file);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  return Transfer(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped, "ReadFile",
                  [](qx::io::Stream& s, void* b, uint32_t n, uint32_t* d) { return s.Read(b, n, d); });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  return Transfer(hFile, const_cast<void*>(lpBuffer), nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped,
                  "WriteFile", [](qx::io::Stream& s, void* b, uint32_t n, uint32_t* d) { return s.Write(b, n, d); });
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  auto stream = StreamOf(hFile);
  if (!stream) return Fail(ERROR_INVALID_HANDLE, FALSE);
  int64_t position = 0;
  if (uint32_t e = stream->Seek(liDistanceToMove.QuadPart, dwMoveMethod, &position)) return Fail(e, FALSE);
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto stream = StreamOf(hFile);
  if (!stream) return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
  uint64_t size = 0;
  if (uint32_t e = stream->Size(&size)) return Fail(e, INVALID_FILE_SIZE);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(0);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto stream = StreamOf(hFile);
  if (!stream) return Fail(ERROR_INVALID_HANDLE, FALSE);
  uint64_t size = 0;
  if (uint32_t e = stream->Size(&size)) return Fail(e, FALSE);
  lpFileSize->QuadPart = static_cast<LONGLONG>(size);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto stream = StreamOf(hFile);
  if (!stream) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (uint32_t e = stream->Flush()) return Fail(e, FALSE);
  return TRUE;
}

namespace {

uint64_t Ticks(const FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

void PutTicks(uint64_t v, FILETIME* t) {
  if (!t) return;
  t->dwLowDateTime = static_cast<DWORD>(v);
  t->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

// A time SetFileTime changes: not null, not zero, and not the all-ones "stop updating" mark.
const uint64_t* Wanted(const FILETIME* t, uint64_t* v) {
  if (!t) return nullptr;
  *v = Ticks(*t);
  return *v == 0 || *v == ~0ull ? nullptr : v;
}

}  // namespace

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime) {
  auto stream = StreamOf(hFile);
  if (!stream) return Fail(ERROR_INVALID_HANDLE, FALSE);
  uint64_t c = 0, a = 0, w = 0;
  if (uint32_t e = stream->Times(&c, &a, &w)) return Fail(e, FALSE);
  PutTicks(c, lpCreationTime);
  PutTicks(a, lpLastAccessTime);
  PutTicks(w, lpLastWriteTime);
  return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  auto stream = StreamOf(hFile);
  if (!stream) return Fail(ERROR_INVALID_HANDLE, FALSE);
  uint64_t c = 0, a = 0, w = 0;
  const uint64_t *pc = Wanted(lpCreationTime, &c), *pa = Wanted(lpLastAccessTime, &a),
                 *pw = Wanted(lpLastWriteTime, &w);
  if (!pc && !pa && !pw) return TRUE;
  if (uint32_t e = stream->SetTimes(pc, pa, pw)) return Fail(e, FALSE);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
  auto stream = StreamOf(hFile);
  if (!stream) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (uint32_t e = stream->SetEnd()) return Fail(e, FALSE);
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  Target t;
  if (!ResolveFor(lpFileName, &t)) return INVALID_FILE_ATTRIBUTES;
  if (!t.volume.empty()) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (uint32_t e = qx::volfiles::Attributes(t, &data)) return Fail(e, INVALID_FILE_ATTRIBUTES);
    return data.dwFileAttributes;
  }
  if (!t.exists) return Fail(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
  if (t.trailingSeparator && !S_ISDIR(t.target.st_mode)) return Fail(ERROR_INVALID_NAME, INVALID_FILE_ATTRIBUTES);
  return qx::files::Attributes(t);
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  Target t;
  if (!ResolveFor(lpFileName, &t)) return FALSE;
  if (!t.volume.empty()) {
    uint32_t e = qx::volfiles::SetAttributes(t, dwFileAttributes);
    return e ? Fail(e, FALSE) : TRUE;
  }
  if (!t.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (t.isLink || t.isRoot) return TRUE;
  if (uint32_t e = qx::files::OwnCopy(&t, true)) return Fail(e, FALSE);
  if (S_ISREG(t.st.st_mode)) {
    mode_t mode = t.st.st_mode & 07777;
    mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
    if (::chmod(t.host.c_str(), mode) != 0) return Fail(qx::files::ErrorFromErrno(errno), FALSE);
  }
  constexpr DWORD kStored =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_OFFLINE;
  std::string text = std::to_string(dwFileAttributes & kStored);
  if (::setxattr(t.host.c_str(), "user.qx.attrib", text.data(), text.size(), 0) != 0) {
    // Without extended attributes only the bits that need none can be honoured.
    if (dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_OFFLINE))
      return Fail(ERROR_NOT_SUPPORTED, FALSE);
  }
  return TRUE;
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Target t;
  if (!ResolveFor(lpFileName, &t)) return FALSE;
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  if (!t.volume.empty()) {
    uint32_t e = qx::volfiles::Attributes(t, data);
    return e ? Fail(e, FALSE) : TRUE;
  }
  if (!t.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  data->dwFileAttributes = qx::files::Attributes(t);
  qx::files::FillTimes(t.host, false, &data->ftCreationTime, &data->ftLastAccessTime, &data->ftLastWriteTime);
  qx::files::SplitSize(qx::files::SizeOf(t), &data->nFileSizeHigh, &data->nFileSizeLow);
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (auto e = qx::faults::Hit("FindFirstFileW")) return Fail(*e, INVALID_HANDLE_VALUE);
  std::wstring in(lpFileName);
  size_t cut = in.find_last_of(L"\\/");
  std::wstring folder, pattern;
  if (cut != std::wstring::npos) {
    folder = in.substr(0, cut + 1);
    pattern = in.substr(cut + 1);
  } else if (in.size() >= 2 && in[1] == L':') {
    folder = in.substr(0, 2);
    pattern = in.substr(2);
  } else {
    folder = L".";
    pattern = in;
  }
  if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  Target dir;
  if (!ResolveFor(folder.c_str(), &dir)) return INVALID_HANDLE_VALUE;
  if (!dir.volume.empty()) {
    auto find = std::make_shared<qx::files::FindObject>();
    if (uint32_t e = qx::volfiles::Find(dir, pattern, &find->entries)) return Fail(e, INVALID_HANDLE_VALUE);
    *lpFindFileData = find->entries[0];
    find->next = 1;
    SetLastError(0);
    return qx::handles::Insert(find);
  }
  if (!dir.exists || !S_ISDIR(dir.target.st_mode)) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  if (dir.isLink) {  // list what the link points to
    char real[PATH_MAX];
    if (!::realpath(dir.host.c_str(), real)) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    dir.host = real;
  }
  struct Item {
    std::wstring folded, name;
    Target entry;
  };
  std::vector<Item> items;
  std::vector<qx::files::Listed> listed;
  if (uint32_t e = qx::files::ListFolder(dir, pattern, &listed)) return Fail(e, INVALID_HANDLE_VALUE);
  for (auto& l : listed) {
    std::wstring name = qx::files::FromHost(l.name);
    items.push_back({qx::files::Fold(name), name, std::move(l.entry)});
  }
  // Mounts show as folders in the folder that holds them.
  std::wstring parentFolded = qx::files::Fold(dir.full);
  if (parentFolded.back() != L'\\') parentFolded += L'\\';
  for (const auto& name : qx::files::MountNamesIn(parentFolded)) {
    std::wstring folded = qx::files::Fold(name);
    bool present = std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.folded == folded; });
    if (present || !qx::files::WildcardMatch(pattern, name)) continue;
    Target mount;
    if (qx::files::Resolve(dir.full + (dir.full.back() == L'\\' ? L"" : L"\\") + name, &mount) == 0 && mount.exists)
      items.push_back({folded, name, mount});
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.folded != b.folded ? a.folded < b.folded : a.name < b.name; });
  auto find = std::make_shared<qx::files::FindObject>();
  // Find data are large (over 1 KB): growing the list entry by entry copied each one many times.
  find->entries.reserve(items.size() + 2);
  bool driveRoot = dir.isRoot && dir.inDrive;
  if (!driveRoot)
    for (const wchar_t* dots : {L".", L".."})
      if (qx::files::WildcardMatch(pattern, dots)) {
        Target self = dir;
        self.isRoot = false;
        find->entries.emplace_back();
        qx::files::FillFindData(self, dots, &find->entries.back());
      }
  for (const auto& item : items) {
    find->entries.emplace_back();
    qx::files::FillFindData(item.entry, item.name, &find->entries.back());
  }
  if (find->entries.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  *lpFindFileData = find->entries[0];
  find->next = 1;
  SetLastError(0);
  return qx::handles::Insert(find);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = qx::handles::Get<qx::files::FindObject>(hFindFile);
  if (!find) return Fail(ERROR_INVALID_HANDLE, FALSE);
  std::lock_guard<std::mutex> lock(find->mutex);
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!qx::handles::Get<qx::files::FindObject>(hFindFile) || !qx::handles::Remove(hFindFile))
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  if (auto e = qx::faults::Hit("DeleteFileW")) return Fail(*e, FALSE);
  Target t;
  if (!ResolveFor(lpFileName, &t)) return FALSE;
  if (!t.volume.empty()) {
    uint32_t e = qx::volfiles::Delete(t);
    return e ? Fail(e, FALSE) : TRUE;
  }
  if (!t.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (t.isRoot || (!t.isLink && S_ISDIR(t.st.st_mode)) || (t.isLink && S_ISDIR(t.target.st_mode)))
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!t.isLink) {
    if (qx::files::IsReadOnly(t.st)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (!qx::files::DeleteAllowed(t.st)) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  }
  if (uint32_t e = qx::files::RemoveEntry(t)) return Fail(e, FALSE);
  qx::files::FreeBlocks(t);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  if (lpSecurityAttributes) qx::Fixme("CreateDirectoryW", "security attributes ignored");
  if (auto e = qx::faults::Hit("CreateDirectoryW")) return Fail(*e, FALSE);
  Target t;
  if (!ResolveFor(lpPathName, &t)) return FALSE;
  if (!t.volume.empty()) {
    uint32_t e = qx::volfiles::MakeFolder(t);
    return e ? Fail(e, FALSE) : TRUE;
  }
  if (t.exists) return Fail(ERROR_ALREADY_EXISTS, FALSE);
  if (OnLockedDrive(t)) return Fail(static_cast<DWORD>(FVE_E_LOCKED_VOLUME), FALSE);
  if (uint32_t e = qx::files::MakeFolder(&t)) return Fail(e, FALSE);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  if (auto e = qx::faults::Hit("RemoveDirectoryW")) return Fail(*e, FALSE);
  Target t;
  if (!ResolveFor(lpPathName, &t)) return FALSE;
  if (!t.volume.empty()) {
    uint32_t e = qx::volfiles::RemoveFolder(t);
    return e ? Fail(e, FALSE) : TRUE;
  }
  if (!t.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (t.isRoot) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (t.isLink) {  // the link goes, never what it points to
    if (t.target.st_mode && !S_ISDIR(t.target.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
  } else {
    if (!S_ISDIR(t.st.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
    // Below the program folder the build's entries count too.
    std::vector<qx::files::Listed> entries;
    if (t.overlay && (qx::files::ListFolder(t, L"*", &entries) != 0 || !entries.empty()))
      return Fail(ERROR_DIR_NOT_EMPTY, FALSE);
  }
  if (uint32_t e = qx::files::RemoveEntry(t)) return Fail(e, FALSE);
  return TRUE;
}

namespace {

BOOL Copy(const char* call, LPCWSTR from, LPCWSTR to, bool failIfExists, Progress* progress) {
  if (auto e = qx::faults::Hit(call)) return Fail(*e, FALSE);
  Target src, dst;
  if (!ResolveFor(from, &src) || !ResolveFor(to, &dst)) return FALSE;
  bool across = !src.volume.empty() || !dst.volume.empty();
  if (uint32_t e =
          across ? CopyAcross(src, dst, failIfExists, progress) : CopyResolved(src, dst, failIfExists, progress))
    return Fail(e, FALSE);
  SetLastError(0);
  return TRUE;
}

}  // namespace

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  return Copy("CopyFileW", lpExistingFileName, lpNewFileName, bFailIfExists, nullptr);
}

BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData,
                 LPBOOL pbCancel, DWORD dwCopyFlags) {
  if (DWORD rest = dwCopyFlags & ~static_cast<DWORD>(COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_NO_BUFFERING))
    qx::Fixme("CopyFileExW", "copy flags 0x%08x ignored", rest);
  Progress progress{lpProgressRoutine, lpData, pbCancel};
  return Copy("CopyFileExW", lpExistingFileName, lpNewFileName, dwCopyFlags & COPY_FILE_FAIL_IF_EXISTS, &progress);
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (auto e = qx::faults::Hit("MoveFileExW")) return Fail(*e, FALSE);
  if (!lpNewFileName ||
      (dwFlags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Target src, dst;
  if (!ResolveFor(lpExistingFileName, &src) || !ResolveFor(lpNewFileName, &dst)) return FALSE;
  if (!src.volume.empty() || !dst.volume.empty()) {
    uint32_t e = qx::volfiles::Move(src, dst, dwFlags);
    // A folder leaves its volume only by the shell's copy and delete, as between host drives.
    const DWORD a = GetFileAttributesW(lpExistingFileName);
    const bool folder = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    if (e == ERROR_NOT_SAME_DEVICE && (dwFlags & MOVEFILE_COPY_ALLOWED) && !folder)
      if (!(e = CopyAcross(src, dst, !(dwFlags & MOVEFILE_REPLACE_EXISTING), nullptr))) DeleteEither(src);
    return e ? Fail(e, FALSE) : TRUE;
  }
  if (!src.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (src.isRoot) return Fail(ERROR_ACCESS_DENIED, FALSE);
  bool srcDir = !src.isLink && S_ISDIR(src.st.st_mode);
  if (!src.isLink && !qx::files::DeleteAllowed(src.st)) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  bool sameEntry = dst.exists && dst.st.st_dev == src.st.st_dev && dst.st.st_ino == src.st.st_ino;
  std::string dstHost = dst.host;
  if (sameEntry) {  // a new spelling of the same name
    dstHost = qx::files::HostParent(dst.host) + "/" + qx::files::ToHost(Leaf(dst.full));
  } else if (dst.exists) {
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS, FALSE);
    if (srcDir || dst.isRoot || (!dst.isLink && S_ISDIR(dst.st.st_mode))) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (!dst.isLink && (qx::files::IsReadOnly(dst.st))) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (!dst.isLink && !qx::files::DeleteAllowed(dst.st)) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  }
  bool otherDrive = src.drive != dst.drive;
  if (otherDrive && (!(dwFlags & MOVEFILE_COPY_ALLOWED) || srcDir)) return Fail(ERROR_NOT_SAME_DEVICE, FALSE);
  // Within a drive a rename; across drives (or host file systems) a copy that passes the quota.
  const Target replaced = dst;
  const bool programFolder = src.overlay || dst.overlay;
  if (!otherDrive && programFolder && (dst.inDrive || dst.overlay)) {
    // Below the program folder only the machine's own entries move, inside the drive's folder.
    uint32_t e = qx::files::MoveOwn(&src, &dst, sameEntry ? qx::files::ToHost(Leaf(dst.full)) : "");
    if (!e && replaced.exists && !sameEntry) qx::files::FreeBlocks(replaced);
    if (e != ERROR_NOT_SAME_DEVICE) return e ? Fail(e, FALSE) : TRUE;
  } else if (!otherDrive && !programFolder && src.inDrive == dst.inDrive) {
    if (::rename(src.host.c_str(), dstHost.c_str()) == 0) {
      if (dst.exists && !sameEntry) qx::files::FreeBlocks(dst);
      qx::files::FolderChanged(qx::files::HostParent(src.host));
      qx::files::FolderChanged(qx::files::HostParent(dstHost));
      return TRUE;
    }
    if (errno != EXDEV) return Fail(qx::files::ErrorFromErrno(errno), FALSE);
  }
  if (srcDir || src.isLink) return Fail(ERROR_NOT_SAME_DEVICE, FALSE);
  if (uint32_t e = CopyResolved(src, dst, false, nullptr)) return Fail(e, FALSE);
  if (qx::files::RemoveEntry(src) == 0) qx::files::FreeBlocks(src);
  return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER, 0u);
  std::wstring full;
  if (uint32_t e = qx::files::FullPath(lpFileName, &full)) return Fail(e, 0u);
  DWORD n = CopyOut(full, lpBuffer, nBufferLength);
  if (n == full.size() && lpFilePart) {
    size_t slash = full.find_last_of(L'\\');
    *lpFilePart = slash == std::wstring::npos || slash + 1 == full.size() ? nullptr : lpBuffer + slash + 1;
  }
  return n;
}

DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  Target t;
  if (!ResolveFor(lpszShortPath, &t)) return 0;
  if (!t.exists) return Fail(ERROR_FILE_NOT_FOUND, 0u);
  return CopyOut(std::wstring(lpszShortPath), lpszLongPath, cchBuffer);
}

UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpPrefixString || !lpTempFileName) return Fail(ERROR_INVALID_PARAMETER, 0u);
  Target dir;
  uint32_t e = qx::files::Resolve(lpPathName, &dir);
  if (e == ERROR_PATH_NOT_FOUND || (!e && (!dir.exists || !S_ISDIR(dir.target.st_mode))))
    return Fail(ERROR_DIRECTORY, 0u);
  if (e) return Fail(e, 0u);
  std::wstring base = lpPathName;
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  base += std::wstring(lpPrefixString).substr(0, 3);
  auto name = [&base](UINT n) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring s = base;
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(n >> shift) & 0xF];
    return s + L".TMP";
  };
  if (uUnique) {
    std::wstring s = name(uUnique & 0xFFFF);
    if (s.size() >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW, 0u);
    CopyOut(s, lpTempFileName, MAX_PATH);
    return uUnique;
  }
  uint16_t start = 0;
  if (::getrandom(&start, sizeof start, 0) != sizeof start) start = static_cast<uint16_t>(::getpid());
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT n = (start + i) & 0xFFFF;
    if (n == 0) continue;
    std::wstring s = name(n);
    if (s.size() >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW, 0u);
    HANDLE h = CreateFileW(s.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      CopyOut(s, lpTempFileName, MAX_PATH);
      SetLastError(0);
      return n;
    }
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ACCESS_DENIED) return 0;
  }
  return Fail(ERROR_FILE_EXISTS, 0u);
}

DWORD GetFileType(HANDLE hFile) {
  auto object = qx::handles::Lookup(hFile);
  if (std::dynamic_pointer_cast<qx::devices::DiskDevice>(object) ||
      std::dynamic_pointer_cast<qx::files::FileObject>(object) ||
      std::dynamic_pointer_cast<qx::holders::ForeignObject>(object))
    return FILE_TYPE_DISK;
  if (std::dynamic_pointer_cast<qx::io::Stream>(object)) return FILE_TYPE_PIPE;
  return Fail(ERROR_INVALID_HANDLE, static_cast<DWORD>(FILE_TYPE_UNKNOWN));
}
