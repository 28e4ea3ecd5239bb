// Disk, volume and partition handles over the machine's disk images.
#include "diskdevice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cwctype>
#include <map>

#include "letters.h"
#include "qx/clock.h"
#include "qx/devtree.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/utf8.h"
#include "volumefiles.h"

namespace qx::devices {
namespace {

using RuleKind = qx::faults::DiskRule::Kind;

constexpr uint32_t kHangLimitMs = 600000;  // a hanging open never outlives a test run

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::vector<DiskDevice*>> open;
  std::map<std::string, uint64_t> fired;   // fault rule -> times it fired in this process
  std::map<std::string, uint64_t> passed;  // fault rule -> matching transfers it let through first
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

struct Hangs {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<DWORD, bool> cancelled;  // thread id -> cancel requested
};

Hangs& TheHangs() {
  static Hangs* hangs = new Hangs;
  return *hangs;
}

bool StartsWithI(std::wstring_view s, std::wstring_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towupper(s[i]) != std::towupper(prefix[i])) return false;
  return true;
}

std::optional<uint32_t> Number(std::wstring_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  uint32_t n = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - L'0');
  }
  return n;
}

struct Request {
  Kind kind = Kind::Disk;
  uint32_t disk = 0, partition = 0;
  char letter = 0;
  std::string guid;
  std::string device;     // \Device\HarddiskVolumeN
  std::string interface;  // a device interface path: its node names the disk
};

std::optional<Request> Parse(std::wstring_view path) {
  if (!StartsWithI(path, L"\\\\.\\") && !StartsWithI(path, L"\\\\?\\")) return std::nullopt;
  std::wstring_view rest = path.substr(4);
  Request r;
  if (StartsWithI(rest, L"PhysicalDrive")) {
    auto n = Number(rest.substr(13));
    if (!n) return std::nullopt;
    r.disk = *n;
    return r;
  }
  if (rest.size() == 2 && rest[1] == L':' && std::iswalpha(rest[0]) && rest[0] < 128) {
    r.kind = Kind::Volume;
    r.letter = static_cast<char>(std::towupper(rest[0]));
    return r;
  }
  if (StartsWithI(rest, L"Volume{") && rest.size() == 44 && rest.back() == L'}') {
    r.kind = Kind::Volume;
    r.guid = qx::utf8::Encode(rest.substr(6));
    return r;
  }
  if (rest.find(L"#{") != std::wstring_view::npos) {
    r.interface = qx::utf8::Encode(path);
    return r;
  }
  if (StartsWithI(rest, L"GLOBALROOT\\Device\\HarddiskVolume")) {
    r.kind = Kind::Volume;
    r.device = qx::utf8::Encode(rest.substr(10));
    return r;
  }
  std::wstring_view device = L"GLOBALROOT\\Device\\Harddisk";
  if (StartsWithI(rest, device)) {
    rest = rest.substr(device.size());
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= L'0' && rest[digits] <= L'9') ++digits;
    auto disk = Number(rest.substr(0, digits));
    if (!disk || !StartsWithI(rest.substr(digits), L"\\Partition")) return std::nullopt;
    auto part = Number(rest.substr(digits + 10));
    if (!part) return std::nullopt;
    r.kind = *part ? Kind::Partition : Kind::Disk;
    r.disk = *disk;
    r.partition = *part;
    return r;
  }
  return std::nullopt;
}

bool WantsRead(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
bool WantsWrite(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA); }

bool Elevated() { return qx::process::Elevated(); }

// The rules of the disk (and of the volume) among the machine's and the test's fault rules.
std::vector<qx::faults::DiskRule> DeviceRules(uint32_t disk, const std::string& guid) {
  std::vector<qx::faults::DiskRule> out;
  for (const auto& r : qx::faults::DiskRules()) {
    if (r.disk == disk) out.push_back(r);
    if (!guid.empty() && !r.volume.empty() && qx::disks::SameGuid(r.volume, guid)) out.push_back(r);
  }
  return out;
}

// Blocks the opening thread until CancelSynchronousIo names it (995) or the limit passes.
uint32_t HangUntilCancelled() {
  Hangs& h = TheHangs();
  DWORD tid = GetCurrentThreadId();
  std::unique_lock<std::mutex> lock(h.mutex);
  h.cancelled[tid] = false;
  bool cancelled = qx::clock::WaitFor(lock, h.cv, kHangLimitMs, [&] { return h.cancelled[tid]; });
  h.cancelled.erase(tid);
  return cancelled ? ERROR_OPERATION_ABORTED : ERROR_SEM_TIMEOUT;
}

// The volume of the GPT partition with that id, found in the tables as they stand.
const qx::disks::Volume* ByPartitionId(const std::string& root, const qx::disks::State& state, const std::string& guid,
                                       const qx::disks::Disk** disk) {
  for (const auto& d : state.disks) {
    int fd = qx::disks::OpenImage(root, d, false);
    if (fd < 0) continue;
    auto layout = qx::parttable::Read({fd, d.size, d.sectorSize});
    ::close(fd);
    if (layout.style != qx::parttable::Style::Gpt) continue;
    for (const auto& e : layout.entries) {
      if (!qx::disks::SameGuid(qx::parttable::GuidText(e.id), guid)) continue;
      for (const auto& v : d.volumes)
        if (v.offset == e.start) {
          *disk = &d;
          return &v;
        }
    }
  }
  return nullptr;
}

bool Overlaps(uint64_t a, uint64_t an, uint64_t b, uint64_t bn) { return a < b + bn && b < a + an; }

// A holder_at rule's process starts holding the volume over its LBA (the disk when none is).
void ListHolder(const std::string& root, uint32_t number, const qx::faults::DiskRule& rule, uint32_t sectorSize) {
  std::string error;
  qx::disks::Update(
      root,
      [&](qx::disks::State& s, std::string*) {
        qx::disks::Disk* d = s.Find(number);
        if (!d) return false;
        qx::disks::Holder h{rule.pid, rule.process, ""};
        for (const auto& v : d->volumes)
          if (Overlaps(rule.value * sectorSize, sectorSize, v.offset, v.length)) h.volume = v.guid;
        for (const auto& old : d->holders)
          if (old.pid == h.pid && qx::disks::SameGuid(old.volume, h.volume)) return false;
        d->holders.push_back(h);
        return true;
      },
      &error);
}

}  // namespace

bool Consume(const std::string& id, std::optional<uint64_t> times, uint64_t after) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  uint64_t& passed = r.passed[id];
  if (passed < after) {
    ++passed;
    return false;
  }
  uint64_t& fired = r.fired[id];
  if (times && fired >= *times) return false;
  ++fired;
  return true;
}

bool CancelPendingOpen(DWORD tid) {
  Hangs& h = TheHangs();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.cancelled.find(tid);
  if (it == h.cancelled.end()) return false;
  it->second = true;
  h.cv.notify_all();
  return true;
}

size_t OthersOpen(const DiskDevice& self) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto& list = r.open[self.shareKey];
  return static_cast<size_t>(std::count_if(list.begin(), list.end(), [&](DiskDevice* d) { return d != &self; }));
}

DiskDevice::~DiskDevice() {
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& list = r.open[shareKey];
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  for (int use : {lockUse, dismountUse})
    if (use >= 0) ::close(use);
  if (fd >= 0) ::close(fd);
}

uint32_t DiskDevice::Connected() const {
  struct stat st;
  // Transfers ask on every call: disks.json is read again only once it was rewritten.
  std::array<int64_t, 4> key{};
  if (::stat((root + "/disks/disks.json").c_str(), &st) == 0)
    key = {static_cast<int64_t>(st.st_ino), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
  std::lock_guard<std::mutex> lock(plugMutex_);
  if (key == plugKey_ && key[0]) return plugAnswer_;
  std::string error;
  auto state = key[0] ? qx::disks::LoadShared(root, &error) : nullptr;
  const qx::disks::Disk* d = state ? state->Find(disk) : nullptr;
  plugKey_ = key;
  plugAnswer_ = d && d->plugs == plugs ? 0 : ERROR_DEVICE_NOT_CONNECTED;
  return plugAnswer_;
}

uint32_t DiskDevice::Unplugged(uint64_t n) {
  if (!Fault(RuleKind::UnplugAt, n)) return 0;
  std::string error;
  qx::disks::RemoveDisk(root, disk, &error);
  return ERROR_DEVICE_NOT_CONNECTED;
}

bool DiskDevice::Describe(qx::disks::State* state, const qx::disks::Disk** d) const {
  std::string error;
  if (!qx::disks::Load(root, state, &error)) return false;
  *d = state->Find(disk);
  return *d != nullptr;
}

uint32_t DiskDevice::Span(uint32_t size, uint64_t* n) const {
  if (position % sectorSize || size % sectorSize) return ERROR_INVALID_PARAMETER;
  if (position >= length) return ERROR_SECTOR_NOT_FOUND;
  *n = std::min<uint64_t>(size, length - position);
  return 0;
}

const qx::faults::DiskRule* DiskDevice::Fault(qx::faults::DiskRule::Kind kind, uint64_t n) const {
  uint64_t first = (base + position) / sectorSize, end = first + n / sectorSize;
  for (const auto& rule : rules) {
    if (rule.kind == kind && rule.value >= first && rule.value < end && Consume(rule.id, rule.times, rule.after))
      return &rule;
  }
  return nullptr;
}

uint32_t DiskDevice::Read(void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  if (!canRead) return ERROR_ACCESS_DENIED;
  if (uint32_t e = Connected()) return e;
  if (!media) return ERROR_NOT_READY;
  std::lock_guard<std::mutex> lock(mutex);
  uint64_t n = 0;
  if (size == 0) return Moved(0, done);
  if (uint32_t e = Span(size, &n)) return e;
  if (uint32_t e = Unplugged(n)) return e;
  if (auto* rule = Fault(RuleKind::ReadError, n)) return rule->error.value_or(ERROR_IO_DEVICE);
  uint64_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buffer) + got, n - got, static_cast<off_t>(base + position + got));
    if (r < 0) return ERROR_IO_DEVICE;
    if (r == 0) {  // a sparse image always reads whole; a truncated one reads zeros here
      std::fill(static_cast<char*>(buffer) + got, static_cast<char*>(buffer) + n, 0);
      break;
    }
    got += static_cast<uint64_t>(r);
  }
  return Moved(n, done);
}

uint32_t DiskDevice::Write(const void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  if (!canWrite || folderBacked) return ERROR_ACCESS_DENIED;
  if (uint32_t e = Connected()) return e;
  if (!media) return ERROR_NOT_READY;
  std::lock_guard<std::mutex> lock(mutex);
  uint64_t n = 0;
  if (size == 0) return Moved(0, done);
  if (uint32_t e = Span(size, &n)) return e;
  if (uint32_t e = Unplugged(n)) return e;
  for (const auto& [start, len] : folderRanges)
    if (Overlaps(base + position, n, start, len)) return ERROR_ACCESS_DENIED;
  // The file system's own files are written through it alone while any of them is open.
  if (!guid.empty() && !locked && qx::volfiles::FilesOpen(guid)) return ERROR_ACCESS_DENIED;
  // The file systems written over are held still for the write and read afresh after it.
  std::vector<std::unique_ptr<qx::volfiles::RawChange>> changes;
  if (!guid.empty() && !folderBacked) changes.push_back(std::make_unique<qx::volfiles::RawChange>(guid));
  for (const auto& v : imageVolumes) {
    if (!Overlaps(base + position, n, v.offset, v.length)) continue;
    if (qx::volfiles::FilesOpen(v.guid)) return ERROR_ACCESS_DENIED;
    changes.push_back(std::make_unique<qx::volfiles::RawChange>(v.guid));
  }
  if (auto* rule = Fault(RuleKind::WriteError, n)) return rule->error.value_or(ERROR_IO_DEVICE);
  if (auto* rule = Fault(RuleKind::ShortWrite, n)) n = (rule->value - (base + position) / sectorSize) * sectorSize;
  uint64_t put = 0;
  while (put < n) {
    ssize_t r =
        ::pwrite(fd, static_cast<const char*>(buffer) + put, n - put, static_cast<off_t>(base + position + put));
    if (r <= 0) return ERROR_IO_DEVICE;
    put += static_cast<uint64_t>(r);
  }
  if (auto* rule = Fault(RuleKind::HolderAt, n)) ListHolder(root, disk, *rule, sectorSize);
  return Moved(n, done);
}

uint32_t DiskDevice::Moved(uint64_t n, uint32_t* done) {
  position += n;
  *done = static_cast<uint32_t>(n);
  SetLastError(0);
  return 0;
}

uint32_t DiskDevice::Seek(int64_t distance, uint32_t method, int64_t* out) {
  std::lock_guard<std::mutex> lock(mutex);
  int64_t from;
  switch (method) {
    case FILE_BEGIN:
      from = 0;
      break;
    case FILE_CURRENT:
      from = static_cast<int64_t>(position);
      break;
    case FILE_END:
      from = static_cast<int64_t>(length);
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  int64_t to;
  if (__builtin_add_overflow(from, distance, &to) || to < 0) return ERROR_NEGATIVE_SEEK;
  position = static_cast<uint64_t>(to);
  *out = to;
  return 0;
}

uint32_t DiskDevice::Flush() {
  if (!canWrite) return ERROR_ACCESS_DENIED;
  if (uint32_t e = Connected()) return e;
  return ::fdatasync(fd) == 0 ? 0 : ERROR_IO_DEVICE;
}

std::optional<uint32_t> Open(std::wstring_view path, DWORD access, DWORD share, HANDLE* out) {
  auto request = Parse(path);
  if (!request) return std::nullopt;
  auto device = std::make_shared<DiskDevice>();
  device->root = qx::machine::Root();
  qx::disks::State state;
  std::string error;
  if (!qx::disks::Load(device->root, &state, &error)) return ERROR_FILE_NOT_FOUND;
  const qx::disks::Disk* disk = nullptr;
  const qx::disks::Volume* volume = nullptr;
  std::string guid = request->guid;
  if (request->kind == Kind::Volume) {
    if (request->letter) {
      auto target = qx::letters::OnDisks(state, request->letter);
      if (!target) return ERROR_FILE_NOT_FOUND;
      guid = target->guid;
      if (guid.empty()) *request = {Kind::Partition, target->disk, target->partition, 0, "", "", ""};
    } else if (!request->device.empty()) {
      auto target = qx::letters::DeviceTarget(state, request->device);
      if (!target) return ERROR_FILE_NOT_FOUND;
      guid = target->guid;
    }
  }
  if (!request->interface.empty()) {
    auto tree = qx::devtree::Build(*qx::machine::Current(), state);
    const qx::devtree::Node* node = qx::devtree::ByInterfacePath(tree, request->interface);
    if (!node || !node->disk || !node->present) return ERROR_FILE_NOT_FOUND;
    request->disk = *node->disk;
  }
  if (request->kind == Kind::Volume) {
    volume = state.FindVolume(guid, &disk);
    if (!volume && !request->guid.empty()) volume = ByPartitionId(device->root, state, guid, &disk);
    if (!volume) return ERROR_FILE_NOT_FOUND;
  } else {
    disk = state.Find(request->disk);
    if (!disk) return ERROR_FILE_NOT_FOUND;
  }
  device->kind = request->kind;
  device->disk = disk->number;
  device->plugs = disk->plugs;
  device->sectorSize = disk->sectorSize;
  device->media = disk->media;
  device->base = 0;
  device->length = disk->size / disk->sectorSize * disk->sectorSize;
  if (request->kind == Kind::Partition) {
    for (const auto& v : disk->volumes)
      if (v.partition == request->partition) volume = &v;
    if (!volume) {
      // A partition that is no volume (the MSR, say): found in the table as it stands.
      int fd = qx::disks::OpenImage(device->root, *disk, false);
      if (fd < 0) return ERROR_FILE_NOT_FOUND;
      auto layout = qx::parttable::Read({fd, disk->size, disk->sectorSize});
      ::close(fd);
      auto e = std::find_if(layout.entries.begin(), layout.entries.end(),
                            [&](const qx::parttable::Entry& x) { return x.number == request->partition; });
      if (e == layout.entries.end()) return ERROR_FILE_NOT_FOUND;
      device->partition = e->number;
      device->base = e->start;
      device->length = e->length;
      device->shareKey = device->root + "|partition:" + std::to_string(disk->number) + ":" + std::to_string(e->number);
    }
  }
  if (volume) {
    device->partition = volume->partition;
    device->guid = volume->guid;
    device->base = volume->offset;
    device->length = volume->length;
    device->folderBacked = !volume->folder.empty();
    device->shareKey = device->root + "|volume:" + volume->guid;
  } else if (device->shareKey.empty()) {
    device->shareKey = device->root + "|disk:" + std::to_string(disk->number);
    for (const auto& v : disk->volumes)
      if (!v.folder.empty()) device->folderRanges.emplace_back(v.offset, v.length);
  }
  if (!volume)
    for (const auto& v : disk->volumes)
      if (v.folder.empty()) device->imageVolumes.push_back({v.offset, v.length, v.guid});
  device->canRead = WantsRead(access);
  device->canWrite = WantsWrite(access);
  device->share = share;
  if ((device->canRead || device->canWrite) && !Elevated()) return ERROR_ACCESS_DENIED;
  device->rules = DeviceRules(disk->number, device->guid);
  for (const auto& rule : device->rules) {
    // The busy count is the rule's own times: its first K opens fail.
    if (rule.kind == RuleKind::OpenBusy && Consume(rule.id + " open_busy", rule.value)) return ERROR_SHARING_VIOLATION;
    if (rule.kind == RuleKind::HangOnOpen && Consume(rule.id, rule.times)) {
      if (uint32_t e = HangUntilCancelled()) return e;
    }
  }
  device->fd = qx::disks::OpenImage(device->root, *disk, device->canWrite);
  if (device->fd < 0) return ERROR_FILE_NOT_FOUND;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& list = r.open[device->shareKey];
    for (DiskDevice* other : list) {
      if (!other->canRead && !other->canWrite) continue;  // a handle without data access shares all
      bool conflict = (device->canRead && !(other->share & FILE_SHARE_READ)) ||
                      (device->canWrite && !(other->share & FILE_SHARE_WRITE)) ||
                      (other->canRead && !(share & FILE_SHARE_READ)) ||
                      (other->canWrite && !(share & FILE_SHARE_WRITE));
      if (conflict && (device->canRead || device->canWrite)) return ERROR_SHARING_VIOLATION;
    }
    list.push_back(device.get());
  }
  *out = qx::handles::Insert(device);
  return 0;
}

}  // namespace qx::devices
