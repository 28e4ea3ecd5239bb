// NTFS volumes inside disk images through libntfs-3g, mounted on the volume's byte range by the
// library's device-operations hook: no host mount, no FUSE.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// The library's headers are C without linkage blocks of their own.
extern "C" {
// clang-format off
#include <ntfs-3g/types.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/logging.h>
#include <ntfs-3g/unistr.h>
// clang-format on
}
// Their support.h defines min and max as macros, which libstdc++ undoes only when it comes first.
#undef min
#undef max

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "../fatfs/names.h"
#include "qx/utf16.h"
#include "qx/volfs.h"

namespace qx::volfs {
namespace {

namespace code = qx::fatfs::code;

constexpr uint32_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kFolder = 0x10, kArchive = 0x20;
constexpr uint32_t kKeptAttributes = kReadOnly | kHidden | kSystem | kArchive;

uint32_t FromErrno(int e) {
  switch (e) {
    case 0:
    case ENOENT:
      return code::kFileNotFound;
    case ENOTDIR:
      return code::kPathNotFound;
    case EEXIST:
      return code::kFileExists;
    case ENOSPC:
      return code::kDiskFull;
    case ENOTEMPTY:
      return code::kDirNotEmpty;
    case EACCES:
    case EPERM:
    case EROFS:
      return code::kAccessDenied;
    case ENAMETOOLONG:
      return code::kFilenameTooLong;
    case EFBIG:
      return code::kFileTooLarge;
    default:
      return code::kFileCorrupt;  // EIO and the library's other refusals: structures that do not add up
  }
}

// The device the library reads and writes: the volume's bytes, refusing writes once frozen (a
// volume dropped as stale must not write back what it kept).
struct Bridge {
  Device* device = nullptr;
  s64 position = 0;
  bool frozen = false;
  // While the volume mounts, its writes (the log's reset among them) are held here in their order
  // and reach the device only once the volume is taken: a refused volume is never written.
  bool holding = false;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> held;
};

Bridge* Of(ntfs_device* dev) { return static_cast<Bridge*>(dev->d_private); }

int DevOpen(ntfs_device* dev, int flags) {
  if (NDevOpen(dev)) return errno = EBUSY, -1;
  NDevSetOpen(dev);
  if ((flags & O_ACCMODE) == O_RDONLY) NDevSetReadOnly(dev);
  return 0;
}

int DevClose(ntfs_device* dev) {
  NDevClearOpen(dev);
  return 0;
}

s64 DevPread(ntfs_device* dev, void* buffer, s64 count, s64 offset) {
  uint64_t size = Of(dev)->device->Size();
  if (offset < 0 || count < 0) return errno = EINVAL, -1;
  if (static_cast<uint64_t>(offset) >= size) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), size - offset));
  if (Of(dev)->device->Read(static_cast<uint64_t>(offset), buffer, n)) return errno = EIO, -1;
  const uint64_t from = static_cast<uint64_t>(offset), to = from + n;
  for (const auto& [at, bytes] : Of(dev)->held) {
    const uint64_t start = std::max(from, at), end = std::min(to, at + bytes.size());
    if (start < end)
      std::memcpy(static_cast<uint8_t*>(buffer) + (start - from), bytes.data() + (start - at), end - start);
  }
  return static_cast<s64>(n);
}

s64 DevPwrite(ntfs_device* dev, const void* buffer, s64 count, s64 offset) {
  if (Of(dev)->frozen) return errno = EROFS, -1;
  uint64_t size = Of(dev)->device->Size();
  if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) + count > size) return errno = ENOSPC, -1;
  if (Of(dev)->holding) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Of(dev)->held.emplace_back(static_cast<uint64_t>(offset), std::vector<uint8_t>(bytes, bytes + count));
  } else if (Of(dev)->device->Write(static_cast<uint64_t>(offset), buffer, static_cast<size_t>(count)))
    return errno = EIO, -1;
  NDevSetDirty(dev);
  return count;
}

s64 DevSeek(ntfs_device* dev, s64 offset, int whence) {
  s64 base = whence == SEEK_SET   ? 0
             : whence == SEEK_CUR ? Of(dev)->position
                                  : static_cast<s64>(Of(dev)->device->Size());
  if (base + offset < 0) return errno = EINVAL, -1;
  return Of(dev)->position = base + offset;
}

s64 DevRead(ntfs_device* dev, void* buffer, s64 count) {
  s64 n = DevPread(dev, buffer, count, Of(dev)->position);
  if (n > 0) Of(dev)->position += n;
  return n;
}

s64 DevWrite(ntfs_device* dev, const void* buffer, s64 count) {
  s64 n = DevPwrite(dev, buffer, count, Of(dev)->position);
  if (n > 0) Of(dev)->position += n;
  return n;
}

int DevSync(ntfs_device*) { return 0; }

int DevStat(ntfs_device* dev, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  st->st_mode = S_IFREG | 0600;
  st->st_size = static_cast<off_t>(Of(dev)->device->Size());
  return 0;
}

int DevIoctl(ntfs_device*, unsigned long, void*) { return errno = EOPNOTSUPP, -1; }

ntfs_device_operations kOps = {DevOpen,  DevClose,  DevSeek, DevRead, DevWrite,
                               DevPread, DevPwrite, DevSync, DevStat, DevIoctl};

// UTF-16 names as the library takes them.
using Name = std::vector<ntfschar>;

Name ToName(std::wstring_view text) {
  std::string bytes = qx::utf16::Encode(text);
  Name out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

FILE_ATTR_FLAGS WithKept(FILE_ATTR_FLAGS flags, uint32_t kept) {
  return static_cast<FILE_ATTR_FLAGS>(cpu_to_le32((le32_to_cpu(flags) & ~kKeptAttributes) | (kept & kKeptAttributes)));
}

std::wstring FromName(const ntfschar* name, int length) {
  return qx::utf16::Decode(std::string_view(reinterpret_cast<const char*>(name), static_cast<size_t>(length) * 2));
}

std::vector<Name> Split(std::wstring_view path) {
  std::vector<Name> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) parts.push_back(ToName(path.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

bool IsFolder(const ntfs_inode* ni) { return ni->mrec->flags & MFT_RECORD_IS_DIRECTORY; }

// Drops the inode's changes that were not written, so the library frees it on close.
void Forget(ntfs_inode* ni) {
  NInoClearDirty(ni);
  NInoAttrListClearDirty(ni);
  NInoFileNameClearDirty(ni);
  for (int i = 0; i < ni->nr_extents; ++i) Forget(ni->extent_nis[i]);
}

// Unmounts without writing: what was not written by now is dropped. libntfs-3g's unmount writes
// the volume's own records back first and never frees one it could not write (the frozen device
// refuses), as $MFT's is after a change that failed half-way on a damaged volume.
void Drop(ntfs_volume* vol, Bridge* bridge) {
  bridge->frozen = true;
  for (ntfs_inode* ni : {vol->mft_ni, vol->mftmirr_ni, vol->lcnbmp_ni, vol->vol_ni})
    if (ni) Forget(ni);
  ntfs_umount(vol, TRUE);
}

// An open inode, closed (and so written back) at the end of its scope unless handed on.
class Inode {
 public:
  Inode() = default;
  explicit Inode(ntfs_inode* ni) : ni_(ni) {}
  Inode(const Inode&) = delete;
  Inode& operator=(const Inode&) = delete;
  ~Inode() { Close(); }
  ntfs_inode* get() const { return ni_; }
  ntfs_inode* operator->() const { return ni_; }
  explicit operator bool() const { return ni_ != nullptr; }
  ntfs_inode* release() { return std::exchange(ni_, nullptr); }
  void reset(ntfs_inode* ni) {
    Close();
    ni_ = ni;
  }
  // Writes the inode's changes now: 0, or the code of the failure.
  uint32_t Sync() { return ntfs_inode_sync(ni_) == 0 ? 0 : FromErrno(errno); }
  // 0, or the code of a failed write-back.
  uint32_t Close() {
    if (!ni_) return 0;
    ntfs_inode* ni = std::exchange(ni_, nullptr);
    if (ntfs_inode_close(ni) == 0) return 0;
    const int error = errno;
    // libntfs-3g keeps an inode whose write-back failed (a damaged volume) and nothing frees it
    // then: its changes are dropped and it is closed again. The caller reads the volume afresh.
    Forget(ni);
    ntfs_inode_close(ni);
    return FromErrno(error);
  }

 private:
  ntfs_inode* ni_ = nullptr;
};

// The unnamed data stream of an open file.
class Data {
 public:
  explicit Data(ntfs_inode* ni) : na_(ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0)) {}
  ~Data() {
    if (na_) ntfs_attr_close(na_);
  }
  ntfs_attr* get() const { return na_; }
  ntfs_attr* operator->() const { return na_; }
  explicit operator bool() const { return na_ != nullptr; }
  // Before the inode closes: the stream lives inside it.
  void Close() {
    if (na_) ntfs_attr_close(std::exchange(na_, nullptr));
  }

 private:
  ntfs_attr* na_;
};

std::once_flag quiet;

class Ntfs : public FileSystem {
 public:
  Ntfs(std::unique_ptr<Bridge> bridge, ntfs_volume* vol, uint64_t (*now)())
      : bridge_(std::move(bridge)), vol_(vol), now_(now) {}
  ~Ntfs() override { Drop(vol_, bridge_.get()); }

  bool Settled() const override { return settled_; }
  uint32_t ClusterBytes() const override { return vol_->cluster_size; }
  uint64_t MaxFileSize() const override { return uint64_t{1} << 44; }
  size_t MaxPath() const override { return 32000; }

  uint32_t Stat(std::wstring_view path, Entry* entry) override {
    std::vector<Name> parts = Split(path);
    Inode ni;
    if (uint32_t e = Walk(parts, parts.size(), &ni)) return e;
    Fill(ni.get(), entry);
    entry->name = parts.empty() ? L"" : std::wstring(qx::utf16::Decode(Bytes(parts.back())));
    return 0;
  }

  uint32_t List(std::wstring_view folder, std::vector<Entry>* entries) override {
    std::vector<Name> parts = Split(folder);
    Inode dir;
    if (uint32_t e = Walk(parts, parts.size(), &dir)) return e;
    if (!IsFolder(dir.get())) return code::kDirectory;
    Listing listing;
    s64 position = 0;
    if (ntfs_readdir(dir.get(), &position, &listing, Collect) != 0) return Failed(errno);
    for (auto& [mref, entry] : listing.entries) {
      Inode ni(ntfs_inode_open(vol_, mref));
      if (!ni) return Failed(errno);
      std::wstring name = std::move(entry.name), shortName = std::move(entry.shortName);
      Fill(ni.get(), &entry);
      entry.name = std::move(name), entry.shortName = std::move(shortName);
      if (auto s = listing.shortNames.find(mref); s != listing.shortNames.end()) entry.shortName = s->second;
      entries->push_back(std::move(entry));
    }
    return 0;
  }

  uint32_t Read(std::wstring_view path, uint64_t offset, void* data, size_t n, size_t* got) override {
    *got = 0;
    Inode ni;
    if (uint32_t e = OpenFile(path, &ni)) return e;
    Data na(ni.get());
    if (!na) return Failed(errno);
    auto* out = static_cast<char*>(data);
    while (*got < n && offset + *got < static_cast<uint64_t>(na->data_size)) {
      s64 r = ntfs_attr_pread(na.get(), static_cast<s64>(offset + *got), static_cast<s64>(n - *got), out + *got);
      if (r <= 0) return r == 0 ? 0 : FromErrno(errno);
      *got += static_cast<size_t>(r);
    }
    return 0;
  }

  uint32_t Write(std::wstring_view path, uint64_t offset, const void* data, size_t n) override {
    if (offset + n > MaxFileSize()) return code::kFileTooLarge;
    Inode ni;
    if (uint32_t e = OpenFile(path, &ni)) return e;
    Data na(ni.get());
    if (!na) return Failed(errno);
    if (uint32_t e = Room(na.get(), offset + n)) return e;
    auto* in = static_cast<const char*>(data);
    for (size_t done = 0; done < n;) {
      s64 r = ntfs_attr_pwrite(na.get(), static_cast<s64>(offset + done), static_cast<s64>(n - done), in + done);
      if (r <= 0) return Failed(r == 0 ? EIO : errno);
      done += static_cast<size_t>(r);
    }
    na.Close();
    Touch(ni.get(), true);
    return Finish(ni);
  }

  uint32_t SetSize(std::wstring_view path, uint64_t size) override {
    if (size > MaxFileSize()) return code::kFileTooLarge;
    Inode ni;
    if (uint32_t e = OpenFile(path, &ni)) return e;
    Data na(ni.get());
    if (!na) return Failed(errno);
    if (uint32_t e = Room(na.get(), size)) return e;
    if (ntfs_attr_truncate(na.get(), static_cast<s64>(size)) != 0) return Failed(errno);
    na.Close();
    Touch(ni.get(), true);
    return Finish(ni);
  }

  // The data written after the file is made: a failed write leaves it empty.
  uint32_t MakeFile(std::wstring_view path, uint32_t attributes, const void* data, size_t n) override {
    if (uint32_t e = Make(path, S_IFREG, (attributes & kKeptAttributes) | kArchive, code::kFileExists)) return e;
    return n ? Write(path, 0, data, n) : 0;
  }

  uint32_t MakeFolder(std::wstring_view path) override { return Make(path, S_IFDIR, 0, code::kAlreadyExists); }

  uint32_t RemoveFile(std::wstring_view path) override {
    Inode dir, ni;
    Name name;
    if (uint32_t e = OpenPair(path, &dir, &ni, &name)) return e;
    if (IsFolder(ni.get()) || (le32_to_cpu(ni->flags) & kReadOnly)) return code::kAccessDenied;
    return Delete(&dir, &ni, name);
  }

  uint32_t RemoveFolder(std::wstring_view path) override {
    if (Split(path).empty()) return code::kAccessDenied;
    Inode dir, ni;
    Name name;
    if (uint32_t e = OpenPair(path, &dir, &ni, &name)) return e;
    if (!IsFolder(ni.get())) return code::kDirectory;
    if (ntfs_check_empty_dir(ni.get()) != 0) return errno == ENOTEMPTY ? code::kDirNotEmpty : Failed(errno);
    return Delete(&dir, &ni, name);
  }

  uint32_t Move(std::wstring_view from, std::wstring_view to) override {
    std::vector<Name> source = Split(from), target = Split(to);
    if (source.empty() || target.empty()) return code::kAccessDenied;
    Inode ni;
    if (uint32_t e = Walk(source, source.size(), &ni)) return e;
    uint64_t moved = ni->mft_no;
    Inode into;
    if (uint32_t e = Walk(target, target.size() - 1, &into)) return e == code::kFileNotFound ? code::kPathNotFound : e;
    if (!IsFolder(into.get())) return code::kPathNotFound;
    if (uint32_t e = CheckName(target.back())) return e;
    u64 there = ntfs_inode_lookup_by_name(into.get(), target.back().data(), static_cast<int>(target.back().size()));
    bool sameEntry = there != static_cast<u64>(-1) && MREF(there) == moved;
    if (there != static_cast<u64>(-1) && !sameEntry) return code::kAlreadyExists;
    if (IsFolder(ni.get()) && Inside(into.get(), moved)) return code::kAccessDenied;
    ni.Close(), into.Close();
    // A change of case alone goes through a name no entry has, as the index keeps one per spelling.
    if (sameEntry) {
      std::vector<Name> parked = target;
      Name suffix = ToName(L".qx-moving");
      parked.back().insert(parked.back().end(), suffix.begin(), suffix.end());
      if (uint32_t e = Relink(source, parked)) return e;
      if (uint32_t e = Relink(parked, target)) return e;
    } else if (uint32_t e = Relink(source, target)) {
      return e;
    }
    // The old alias went with the old name; the new name gets its own.
    Inode dir, entry;
    Name name;
    if (uint32_t e = OpenPair(to, &dir, &entry, &name)) return Lost(e);
    if (uint32_t e = SetAlias(&dir, &entry)) return e;
    return SyncSystem();
  }

  uint32_t SetAttributes(std::wstring_view path, uint32_t attributes) override {
    std::vector<Name> parts = Split(path);
    Inode ni;
    if (uint32_t e = Walk(parts, parts.size(), &ni)) return e;
    ni->flags = WithKept(ni->flags, attributes);
    NInoSetDirty(ni.get());
    NInoFileNameSetDirty(ni.get());
    return Finish(ni);
  }

  uint32_t SetTimes(std::wstring_view path, const uint64_t* created, const uint64_t* accessed,
                    const uint64_t* written) override {
    std::vector<Name> parts = Split(path);
    Inode ni;
    if (uint32_t e = Walk(parts, parts.size(), &ni)) return e;
    if (created) ni->creation_time = cpu_to_sle64(static_cast<s64>(*created));
    if (accessed) ni->last_access_time = cpu_to_sle64(static_cast<s64>(*accessed));
    if (written) ni->last_data_change_time = cpu_to_sle64(static_cast<s64>(*written));
    NInoSetDirty(ni.get());
    NInoFileNameSetDirty(ni.get());
    return Finish(ni);
  }

  uint32_t Space(uint64_t* freeBytes, uint64_t* totalBytes) override {
    // A damaged bitmap can count more free clusters than the volume has.
    const s64 freeClusters = std::clamp<s64>(vol_->free_clusters, 0, vol_->nr_clusters);
    *freeBytes = static_cast<uint64_t>(freeClusters) * vol_->cluster_size;
    *totalBytes = static_cast<uint64_t>(vol_->nr_clusters) * vol_->cluster_size;
    return 0;
  }

 private:
  struct Listing {
    std::vector<std::pair<u64, Entry>> entries;
    std::map<u64, std::wstring> shortNames;  // the DOS aliases, by the file they name
  };

  static std::string Bytes(const Name& name) {
    return std::string(reinterpret_cast<const char*>(name.data()), name.size() * 2);
  }

  // Windows' rules, and at most 255 UTF-16 units in the record.
  static uint32_t CheckName(const Name& name) {
    if (name.size() > 255) return code::kFilenameTooLong;
    return qx::fatfs::CheckName(qx::utf16::Decode(Bytes(name)));
  }

  static int Collect(void* data, const ntfschar* name, const int length, const int type, const s64, const MFT_REF mref,
                     const unsigned) {
    auto* listing = static_cast<Listing*>(data);
    u64 number = MREF(mref);
    // The file system's own files ($MFT and the others) stay out of sight, as on Windows.
    if (number < FILE_first_user) return 0;
    std::wstring text = FromName(name, length);
    if (text == L"." || text == L"..") return 0;
    if (type == FILE_NAME_DOS) {
      listing->shortNames[number] = std::move(text);
      return 0;
    }
    Entry entry;
    entry.name = std::move(text);
    listing->entries.emplace_back(number, std::move(entry));
    return 0;
  }

  void Fill(ntfs_inode* ni, Entry* entry) const {
    // Folders show no archive mark, as on Windows.
    uint32_t kept = le32_to_cpu(ni->flags) & kKeptAttributes;
    entry->attributes = IsFolder(ni) ? (kept & ~kArchive) | kFolder : kept;
    entry->size = IsFolder(ni) ? 0 : static_cast<uint64_t>(ni->data_size);
    entry->created = static_cast<uint64_t>(sle64_to_cpu(ni->creation_time));
    entry->accessed = static_cast<uint64_t>(sle64_to_cpu(ni->last_access_time));
    entry->written = static_cast<uint64_t>(sle64_to_cpu(ni->last_data_change_time));
  }

  // A failure after the library may have changed what it keeps: the volume is read afresh next.
  uint32_t Failed(int error) { return Lost(FromErrno(error)); }
  uint32_t Lost(uint32_t e) {
    settled_ = false;
    return e;
  }

  // Opens the inode of the first `count` components: 3 when a folder on the way is missing or a
  // file, 2 when only the last is missing.
  uint32_t Walk(const std::vector<Name>& parts, size_t count, Inode* out) {
    Inode ni(ntfs_inode_open(vol_, FILE_root));
    if (!ni) return Failed(errno);
    for (size_t i = 0; i < count; ++i) {
      if (!IsFolder(ni.get())) return code::kPathNotFound;
      u64 mref = ntfs_inode_lookup_by_name(ni.get(), parts[i].data(), static_cast<int>(parts[i].size()));
      int error = errno;
      bool last = i + 1 == count;
      if (mref == static_cast<u64>(-1) || MREF(mref) < FILE_first_user) {
        if (mref != static_cast<u64>(-1) || error == ENOENT) return last ? code::kFileNotFound : code::kPathNotFound;
        return Failed(error);
      }
      ni.reset(ntfs_inode_open(vol_, MREF(mref)));
      if (!ni) return Failed(errno);
    }
    out->reset(ni.release());
    return 0;
  }

  uint32_t OpenFile(std::wstring_view path, Inode* ni) {
    std::vector<Name> parts = Split(path);
    if (uint32_t e = Walk(parts, parts.size(), ni)) return e;
    return IsFolder(ni->get()) ? code::kAccessDenied : 0;
  }

  // The folder holding path and the entry itself, with the last name.
  uint32_t OpenPair(std::wstring_view path, Inode* dir, Inode* ni, Name* name) {
    std::vector<Name> parts = Split(path);
    if (parts.empty()) return code::kAccessDenied;
    if (uint32_t e = Walk(parts, parts.size() - 1, dir)) return e == code::kFileNotFound ? code::kPathNotFound : e;
    if (!IsFolder(dir->get())) return code::kPathNotFound;
    u64 mref = ntfs_inode_lookup_by_name(dir->get(), parts.back().data(), static_cast<int>(parts.back().size()));
    if (mref == static_cast<u64>(-1) || MREF(mref) < FILE_first_user)
      return mref == static_cast<u64>(-1) && errno != ENOENT ? Failed(errno) : code::kFileNotFound;
    ni->reset(ntfs_inode_open(vol_, MREF(mref)));
    if (!*ni) return Failed(errno);
    *name = parts.back();
    return 0;
  }

  // Before a library call that closes the inodes whatever happens, and loses one whose write-back
  // fails there (a damaged volume): their changes are written while a failure can still free them.
  uint32_t WriteBeforeHandOver(Inode* a, Inode* b) {
    if (uint32_t e = a->Sync()) return Lost(e);
    if (uint32_t e = b->Sync()) return Lost(e);
    return 0;
  }

  // The library closes both inodes whatever happens.
  uint32_t Delete(Inode* dir, Inode* ni, const Name& name) {
    Touch(dir->get(), true);
    if (uint32_t e = WriteBeforeHandOver(dir, ni)) return e;
    ntfs_inode* d = dir->release();
    ntfs_inode* n = ni->release();
    if (ntfs_delete(vol_, nullptr, n, d, name.data(), static_cast<u8>(name.size())) != 0) return Failed(errno);
    return SyncSystem();
  }

  uint32_t Make(std::wstring_view path, mode_t type, uint32_t attributes, uint32_t exists) {
    std::vector<Name> parts = Split(path);
    if (parts.empty()) return exists;
    Inode dir;
    if (uint32_t e = Walk(parts, parts.size() - 1, &dir)) return e == code::kFileNotFound ? code::kPathNotFound : e;
    if (!IsFolder(dir.get())) return code::kPathNotFound;
    const Name& name = parts.back();
    if (uint32_t e = CheckName(name)) return e;
    if (ntfs_inode_lookup_by_name(dir.get(), name.data(), static_cast<int>(name.size())) != static_cast<u64>(-1))
      return exists;
    // A new file record and an index block at most: refused while the volume has no room for them.
    if (vol_->free_clusters < 2) return code::kDiskFull;
    Inode ni(ntfs_create(dir.get(), 0, name.data(), static_cast<u8>(name.size()), type));
    if (!ni) return Failed(errno);
    ni->flags = WithKept(ni->flags, attributes);
    ntfs_time now = cpu_to_sle64(static_cast<s64>(now_()));
    ni->creation_time = ni->last_data_change_time = ni->last_mft_change_time = ni->last_access_time = now;
    NInoSetDirty(ni.get());
    NInoFileNameSetDirty(ni.get());
    Touch(dir.get(), true);
    if (uint32_t e = SetAlias(&dir, &ni)) return e;
    return SyncSystem();
  }

  // Gives the entry its 8.3 alias as Windows does on a volume that makes them: the name itself when
  // it is one in any case (one Win32-and-DOS name), else the first alias no other entry of the folder
  // has, in Windows' order (basis ~1 to ~4, then the hashed form). Closes both inodes; the new
  // name's index entry is in the folder's open copy, so the file closes through it.
  uint32_t SetAlias(Inode* dir, Inode* ni) {
    std::wstring longName;
    if (!LongName(ni->get(), dir->get()->mft_no, &longName)) return Failed(EIO);
    const uint64_t self = ni->get()->mft_no;
    qx::fatfs::ShortPlan plan = qx::fatfs::PlanShort(longName, [&](const uint8_t* raw) {
      std::string text = qx::fatfs::ShownShort(raw, 0);
      Name alias = ToName(std::wstring(text.begin(), text.end()));
      u64 there = ntfs_inode_lookup_by_name(dir->get(), alias.data(), static_cast<int>(alias.size()));
      return there != static_cast<u64>(-1) && MREF(there) != self;
    });
    if (uint32_t e = WriteBeforeHandOver(dir, ni)) return e;
    if (!plan.ok) {
      if (ntfs_inode_close_in_dir(ni->release(), dir->get()) != 0) return Failed(errno);
      if (uint32_t e = dir->Close()) return Lost(e);
      return 0;
    }
    std::string alias = qx::fatfs::ShownShort(plan.raw, 0);
    if (ntfs_set_ntfs_dos_name(ni->release(), dir->release(), alias.data(), alias.size(), 0) != 0) return Failed(errno);
    return 0;
  }

  // The entry's Win32 (or POSIX) name in the folder.
  static bool LongName(ntfs_inode* ni, u64 folder, std::wstring* out) {
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) return false;
    bool found = false;
    while (!found && ntfs_attr_lookup(AT_FILE_NAME, AT_UNNAMED, 0, CASE_SENSITIVE, 0, nullptr, 0, ctx) == 0) {
      const auto* fn = reinterpret_cast<const FILE_NAME_ATTR*>(reinterpret_cast<const u8*>(ctx->attr) +
                                                               le16_to_cpu(ctx->attr->value_offset));
      if (MREF_LE(fn->parent_directory) != folder || fn->file_name_type == FILE_NAME_DOS) continue;
      // The name sits unaligned inside the packed record.
      const char* units = reinterpret_cast<const char*>(fn) + offsetof(FILE_NAME_ATTR, file_name);
      *out = qx::utf16::Decode(std::string_view(units, static_cast<size_t>(fn->file_name_length) * 2));
      found = true;
    }
    ntfs_attr_put_search_ctx(ctx);
    return found;
  }

  // Links the entry at `from` under `to`'s name, then drops the old name.
  uint32_t Relink(const std::vector<Name>& from, const std::vector<Name>& to) {
    Inode ni, oldDir, newDir;
    if (uint32_t e = Walk(from, from.size(), &ni)) return e;
    if (uint32_t e = Walk(to, to.size() - 1, &newDir)) return e;
    const Name& name = to.back();
    if (ntfs_link(ni.get(), newDir.get(), name.data(), static_cast<u8>(name.size())) != 0) return Failed(errno);
    // The folder's file name is kept with the new parent before the old name goes.
    Touch(newDir.get(), true);
    if (uint32_t e = newDir.Close()) return Lost(e);
    if (uint32_t e = Walk(from, from.size() - 1, &oldDir)) return Failed(EIO), e;
    return Delete(&oldDir, &ni, from.back());
  }

  // `folder` is `moved` or lies inside it: a folder cannot move into itself.
  bool Inside(ntfs_inode* folder, uint64_t moved) {
    uint64_t at = folder->mft_no;
    for (int depth = 0; at != FILE_root && depth < 4096; ++depth) {
      if (at == moved) return true;
      Inode ni(ntfs_inode_open(vol_, at));
      if (!ni) return true;
      Inode parent(ntfs_dir_parent_inode(ni.get()));
      if (!parent) return true;
      at = parent->mft_no;
    }
    return at == moved;
  }

  // 112 when growing the stream to `size` needs more clusters than are free.
  uint32_t Room(ntfs_attr* na, uint64_t size) {
    uint64_t cluster = vol_->cluster_size, have = static_cast<uint64_t>(std::max<s64>(na->allocated_size, 0));
    uint64_t need = (size + cluster - 1) / cluster * cluster;
    if (need <= have) return 0;
    // One cluster more for the record's run list, should it leave the file record.
    uint64_t clusters = (need - have) / cluster + 1;
    return clusters > static_cast<uint64_t>(std::max<s64>(vol_->free_clusters, 0)) ? code::kDiskFull : 0;
  }

  void Touch(ntfs_inode* ni, bool written) {
    ntfs_time now = cpu_to_sle64(static_cast<s64>(now_()));
    if (written) ni->last_data_change_time = now;
    ni->last_mft_change_time = now;
    NInoSetDirty(ni);
    NInoFileNameSetDirty(ni);
  }

  uint32_t Finish(Inode& ni) {
    if (uint32_t e = ni.Close()) return Lost(e);
    return SyncSystem();
  }

  // The library writes the file system's own records back only when they close; another process
  // reads the volume in between, so they go to the device at the end of every change.
  uint32_t SyncSystem() {
    for (ntfs_inode* ni : {vol_->mft_ni, vol_->mftmirr_ni, vol_->lcnbmp_ni, vol_->vol_ni})
      if (ni && (NInoDirty(ni) || NInoAttrListDirty(ni)) && ntfs_inode_sync(ni) != 0) return Failed(errno);
    return 0;
  }

  std::unique_ptr<Bridge> bridge_;
  ntfs_volume* vol_;
  uint64_t (*now_)();
  bool settled_ = true;
};

// The bytes of a file record or index block as the boot sector gives them: clusters, or the power
// of two a negative count stands for.
uint64_t RecordBytes(int8_t count, uint64_t clusterBytes) {
  return count > 0 ? static_cast<uint64_t>(count) * clusterBytes : uint64_t{1} << std::min(-count, 63);
}

// Windows takes no NTFS volume whose boot sector claims more sectors than its partition holds, nor
// records past 64 KiB. libntfs-3g checks the count against nothing: it would read the missing
// sectors as zeros, and the cluster count it makes of the claim overflows the volume's size; and it
// takes records of up to 2 GiB, and allocates one before it reads the first.
bool LooksLikeNtfs(Device& device) {
  uint8_t boot[72];
  if (device.Size() < 512 || device.Read(0, boot, sizeof boot) != 0 || std::memcmp(boot + 3, "NTFS    ", 8) != 0)
    return false;
  const uint64_t sectorBytes = boot[0x0B] | boot[0x0C] << 8;
  uint64_t sectors = 0;
  for (int i = 7; i >= 0; --i) sectors = sectors << 8 | boot[0x28 + i];
  const uint64_t clusterBytes = sectorBytes * boot[0x0D];
  constexpr uint64_t kMaxRecord = 64 << 10;
  // No sector size: the library refuses it.
  return sectorBytes == 0 || (sectors <= device.Size() / sectorBytes &&
                              RecordBytes(static_cast<int8_t>(boot[0x40]), clusterBytes) <= kMaxRecord &&
                              RecordBytes(static_cast<int8_t>(boot[0x44]), clusterBytes) <= kMaxRecord);
}

// libntfs-3g's mount loses the inode of $AttrDef (the attribute definitions), and its data stream,
// when that stream does not open or read whole: the stream is read here first, by the library's own
// calls on a read-only start of the volume that closes all it opened, and a volume whose table does
// not read is refused before the mount.
bool AttributeTableReads(Device& device) {
  Bridge bridge;
  bridge.device = &device;
  ntfs_device* dev = ntfs_device_alloc("qx-volume", 0, &kOps, &bridge);
  if (!dev) return false;
  ntfs_volume* vol = ntfs_volume_startup(dev, NTFS_MNT_RDONLY);
  if (!vol) return ntfs_device_free(dev), false;
  bool reads = false;
  if (ntfs_inode* ni = ntfs_inode_open(vol, FILE_AttrDef)) {
    if (ntfs_attr* na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0)) {
      reads = na->data_size <= 0xFFFFFF;  // the mount's own bound
      uint8_t chunk[4096];
      for (s64 at = 0; reads && at < na->data_size; at += static_cast<s64>(sizeof chunk)) {
        const s64 n = std::min<s64>(sizeof chunk, na->data_size - at);
        reads = ntfs_attr_pread(na, at, n, chunk) == n;
      }
      ntfs_attr_close(na);
    }
    ntfs_inode_close(ni);
  }
  ntfs_umount(vol, FALSE);
  return reads;
}

// libntfs-3g counts the free bits of both bitmaps over the bytes each claims, and checks the $MFT
// bitmap's claim against nothing (the cluster bitmap's against its allocation): a claim of 2^56
// bytes read zeros for ever. Neither may claim more than it has, nor have more than the volume.
bool BitmapsHeld(const ntfs_volume* vol) {
  const s64 volumeBytes = vol->nr_clusters * vol->cluster_size;
  for (const ntfs_attr* na : {vol->lcnbmp_na, vol->mftbmp_na})
    if (na->data_size > na->allocated_size || na->allocated_size > volumeBytes) return false;
  return true;
}

}  // namespace

uint32_t OpenNtfs(Device& device, uint64_t (*now)(), std::unique_ptr<FileSystem>* out) {
  if (!LooksLikeNtfs(device)) return code::kUnrecognizedVolume;
  // The library's messages would land on the program's own error stream.
  std::call_once(quiet, [] { ntfs_log_set_handler(ntfs_log_handler_null); });
  if (!AttributeTableReads(device)) return code::kFileCorrupt;
  auto bridge = std::make_unique<Bridge>();
  bridge->device = &device;
  ntfs_device* dev = ntfs_device_alloc("qx-volume", 0, &kOps, bridge.get());
  if (!dev) return code::kFileCorrupt;
  bridge->holding = true;
  ntfs_volume* vol = ntfs_device_mount(dev, static_cast<ntfs_mount_flags>(NTFS_MNT_RECOVER));
  if (!vol) {
    ntfs_device_free(dev);
    return code::kFileCorrupt;
  }
  // Windows finds names whatever their case (the listing keeps their case as stored); the free count
  // is kept true from here on.
  NVolClearCaseSensitive(vol);
  bool taken = BitmapsHeld(vol) && ntfs_volume_get_free_space(vol) == 0;
  bridge->holding = false;
  for (const auto& [at, bytes] : bridge->held) taken = taken && device.Write(at, bytes.data(), bytes.size()) == 0;
  bridge->held.clear();
  if (!taken) {
    Drop(vol, bridge.get());
    return code::kFileCorrupt;
  }
  *out = std::make_unique<Ntfs>(std::move(bridge), vol, now);
  return 0;
}

}  // namespace qx::volfs
