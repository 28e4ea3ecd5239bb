// Files on image-backed volumes through the machine's FAT driver and libntfs-3g.
#include "volumefiles.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "diskdevice.h"
#include "fileobject.h"
#include "qx/disks.h"
#include "qx/fatfs.h"
#include "qx/faults.h"
#include "qx/hostlock.h"
#include "qx/machine.h"
#include "qx/utf8.h"
#include "qx/volfs.h"

namespace qx::volfiles {

std::wstring DecodeOem(std::string_view bytes) {
  // Every OEM page keeps ASCII as it is; lookups decode each short name of a folder.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::wstring(bytes.begin(), bytes.end());
  std::wstring out(bytes.size(), L'\0');
  int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

namespace {

namespace fat = qx::fatfs;
using qx::volfs::Entry;
using qx::volfs::FileSystem;

bool TooLong(const std::wstring& inner, size_t most) {
  size_t units = 0;
  for (wchar_t c : inner) units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
  return units > most;
}

// A host file as a call last saw it: any change made outside the layer (mcopy, dd) shows here.
struct FileId {
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileId& o) const {
    return ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileId IdOf(const struct stat& st) { return {st.st_ino, st.st_size, st.st_mtim}; }

}  // namespace

std::shared_ptr<const qx::disks::State> Disks(const std::string& root) {
  static std::mutex mutex;
  static auto* kept = new std::pair<std::string, FileId>;            // mutex; left to the process's end
  static auto* state = new std::shared_ptr<const qx::disks::State>;  // mutex
  struct stat st;
  if (::stat((root + "/disks/disks.json").c_str(), &st) != 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (*state && kept->first == root && kept->second == IdOf(st)) return *state;
  auto fresh = std::make_shared<qx::disks::State>();
  std::string error;
  if (!qx::disks::Load(root, fresh.get(), &error)) return nullptr;
  *kept = {root, IdOf(st)};
  *state = fresh;
  return fresh;
}

namespace {

// The disk and volume records of a volume.
uint32_t FindRecords(const std::string& root, const std::string& guid, qx::disks::Disk* disk,
                     qx::disks::Volume* volume) {
  auto state = Disks(root);
  if (!state) return ERROR_PATH_NOT_FOUND;
  const qx::disks::Disk* d = nullptr;
  const qx::disks::Volume* v = state->FindVolume(guid, &d);
  if (!v) return ERROR_PATH_NOT_FOUND;
  *disk = *d, *volume = *v;
  return 0;
}

// The volume's bytes in its image, opened afresh by each call; notes whether the call wrote.
class ImageRange : public fat::Device {
 public:
  void Attach(int fd, uint64_t offset, uint64_t length) {
    range_.emplace(fd, offset, length);
    wrote_ = false;
  }
  bool wrote() const { return wrote_; }
  uint64_t Size() const override { return range_->Size(); }
  uint32_t Read(uint64_t offset, void* data, size_t n) override { return range_->Read(offset, data, n); }
  uint32_t Write(uint64_t offset, const void* data, size_t n) override {
    wrote_ = true;
    return range_->Write(offset, data, n);
  }

 private:
  std::optional<fat::FileRange> range_;
  bool wrote_ = false;
};

FILETIME FileTimeOf(uint64_t ticks) { return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

FILETIME TimeOf(const fat::Stamp& s) {
  FILETIME utc{};
  if (s.date == 0) return utc;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(1980 + (s.date >> 9));
  st.wMonth = static_cast<WORD>((s.date >> 5) & 15);
  st.wDay = static_cast<WORD>(s.date & 31);
  st.wHour = static_cast<WORD>(s.time >> 11);
  st.wMinute = static_cast<WORD>((s.time >> 5) & 63);
  st.wSecond = static_cast<WORD>((s.time & 31) * 2 + s.hundredths / 100);
  st.wMilliseconds = static_cast<WORD>(s.hundredths % 100 * 10);
  FILETIME local;
  if (SystemTimeToFileTime(&st, &local)) LocalFileTimeToFileTime(&local, &utc);
  return utc;
}

uint64_t TicksOf(const fat::Stamp& s) {
  FILETIME t = TimeOf(s);
  return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

fat::Stamp StampOf(uint64_t ticks) {
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local;
  SYSTEMTIME st{};
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return {};
  return fat::MakeStamp(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

Entry EntryOf(const fat::Info& info) {
  Entry e;
  e.name = info.name;
  e.shortName = DecodeOem(info.shortName);
  e.attributes = info.attributes;
  e.size = info.size;
  e.created = TicksOf(info.created), e.accessed = TicksOf(info.accessed), e.written = TicksOf(info.written);
  return e;
}

// The FAT driver behind the file systems' interface: stamps in local time, names in the OEM page.
class FatFileSystem : public FileSystem {
 public:
  explicit FatFileSystem(std::unique_ptr<fat::Volume> v) : v_(std::move(v)) {}
  bool Settled() const override { return v_->Settled(); }
  uint32_t ClusterBytes() const override { return v_->ClusterBytes(); }
  uint64_t MaxFileSize() const override { return 0xFFFFFFFFull; }
  // FAT keeps a whole path, "X:\" and its end included, within 260 UTF-16 units.
  size_t MaxPath() const override { return 255; }
  uint32_t Stat(std::wstring_view path, Entry* entry) override {
    fat::Info info;
    if (uint32_t e = v_->Stat(path, &info)) return e;
    *entry = EntryOf(info);
    return 0;
  }
  uint32_t List(std::wstring_view folder, std::vector<Entry>* entries) override {
    std::vector<fat::Info> infos;
    if (uint32_t e = v_->List(folder, &infos)) return e;
    for (const fat::Info& info : infos) entries->push_back(EntryOf(info));
    return 0;
  }
  uint32_t Read(std::wstring_view path, uint64_t offset, void* data, size_t n, size_t* got) override {
    return v_->Read(path, offset, data, n, got);
  }
  uint32_t Write(std::wstring_view path, uint64_t offset, const void* data, size_t n) override {
    return v_->Write(path, offset, data, n);
  }
  uint32_t SetSize(std::wstring_view path, uint64_t size) override { return v_->SetSize(path, size); }
  uint32_t MakeFile(std::wstring_view path, uint32_t attributes, const void* data, size_t n) override {
    return v_->MakeFile(path, static_cast<uint8_t>(attributes), data, n);
  }
  uint32_t MakeFolder(std::wstring_view path) override { return v_->MakeFolder(path); }
  uint32_t RemoveFile(std::wstring_view path) override { return v_->RemoveFile(path); }
  uint32_t RemoveFolder(std::wstring_view path) override { return v_->RemoveFolder(path); }
  uint32_t Move(std::wstring_view from, std::wstring_view to) override { return v_->Move(from, to); }
  uint32_t SetAttributes(std::wstring_view path, uint32_t attributes) override {
    return v_->SetAttributes(path, static_cast<uint8_t>(attributes));
  }
  uint32_t SetTimes(std::wstring_view path, const uint64_t* created, const uint64_t* accessed,
                    const uint64_t* written) override {
    fat::Stamp c = created ? StampOf(*created) : fat::Stamp{}, a = accessed ? StampOf(*accessed) : fat::Stamp{},
               w = written ? StampOf(*written) : fat::Stamp{};
    return v_->SetTimes(path, created ? &c : nullptr, accessed ? &a : nullptr, written ? &w : nullptr);
  }
  uint32_t Space(uint64_t* freeBytes, uint64_t* totalBytes) override { return v_->Space(freeBytes, totalBytes); }

 private:
  std::unique_ptr<fat::Volume> v_;
};

uint64_t NowTicks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

// What a process keeps of a volume between calls: its tables as last read, good while the
// volume's generation (in its lock file, bumped by every writer in any process) and its image are
// the ones they were read at.
struct Kept {
  std::mutex mutex;  // held by a call for its whole life
  ImageRange range;
  std::unique_ptr<FileSystem> volume;  // null: read afresh
  uint64_t generation = 0, offset = 0, length = 0;
  FileId image;
  // The image and the volume's lock file stay open between calls: the image while its path still
  // names the file opened (checked by the guard when opened again), the lock file for flock.
  int imageFd = -1, lockFd = -1;
  std::string imagePath;
  dev_t imageDev = 0;  // the inode imageFd has open
  ino_t imageIno = 0;

  ~Kept() {
    if (imageFd >= 0) ::close(imageFd);
    if (lockFd >= 0) ::close(lockFd);
  }
};

// The image of the disk, open read-write, and its state: the kept descriptor while its path still
// names the file it opened.
int KeptImage(Kept& kept, const std::string& root, const qx::disks::Disk& disk, struct stat* st) {
  const std::string path = root + "/disks/" + disk.image;
  // The path naming the inode the descriptor has open: its state is the descriptor's.
  if (kept.imageFd >= 0 && kept.imagePath == path && ::stat(path.c_str(), st) == 0 && st->st_dev == kept.imageDev &&
      st->st_ino == kept.imageIno)
    return kept.imageFd;
  if (kept.imageFd >= 0) ::close(kept.imageFd);
  kept.imageFd = qx::disks::OpenImage(root, disk, true);
  kept.imagePath = path;
  if (kept.imageFd < 0 || ::fstat(kept.imageFd, st) != 0) return -1;
  kept.imageDev = st->st_dev, kept.imageIno = st->st_ino;
  return kept.imageFd;
}

// The volume's host lock, taken on the kept lock file (the same lock RawChange takes).
bool LockVolume(Kept& kept, const std::string& guid) {
  if (kept.lockFd < 0)
    kept.lockFd = ::open(qx::MachineLockPath("volume-" + guid).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return kept.lockFd >= 0 && ::flock(kept.lockFd, LOCK_EX) == 0;
}

std::shared_ptr<Kept> KeptFor(const std::string& key) {
  static std::mutex mutex;
  static auto* kept = new std::map<std::string, std::shared_ptr<Kept>>;  // mutex
  std::lock_guard<std::mutex> lock(mutex);
  auto found = kept->find(key);
  if (found != kept->end()) return found->second;
  if (kept->size() >= 16) kept->clear();  // volumes of machines long gone; each is read afresh
  return (*kept)[key] = std::make_shared<Kept>();
}

uint64_t ReadGeneration(int fd) {
  uint64_t g = 0;
  return ::pread(fd, &g, sizeof g, 0) == sizeof g ? g : 0;
}

void WriteGeneration(int fd, uint64_t g) {
  if (::pwrite(fd, &g, sizeof g, 0) != sizeof g) ::ftruncate(fd, 0);  // unreadable: every reader starts afresh
}

fat::Options FatOptions() {
  fat::Options o;
  o.now = [] {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return fat::MakeStamp(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  };
  o.decodeOem = DecodeOem;
  return o;
}

// A volume in hand: its host lock held, its image open, its file system as the volume's generation
// says it is. Held for one call, or by a Hold for the calls of its thread.
class Grip {
 public:
  ~Grip() { Release(); }
  bool taken() const { return kept_ != nullptr; }
  Kept& kept() { return *kept_; }
  uint32_t disk() const { return disk_; }
  uint32_t plugs() const { return plugs_; }
  uint32_t partition() const { return partition_; }

  uint32_t Take(const std::string& guid) {
    std::string root = qx::machine::Root();
    qx::disks::Disk disk;
    qx::disks::Volume v;
    if (uint32_t e = FindRecords(root, guid, &disk, &v)) return e;
    if (!disk.media) return ERROR_NOT_READY;
    disk_ = disk.number, plugs_ = disk.plugs, partition_ = v.partition;
    held_ = KeptFor(root + "|" + v.guid);
    hold_ = std::unique_lock<std::mutex>(held_->mutex);
    if (!LockVolume(*held_, v.guid)) return ERROR_LOCK_VIOLATION;
    locked_ = true;
    struct stat st;
    fd_ = KeptImage(*held_, root, disk, &st);
    if (fd_ < 0) return qx::files::ErrorFromErrno(errno);
    kept_ = held_;
    uint64_t generation = ReadGeneration(kept_->lockFd);
    kept_->range.Attach(fd_, v.offset, v.length);
    if (kept_->generation == generation && kept_->image == IdOf(st) && kept_->offset == v.offset &&
        kept_->length == v.length)
      return 0;
    kept_->volume.reset();
    kept_->generation = generation, kept_->offset = v.offset, kept_->length = v.length, kept_->image = IdOf(st);
    return 0;
  }

  // The file system, read afresh when no tables are kept.
  uint32_t Ready() {
    if (kept_->volume) return 0;
    uint32_t e = qx::volfs::OpenNtfs(kept_->range, NowTicks, &kept_->volume);
    if (e != ERROR_UNRECOGNIZED_VOLUME) return e;
    std::unique_ptr<fat::Volume> fat;
    if ((e = fat::Volume::Open(kept_->range, &fat, FatOptions()))) return e;
    kept_->volume = std::make_unique<FatFileSystem>(std::move(fat));
    return 0;
  }

  // After each call: tables a call left half-written are read afresh by the next.
  void Settle() {
    if (kept_ && kept_->volume && !kept_->volume->Settled()) kept_->volume.reset();
  }

  // Tells the other processes when a call wrote, and gives the volume back.
  void Release() {
    if (kept_) End();
    if (locked_) ::flock(held_->lockFd, LOCK_UN);
    if (hold_.owns_lock()) hold_.unlock();
    kept_.reset(), held_.reset();
    locked_ = false, fd_ = -1;
  }

 private:
  void End() {
    Settle();
    if (!kept_->range.wrote()) return;
    WriteGeneration(kept_->lockFd, ++kept_->generation);
    struct stat st;
    if (::fstat(fd_, &st) == 0)
      kept_->image = IdOf(st);
    else
      kept_->volume.reset();
  }

  std::shared_ptr<Kept> held_;                     // while taken; its mutex and lock are this grip's
  std::unique_lock<std::mutex> hold_;              // held_->mutex
  bool locked_ = false;                            // held_->lockFd flocked
  std::shared_ptr<Kept> kept_;                     // held_ once the image is open: End() tells what changed
  int fd_ = -1;                                    // held_->imageFd
  uint32_t disk_ = 0, plugs_ = 0, partition_ = 0;  // of the volume taken
};

}  // namespace

struct Hold::Grip : volfiles::Grip {
  std::string root, guid;
};

namespace {

thread_local Hold::Grip* tHeld = nullptr;  // the grip of this thread's hold

// A volume that holds at most `most` bytes of data (a "free" fault): it reports that less what its
// files take, and refuses with 112 what would grow past it.
class CappedFileSystem : public FileSystem {
 public:
  CappedFileSystem(FileSystem& inner, uint64_t most) : in_(inner), most_(most) {}
  bool Settled() const override { return in_.Settled(); }
  uint32_t ClusterBytes() const override { return in_.ClusterBytes(); }
  uint64_t MaxFileSize() const override { return in_.MaxFileSize(); }
  size_t MaxPath() const override { return in_.MaxPath(); }
  uint32_t Stat(std::wstring_view path, Entry* entry) override { return in_.Stat(path, entry); }
  uint32_t List(std::wstring_view folder, std::vector<Entry>* entries) override { return in_.List(folder, entries); }
  uint32_t Read(std::wstring_view path, uint64_t offset, void* data, size_t n, size_t* got) override {
    return in_.Read(path, offset, data, n, got);
  }
  uint32_t Write(std::wstring_view path, uint64_t offset, const void* data, size_t n) override {
    if (uint32_t e = Grows(path, offset + n)) return e;
    return in_.Write(path, offset, data, n);
  }
  uint32_t SetSize(std::wstring_view path, uint64_t size) override {
    if (uint32_t e = Grows(path, size)) return e;
    return in_.SetSize(path, size);
  }
  uint32_t MakeFile(std::wstring_view path, uint32_t attributes, const void* data, size_t n) override {
    if (uint32_t e = Fits(Clusters(n))) return e;
    return in_.MakeFile(path, attributes, data, n);
  }
  uint32_t MakeFolder(std::wstring_view path) override {
    if (uint32_t e = Fits(ClusterBytes())) return e;
    return in_.MakeFolder(path);
  }
  uint32_t RemoveFile(std::wstring_view path) override { return in_.RemoveFile(path); }
  uint32_t RemoveFolder(std::wstring_view path) override { return in_.RemoveFolder(path); }
  uint32_t Move(std::wstring_view from, std::wstring_view to) override { return in_.Move(from, to); }
  uint32_t SetAttributes(std::wstring_view path, uint32_t attributes) override {
    return in_.SetAttributes(path, attributes);
  }
  uint32_t SetTimes(std::wstring_view path, const uint64_t* created, const uint64_t* accessed,
                    const uint64_t* written) override {
    return in_.SetTimes(path, created, accessed, written);
  }
  uint32_t Space(uint64_t* freeBytes, uint64_t* totalBytes) override {
    if (uint32_t e = in_.Space(freeBytes, totalBytes)) return e;
    uint64_t used = *totalBytes - std::min(*freeBytes, *totalBytes);
    *freeBytes = std::min(*freeBytes, most_ > used ? most_ - used : 0);
    return 0;
  }

 private:
  uint64_t Clusters(uint64_t bytes) const {
    uint64_t c = std::max<uint64_t>(ClusterBytes(), 1);
    return (bytes + c - 1) / c * c;
  }
  uint32_t Fits(uint64_t bytes) {
    uint64_t free = 0, total = 0;
    if (uint32_t e = Space(&free, &total)) return e;
    return bytes > free ? ERROR_DISK_FULL : 0;
  }
  // The file grown to `size` takes the clusters past its present ones.
  uint32_t Grows(std::wstring_view path, uint64_t size) {
    Entry now;
    if (in_.Stat(path, &now) != 0) return 0;  // the call's own answer for a missing file
    uint64_t before = Clusters(now.size), after = Clusters(size);
    return after > before ? Fits(after - before) : 0;
  }

  FileSystem& in_;
  const uint64_t most_;
};

// The byte cap a "free" fault puts on partition M of disk N, if any.
std::optional<uint64_t> FreeCap(uint32_t disk, uint32_t partition) {
  for (const auto& rule : qx::faults::DiskRules())
    if (rule.kind == qx::faults::DiskRule::Kind::Free && rule.disk == disk && rule.partition == partition)
      return rule.value;
  return std::nullopt;
}

// The disk arrival a handle was opened on: calls through it after the disk was pulled give 1167,
// even once it is back.
struct Arrival {
  uint32_t disk = 0, plugs = 0;
};

// One call's view of a volume: a grip of its own, or the one its thread holds.
class Session {
 public:
  ~Session() {
    if (grip_ != &own_) grip_->Settle();
  }
  uint32_t Begin(const std::string& guid, const Arrival* arrival = nullptr) {
    bool held = tHeld && tHeld->guid == guid && tHeld->root == qx::machine::Root();
    grip_ = held ? static_cast<Grip*>(tHeld) : &own_;
    if (!grip_->taken())
      if (uint32_t e = grip_->Take(guid)) {
        grip_->Release();
        return arrival && e == ERROR_PATH_NOT_FOUND ? ERROR_DEVICE_NOT_CONNECTED : e;
      }
    if (arrival && (grip_->disk() != arrival->disk || grip_->plugs() != arrival->plugs))
      return ERROR_DEVICE_NOT_CONNECTED;
    if (uint32_t e = grip_->Ready()) return e;
    if (auto most = FreeCap(grip_->disk(), grip_->partition())) capped_.emplace(*grip_->kept().volume, *most);
    return 0;
  }
  FileSystem* operator->() { return capped_ ? &*capped_ : grip_->kept().volume.get(); }
  Arrival arrival() const { return {grip_->disk(), grip_->plugs()}; }

  // A write to the file pulls its disk out when an "unplug_on" fault names the file: 1167, nothing
  // written.
  uint32_t Unplugs(std::wstring_view inner) {
    const std::wstring path = L"\\" + std::wstring(inner);
    for (const auto& rule : qx::faults::DiskRules()) {
      if (rule.kind != qx::faults::DiskRule::Kind::UnplugOn || rule.disk != grip_->disk()) continue;
      if (!qx::files::PathPatternMatch(qx::utf8::Decode(rule.pattern), path) ||
          !qx::devices::Consume(rule.id, rule.times))
        continue;
      std::string error;
      qx::disks::RemoveDisk(qx::machine::Root(), grip_->disk(), &error);
      return ERROR_DEVICE_NOT_CONNECTED;
    }
    return 0;
  }

 private:
  Grip own_;
  Grip* grip_ = &own_;
  std::optional<CappedFileSystem> capped_;
};

DWORD AttributesOf(const Entry& info) {
  DWORD a = info.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

void FillFind(const Entry& info, const std::wstring& name, WIN32_FIND_DATAW* fd) {
  std::memset(fd, 0, sizeof *fd);
  fd->dwFileAttributes = AttributesOf(info);
  fd->ftCreationTime = FileTimeOf(info.created);
  fd->ftLastAccessTime = FileTimeOf(info.accessed);
  fd->ftLastWriteTime = FileTimeOf(info.written);
  fd->nFileSizeLow = static_cast<DWORD>(info.size);
  fd->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  std::wmemcpy(fd->cFileName, name.data(), std::min(name.size(), static_cast<size_t>(MAX_PATH - 1)));
  // Windows gives a short name only where it differs from the long one; "." and ".." have none.
  const std::wstring& shortName = info.shortName;
  if (!shortName.empty() && name != L"." && name != L".." && qx::files::Fold(shortName) != qx::files::Fold(name))
    std::wmemcpy(fd->cAlternateFileName, shortName.data(), std::min<size_t>(shortName.size(), 13));
}

bool Writes(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA); }

uint32_t DataAccess(DWORD desired) {
  uint32_t a = 0;
  if (desired & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE | GENERIC_EXECUTE)) a |= qx::files::kRead;
  if (Writes(desired)) a |= qx::files::kWrite;
  if (desired & (GENERIC_ALL | DELETE)) a |= qx::files::kDelete;
  return a;
}

// The share record's key of a file inside a volume: names are caseless, so the folded path.
std::string ShareKey(const Target& t) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : qx::utf8::Encode(qx::files::Fold(t.inner))) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return "vol-" + t.volume + "-" + hex;
}

// An open file on a volume: its path and position; every call reads the volume afresh.
class VolumeFile : public qx::io::Stream {
 public:
  VolumeFile(std::string guid, std::wstring inner, bool write, bool folder)
      : guid_(std::move(guid)), inner_(std::move(inner)), write_(write), folder_(folder) {}
  ~VolumeFile() override { qx::files::share::Close(shareHold); }

  qx::files::share::Hold shareHold;  // this handle's part in the file's share record
  std::shared_ptr<const void> use;   // the process's hold on the volume's "files open" byte

  uint32_t Read(void* buffer, uint32_t size, uint32_t* done) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *done = 0;
    if (folder_) return ERROR_INVALID_FUNCTION;
    Session s;
    if (uint32_t e = s.Begin(guid_, &arrival_)) return e;
    size_t got = 0;
    if (uint32_t e = s->Read(inner_, position_, buffer, size, &got)) return e;
    position_ += got;
    *done = static_cast<uint32_t>(got);
    return 0;
  }
  uint32_t Write(const void* buffer, uint32_t size, uint32_t* done) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *done = 0;
    if (!write_ || folder_) return ERROR_ACCESS_DENIED;
    Session s;
    if (uint32_t e = s.Begin(guid_, &arrival_)) return e;
    if (uint32_t e = s.Unplugs(inner_)) return e;
    if (uint32_t e = s->Write(inner_, position_, buffer, size)) return e;
    position_ += size;
    *done = size;
    return 0;
  }
  uint32_t Seek(int64_t distance, uint32_t method, int64_t* position) override {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t base = method == FILE_BEGIN ? 0 : static_cast<int64_t>(position_);
    if (method == FILE_END) {
      uint64_t size = 0;
      if (uint32_t e = SizeLocked(&size)) return e;
      base = static_cast<int64_t>(size);
    } else if (method != FILE_BEGIN && method != FILE_CURRENT) {
      return ERROR_INVALID_PARAMETER;
    }
    if (base + distance < 0) return ERROR_NEGATIVE_SEEK;
    position_ = static_cast<uint64_t>(base + distance);
    *position = base + distance;
    return 0;
  }
  uint32_t Size(uint64_t* size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return SizeLocked(size);
  }
  uint32_t Times(uint64_t* created, uint64_t* accessed, uint64_t* written) override {
    Session s;
    if (uint32_t e = s.Begin(guid_, &arrival_)) return e;
    Entry info;
    if (uint32_t e = s->Stat(inner_, &info)) return e;
    *created = info.created, *accessed = info.accessed, *written = info.written;
    return 0;
  }
  uint32_t SetTimes(const uint64_t* created, const uint64_t* accessed, const uint64_t* written) override {
    if (!write_) return ERROR_ACCESS_DENIED;
    Session s;
    if (uint32_t e = s.Begin(guid_, &arrival_)) return e;
    return s->SetTimes(inner_, created, accessed, written);
  }
  uint32_t SetEnd() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!write_ || folder_) return ERROR_ACCESS_DENIED;
    Session s;
    if (uint32_t e = s.Begin(guid_, &arrival_)) return e;
    return s->SetSize(inner_, position_);
  }
  void SetFolder(bool folder) { folder_ = folder; }  // once, before the handle is handed out
  void Past(uint64_t n) { position_ = n; }           // once, before the handle is handed out
  void Arrived(Arrival a) { arrival_ = a; }          // once, before the handle is handed out

 private:
  uint32_t SizeLocked(uint64_t* size) {  // mutex_ held
    Session s;
    if (uint32_t e = s.Begin(guid_, &arrival_)) return e;
    Entry info;
    if (uint32_t e = s->Stat(inner_, &info)) return e;
    *size = info.size;
    return 0;
  }

  const std::string guid_;
  const std::wstring inner_;
  const bool write_;
  bool folder_;
  Arrival arrival_;
  std::mutex mutex_;
  uint64_t position_ = 0;  // mutex_
};

// Stat, with "missing" told apart: *exists false and 0 when only the last name is missing.
uint32_t Look(Session& s, const Target& t, Entry* info, bool* exists) {
  uint32_t e = s->Stat(t.inner, info);
  *exists = e == 0;
  return e == ERROR_FILE_NOT_FOUND ? 0 : e;
}

// Runs one change on the volume of t.
template <typename F>
uint32_t With(const Target& t, F f) {
  Session s;
  if (uint32_t e = s.Begin(t.volume)) return e;
  if (TooLong(t.inner, s->MaxPath())) return ERROR_FILENAME_EXCED_RANGE;
  return f(s);
}

// 112 when `bytes` more of file data would not fit on the session's volume, 223 past its file size.
uint32_t Room(Session& s, uint64_t bytes) {
  uint64_t free = 0, total = 0, cluster = s->ClusterBytes();
  if (uint32_t e = s->Space(&free, &total)) return e;
  if (bytes > s->MaxFileSize()) return ERROR_FILE_TOO_LARGE;
  return (bytes + cluster - 1) / cluster * cluster > free ? ERROR_DISK_FULL : 0;
}

}  // namespace

namespace {

uint32_t UseForFile(const std::string& guid, std::shared_ptr<const void>* use);

}  // namespace

uint32_t Open(const Target& t, DWORD access, DWORD share, DWORD disposition, DWORD flags,
              std::shared_ptr<qx::io::Stream>* out, DWORD* lastError, uint64_t room, uint64_t* size,
              std::string_view contents) {
  *lastError = 0;
  if (disposition != CREATE_NEW && disposition != CREATE_ALWAYS) contents = {};
  auto file = std::make_shared<VolumeFile>(t.volume, t.inner, Writes(access), false);
  if (uint32_t e = UseForFile(t.volume, &file->use)) return e;
  if (uint32_t e = qx::files::share::OpenKeyed(ShareKey(t), DataAccess(access), share, &file->shareHold)) return e;
  bool folder = false;
  uint32_t e = With(t, [&](Session& s) -> uint32_t {
    file->Arrived(s.arrival());
    if (!contents.empty())
      if (uint32_t r = s.Unplugs(t.inner)) return r;
    if (room)
      if (uint32_t r = Room(s, room)) return r;
    Entry info;
    bool exists = false;
    if (uint32_t r = Look(s, t, &info, &exists)) return r;
    folder = exists && (info.attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (size) *size = exists ? info.size : 0;
    if (folder) return (flags & FILE_FLAG_BACKUP_SEMANTICS) && !Writes(access) ? 0 : ERROR_ACCESS_DENIED;
    if (exists && Writes(access) && (info.attributes & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
    uint32_t attributes = (flags & 0x27) | FILE_ATTRIBUTE_ARCHIVE;
    auto emptied = [&]() -> uint32_t {
      if (uint32_t r = s->SetSize(t.inner, 0)) return r;
      return contents.empty() ? 0 : s->Write(t.inner, 0, contents.data(), contents.size());
    };
    switch (disposition) {
      case CREATE_NEW:
        return exists ? ERROR_FILE_EXISTS : s->MakeFile(t.inner, attributes, contents.data(), contents.size());
      case CREATE_ALWAYS:
        if (exists) return *lastError = ERROR_ALREADY_EXISTS, emptied();
        return s->MakeFile(t.inner, attributes, contents.data(), contents.size());
      case OPEN_EXISTING:
        return exists ? 0 : ERROR_FILE_NOT_FOUND;
      case OPEN_ALWAYS:
        if (exists) return *lastError = ERROR_ALREADY_EXISTS, 0;
        return s->MakeFile(t.inner, attributes);
      case TRUNCATE_EXISTING:
        return exists ? s->SetSize(t.inner, 0) : ERROR_FILE_NOT_FOUND;
      default:
        return ERROR_INVALID_PARAMETER;
    }
  });
  if (e) return e;
  file->SetFolder(folder);
  file->Past(contents.size());
  *out = std::move(file);
  return 0;
}

uint32_t Attributes(const Target& t, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return With(t, [&](Session& s) -> uint32_t {
    Entry info;
    if (uint32_t e = s->Stat(t.inner, &info)) return e;
    WIN32_FIND_DATAW fd;
    FillFind(info, L"", &fd);
    data->dwFileAttributes = fd.dwFileAttributes;
    data->ftCreationTime = fd.ftCreationTime;
    data->ftLastAccessTime = fd.ftLastAccessTime;
    data->ftLastWriteTime = fd.ftLastWriteTime;
    data->nFileSizeHigh = fd.nFileSizeHigh;
    data->nFileSizeLow = fd.nFileSizeLow;
    return 0;
  });
}

uint32_t SetAttributes(const Target& t, DWORD attributes) {
  if (t.isRoot) return 0;
  return With(t, [&](Session& s) { return s->SetAttributes(t.inner, attributes & 0x27); });
}

uint32_t Find(const Target& folder, const std::wstring& pattern, std::vector<WIN32_FIND_DATAW>* out) {
  return With(folder, [&](Session& s) -> uint32_t {
    std::vector<Entry> entries;
    uint32_t e = s->List(folder.inner, &entries);
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_DIRECTORY) return ERROR_PATH_NOT_FOUND;
    if (e) return e;
    if (!folder.isRoot) {
      Entry self;
      if (uint32_t r = s->Stat(folder.inner, &self)) return r;
      for (const wchar_t* dots : {L".", L".."})
        if (qx::files::WildcardMatch(pattern, dots)) FillFind(self, dots, &out->emplace_back());
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return qx::files::Fold(a.name) < qx::files::Fold(b.name); });
    // As on Windows, a pattern may match an entry by its short name alone ("*~1.TXT").
    for (const Entry& info : entries)
      if (qx::files::WildcardMatch(pattern, info.name) ||
          (!info.shortName.empty() && qx::files::WildcardMatch(pattern, info.shortName)))
        FillFind(info, info.name, &out->emplace_back());
    return out->empty() ? ERROR_FILE_NOT_FOUND : 0;
  });
}

uint32_t MakeFolder(const Target& t) {
  if (t.isRoot) return ERROR_ALREADY_EXISTS;
  return With(t, [&](Session& s) { return s->MakeFolder(t.inner); });
}

uint32_t RemoveFolder(const Target& t) {
  return With(t, [&](Session& s) { return s->RemoveFolder(t.inner); });
}

uint32_t Delete(const Target& t) {
  if (t.isRoot) return ERROR_ACCESS_DENIED;
  if (!qx::files::share::DeleteAllowedKeyed(ShareKey(t))) return ERROR_SHARING_VIOLATION;
  return With(t, [&](Session& s) { return s->RemoveFile(t.inner); });
}

uint32_t Move(const Target& from, const Target& to, DWORD flags) {
  if (from.volume != to.volume) return ERROR_NOT_SAME_DEVICE;
  if (from.isRoot || to.isRoot) return ERROR_ACCESS_DENIED;
  for (const Target* t : {&from, &to})
    if (!qx::files::share::DeleteAllowedKeyed(ShareKey(*t))) return ERROR_SHARING_VIOLATION;
  return With(from, [&](Session& s) -> uint32_t {
    if (TooLong(to.inner, s->MaxPath())) return ERROR_FILENAME_EXCED_RANGE;
    uint32_t e = s->Move(from.inner, to.inner);
    if (e != ERROR_ALREADY_EXISTS || !(flags & MOVEFILE_REPLACE_EXISTING)) return e;
    Entry source, target;
    if (uint32_t r = s->Stat(from.inner, &source)) return r;
    if (uint32_t r = s->Stat(to.inner, &target)) return r;
    if ((source.attributes | target.attributes) & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
    if (uint32_t r = s->RemoveFile(to.inner)) return r;
    return s->Move(from.inner, to.inner);
  });
}

uint32_t Space(const Target& t, uint64_t* total, uint64_t* free) {
  return With(t, [&](Session& s) { return s->Space(free, total); });
}

namespace {

std::string UsePath(const std::string& guid) { return qx::MachineLockPath("volume-" + guid + ".use"); }

// Another open file description (any process) holds the byte, or one of `bytes` from it.
bool Held(int record, Use use, off_t bytes = 1) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(use);
  probe.l_len = bytes;
  return ::fcntl(record, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

uint32_t Refusal(int record, Use use) {
  if (use == Use::File) {  // one probe of the lock and dismount bytes; a second only to tell them apart
    if (!Held(record, Use::Lock, 2)) return 0;
    return Held(record, Use::Lock) ? ERROR_SHARING_VIOLATION : ERROR_NOT_READY;
  }
  if (use == Use::Lock && (Held(record, Use::File) || Held(record, Use::Lock))) return ERROR_ACCESS_DENIED;
  return 0;
}

}  // namespace

uint32_t TakeUse(const std::string& guid, Use use, int* fd) {
  std::string path = UsePath(guid);
  qx::KeptHostLock guard(path + ".guard");  // a check and its taking never interleave with another's
  if (!guard.ok()) return ERROR_LOCK_VIOLATION;
  int record = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (record < 0) return qx::files::ErrorFromErrno(errno);
  struct flock take {};
  take.l_type = F_RDLCK;
  take.l_whence = SEEK_SET;
  take.l_start = static_cast<off_t>(use);
  take.l_len = 1;
  uint32_t e = Refusal(record, use);
  if (!e && ::fcntl(record, F_OFD_SETLK, &take) != 0) e = qx::files::ErrorFromErrno(errno);
  if (e) {
    ::close(record);
    return e;
  }
  *fd = record;
  return 0;
}

namespace {

struct FileUse {
  int fd = -1;
  ~FileUse() {
    if (fd >= 0) ::close(fd);
  }
};

// The "files open" use for one more file of this process, held while *use is: the first file on
// the volume takes the byte, the next ones share it and the last to close gives it back. A file opened while it is held
// asks only whether the volume was dismounted since: no lock can have been taken, as a lock waits for every file to
// close.
uint32_t UseForFile(const std::string& guid, std::shared_ptr<const void>* use) {
  static std::mutex mutex;
  static auto* uses = new std::map<std::string, std::weak_ptr<FileUse>>;  // mutex; left to the process's end
  const std::string path = UsePath(guid);
  std::lock_guard<std::mutex> lock(mutex);
  if (uses->size() > 16) std::erase_if(*uses, [](const auto& u) { return u.second.expired(); });
  std::weak_ptr<FileUse>& kept = (*uses)[path];
  if (auto held = kept.lock()) {
    if (Held(held->fd, Use::Dismount)) return ERROR_NOT_READY;
    *use = std::move(held);
    return 0;
  }
  auto fresh = std::make_shared<FileUse>();
  if (uint32_t e = TakeUse(guid, Use::File, &fresh->fd)) return e;
  kept = fresh;
  *use = std::move(fresh);
  return 0;
}

}  // namespace

Hold::Hold(const std::string& guid) {
  if (tHeld) return;
  grip_ = std::make_unique<Grip>();
  grip_->root = qx::machine::Root(), grip_->guid = guid;
  tHeld = grip_.get();
}

Hold::~Hold() {
  if (!grip_) return;
  tHeld = nullptr;
  grip_->Release();
}

RawChange::RawChange(const std::string& guid) : lock_(qx::MachineLockPath("volume-" + guid)) {}

RawChange::~RawChange() {
  if (lock_.ok()) WriteGeneration(lock_.fd(), ReadGeneration(lock_.fd()) + 1);
}

bool FilesOpen(const std::string& guid) {
  int record = ::open(UsePath(guid).c_str(), O_RDWR | O_CLOEXEC);
  if (record < 0) return false;
  bool open = Held(record, Use::File);
  ::close(record);
  return open;
}

}  // namespace qx::volfiles
