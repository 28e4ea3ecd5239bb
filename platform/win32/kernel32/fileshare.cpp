// Share modes held machine-wide. The handles of one drive's files share one record file under
// the machine's locks/, each file a slot of bytes in it (by a hash of its identity), and every
// handle holds byte-range locks on its file's slot through an open file description of its own:
// handles of one process conflict with each other exactly as with another process's. The kernel
// drops a process's locks when it ends, so a killed holder leaves nothing that counts and a pid
// number used again later cannot be taken for it. The record files stay: a slot without locks
// holds nothing, so no file is made or removed per handle.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <string_view>
#include <utility>

#include "fileobject.h"
#include "qx/hostlock.h"

namespace qx::files::share {
namespace {

// Byte k of a slot is locked by every handle with access kind k (read, write, delete); byte
// kDenies + k by every handle that does not share it.
constexpr off_t kDenies = 3, kSlotBytes = 8;
constexpr uint32_t kKinds[] = {kRead, kWrite, kDelete};
constexpr DWORD kSharing[] = {FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE};

// A file's record and the first byte of its slot. Two files share a slot only when 56 bits of
// their hashes agree: a false refusal that rare is accepted.
struct Record {
  std::string path;
  off_t slot = 0;
};

off_t SlotOf(uint64_t h) { return static_cast<off_t>(h >> 8) * kSlotBytes; }

uint64_t Hash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

Record HostRecord(dev_t dev, ino_t ino) {
  char name[64];
  std::snprintf(name, sizeof name, "open-%llx", static_cast<unsigned long long>(dev));
  char id[32];
  std::snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(ino));
  return {qx::MachineLockPath(name), SlotOf(Hash(id))};
}

// A keyed file ("vol-GUID-..."): the record of its volume, the slot of its whole key.
Record KeyedRecord(const std::string& key) {
  std::string group = key.substr(0, key.rfind('-'));
  return {qx::MachineLockPath("open-" + group), SlotOf(Hash(key))};
}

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

bool Denied(int record, off_t slot, uint32_t access, DWORD sharing) {
  for (int k = 0; k < 3; ++k) {
    if ((access & kKinds[k]) && Held(record, slot + kDenies + k)) return true;
    if (!(sharing & kSharing[k]) && Held(record, slot + k)) return true;
  }
  return false;
}

uint32_t Take(int record, off_t byte) {
  struct flock lock = Range(F_RDLCK, byte, 1);
  return ::fcntl(record, F_OFD_SETLK, &lock) == 0 ? 0 : ErrorFromErrno(errno);
}

uint32_t TakeAll(int record, off_t slot, uint32_t access, DWORD sharing) {
  for (int k = 0; k < 3; ++k) {
    if (access & kKinds[k])
      if (uint32_t e = Take(record, slot + k)) return e;
    if (!(sharing & kSharing[k]))
      if (uint32_t e = Take(record, slot + kDenies + k)) return e;
  }
  return 0;
}

uint32_t OpenRecord(Record record, uint32_t access, DWORD sharing, Hold* hold) {
  if (!access) return 0;  // attribute-only opens never conflict
  // Held while the slot is checked and taken, so two opens never both pass their checks.
  qx::KeptHostLock guard(HostParent(record.path) + "/share.lock");
  if (!guard.ok()) return ErrorFromErrno(errno);
  int fd = ::open(record.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ErrorFromErrno(errno);
  uint32_t e =
      Denied(fd, record.slot, access, sharing) ? ERROR_SHARING_VIOLATION : TakeAll(fd, record.slot, access, sharing);
  if (e) {
    ::close(fd);
    return e;
  }
  *hold = {fd, std::move(record.path)};
  return 0;
}

bool DeleteAllowedAt(const Record& record) {
  int fd = ::open(record.path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;  // no record: no handle is open
  bool denied = Held(fd, record.slot + kDenies + 2);
  ::close(fd);
  return !denied;
}

}  // namespace

uint32_t Open(dev_t dev, ino_t ino, uint32_t access, DWORD sharing, Hold* hold) {
  return OpenRecord(HostRecord(dev, ino), access, sharing, hold);
}

uint32_t OpenKeyed(const std::string& key, uint32_t access, DWORD sharing, Hold* hold) {
  return OpenRecord(KeyedRecord(key), access, sharing, hold);
}

// Closing the handle's own description gives its locks back; the record stays for the others.
void Close(const Hold& hold) {
  if (hold.fd >= 0) ::close(hold.fd);
}

bool DeleteAllowed(dev_t dev, ino_t ino) { return DeleteAllowedAt(HostRecord(dev, ino)); }

bool DeleteAllowedKeyed(const std::string& key) { return DeleteAllowedAt(KeyedRecord(key)); }

}  // namespace qx::files::share
