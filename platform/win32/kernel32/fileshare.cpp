// Share modes held machine-wide. Each open host file (device and inode) has a record file under the
// machine's locks/, and every handle holds byte-range locks on it through an open file description
// of its own: handles of one process conflict with each other exactly as with another process's.
// The kernel drops a process's locks when it ends, so a killed holder leaves nothing that counts
// and a pid number used again later cannot be taken for it.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <utility>

#include "fileobject.h"
#include "qx/hostlock.h"

namespace qx::files::share {
namespace {

// Byte k is locked by every handle with access kind k (read, write, delete); byte kDenies + k by
// every handle that does not share it.
constexpr off_t kDenies = 3;
constexpr uint32_t kKinds[] = {kRead, kWrite, kDelete};
constexpr DWORD kSharing[] = {FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE};

std::string RecordPath(dev_t dev, ino_t ino) {
  char name[64];
  std::snprintf(name, sizeof name, "open-%llx-%llx", static_cast<unsigned long long>(dev),
                static_cast<unsigned long long>(ino));
  return qx::MachineLockPath(name);
}

std::string KeyedPath(const std::string& key) { return qx::MachineLockPath("open-" + key); }

// Held while a record is checked and taken, or found unused and removed, so neither can interleave.
std::string GuardPath(const std::string& record) { return HostParent(record) + "/share.lock"; }

struct flock Range(short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return range;
}

// Another open file description (any process) holds a lock on the byte.
bool Held(int record, off_t byte) {
  struct flock probe = Range(F_WRLCK, byte, 1);
  return ::fcntl(record, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool Denied(int record, uint32_t access, DWORD sharing) {
  for (int k = 0; k < 3; ++k) {
    if ((access & kKinds[k]) && Held(record, kDenies + k)) return true;
    if (!(sharing & kSharing[k]) && Held(record, k)) return true;
  }
  return false;
}

uint32_t Take(int record, off_t byte) {
  struct flock lock = Range(F_RDLCK, byte, 1);
  return ::fcntl(record, F_OFD_SETLK, &lock) == 0 ? 0 : ErrorFromErrno(errno);
}

uint32_t TakeAll(int record, uint32_t access, DWORD sharing) {
  for (int k = 0; k < 3; ++k) {
    if (access & kKinds[k])
      if (uint32_t e = Take(record, k)) return e;
    if (!(sharing & kSharing[k]))
      if (uint32_t e = Take(record, kDenies + k)) return e;
  }
  return 0;
}

uint32_t OpenRecord(std::string path, uint32_t access, DWORD sharing, Hold* hold) {
  if (!access) return 0;  // attribute-only opens never conflict
  qx::HostLock guard(GuardPath(path));
  if (!guard.ok()) return ErrorFromErrno(errno);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ErrorFromErrno(errno);
  uint32_t e = Denied(fd, access, sharing) ? ERROR_SHARING_VIOLATION : TakeAll(fd, access, sharing);
  if (e) {
    ::close(fd);  // a conflict means the record has holders: it stays
    return e;
  }
  *hold = {fd, std::move(path)};
  return 0;
}

bool DeleteAllowedAt(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;  // no record: no handle is open
  bool denied = Held(fd, kDenies + 2);
  ::close(fd);
  return !denied;
}

}  // namespace

uint32_t Open(dev_t dev, ino_t ino, uint32_t access, DWORD sharing, Hold* hold) {
  return OpenRecord(RecordPath(dev, ino), access, sharing, hold);
}

uint32_t OpenKeyed(const std::string& key, uint32_t access, DWORD sharing, Hold* hold) {
  return OpenRecord(KeyedPath(key), access, sharing, hold);
}

void Close(const Hold& hold) {
  if (hold.fd < 0) return;
  qx::HostLock guard(GuardPath(hold.path));
  struct flock whole = Range(F_WRLCK, 0, 0);
  if (guard.ok() && ::fcntl(hold.fd, F_OFD_SETLK, &whole) == 0) ::unlink(hold.path.c_str());
  ::close(hold.fd);
}

bool DeleteAllowed(dev_t dev, ino_t ino) { return DeleteAllowedAt(RecordPath(dev, ino)); }

bool DeleteAllowedKeyed(const std::string& key) { return DeleteAllowedAt(KeyedPath(key)); }

}  // namespace qx::files::share
