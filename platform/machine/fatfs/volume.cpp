// The FAT driver: the boot sector's layout, the allocation table in memory with an undo journal,
// directories read whole, and the file and folder calls over them.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "names.h"
#include "ondisk.h"

namespace qx::fatfs {

namespace {

constexpr size_t kMaxSlots = 65536;  // the most entries a folder may hold
constexpr uint64_t kMaxFile = 0xFFFFFFFFull;
// Image writes reach the host in pieces: one pwrite(2) of a MiB into new page-cache pages took
// Linux 6.18 on ext4 about five times as long as four of 256 KiB.
constexpr size_t kWritePiece = 256 * 1024;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::vector<std::wstring> Split(std::wstring_view path) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'\\' && path[i] != L'/') continue;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

Stamp HostNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  ::localtime_r(&ts.tv_sec, &t);
  return MakeStamp(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                   static_cast<int>(ts.tv_nsec / 1000000));
}

std::wstring Latin1(std::string_view bytes) { return std::wstring(bytes.begin(), bytes.end()); }

struct Layout {
  uint32_t sector = 0, clusterBytes = 0, fats = 0, fatBytes = 0, rootSlots = 0, clusters = 0, rootCluster = 0;
  uint32_t fsInfo = 0;  // sector of FSInfo, 0 when none
  uint64_t fatStart = 0, rootStart = 0, dataStart = 0;
  int type = 0;
};

using Bytes = std::shared_ptr<std::vector<uint8_t>>;

// A folder read whole: its bytes and where each cluster of them lies. The bytes are shared with the
// folder as kept until the first change, which works on a copy: the copy notes what it came from
// and which slots changed since, so the kept folder takes in a change without comparing it whole.
struct Dir {
  uint32_t cluster = 0;  // 0: the fixed root of FAT12/16
  std::vector<uint32_t> chain;
  std::vector<uint32_t> fresh;  // clusters added by this call, zeroed on the device when placed
  Bytes bytes = std::make_shared<std::vector<uint8_t>>();
  Bytes from;                                    // the bytes copied at the first change; null before
  size_t changedFrom = SIZE_MAX, changedTo = 0;  // the slots changed since, [from, to)

  size_t Slots() const { return bytes->size() / kSlot; }
  const uint8_t* Slot(size_t i) const { return bytes->data() + i * kSlot; }
  uint8_t* Change(size_t i) {
    Own();
    changedFrom = std::min(changedFrom, i), changedTo = std::max(changedTo, i + 1);
    return bytes->data() + i * kSlot;
  }
  // More slots, free ones, at the end.
  void Grow(size_t slots) {
    Own();
    changedFrom = std::min(changedFrom, Slots()), changedTo = std::max(changedTo, slots);
    bytes->resize(slots * kSlot, 0);
  }
  // Only the slots in [first, last) differ from `kept`.
  bool OnlyChanged(const Bytes& kept, size_t first, size_t last) const {
    return from && from == kept && first <= changedFrom && changedTo <= last;
  }

 private:
  void Own() {
    if (bytes.use_count() == 1) return;
    from = bytes;
    bytes = std::make_shared<std::vector<uint8_t>>(*from);
    changedFrom = SIZE_MAX, changedTo = 0;
  }
};

struct Entry {
  Info info;
  uint32_t cluster = 0;
  size_t first = 0, slot = 0;  // first long-name slot and the short entry's slot
  bool IsFolder() const { return info.attributes & kFolder; }
};

}  // namespace

Stamp MakeStamp(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  Stamp s;
  s.date = static_cast<uint16_t>(std::clamp(year - 1980, 0, 127) << 9 | month << 5 | day);
  s.time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
  s.hundredths = static_cast<uint8_t>((second % 2) * 100 + millisecond / 10);
  return s;
}

uint32_t FileRange::Read(uint64_t offset, void* data, size_t n) {
  if (offset > length_ || n > length_ - offset) return code::kFileCorrupt;
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset_ + offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return code::kReadFault;
    if (got == 0) {  // a sparse image shorter than its volume reads as zeros
      std::memset(p, 0, n);
      return 0;
    }
    p += got, offset += static_cast<uint64_t>(got), n -= static_cast<size_t>(got);
  }
  return 0;
}

uint32_t FileRange::Write(uint64_t offset, const void* data, size_t n) {
  if (offset > length_ || n > length_ - offset) return code::kFileCorrupt;
  auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t put = ::pwrite(fd_, p, std::min(n, kWritePiece), static_cast<off_t>(offset_ + offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return errno == ENOSPC ? code::kDiskFull : code::kWriteFault;
    p += put, offset += static_cast<uint64_t>(put), n -= static_cast<size_t>(put);
  }
  return 0;
}

struct Volume::Impl {
  Device& dev;
  Options options;
  Layout L;
  std::vector<uint8_t> fat;  // the first table; every copy is written from it
  std::set<uint32_t> dirty;  // its sectors changed by this call
  std::vector<std::pair<uint32_t, uint32_t>> undo;
  uint32_t freeCount = 0, nextFree = 2;
  bool fsInfoValid = false;
  // The chain a file call walked last, by its first cluster (0: none), so a big file read or
  // written in chunks walks its chain once. Any change to the table drops it.
  uint32_t walkedFirst = 0;
  std::vector<uint32_t> walked;

  // Folders as this object last read or wrote them, by first cluster (0: the fixed root), parsed
  // and indexed by folded name. Good while the object is: its keeper drops it when another process
  // changed the volume or a change was left half-written.
  struct Known {
    std::vector<uint32_t> chain;
    Bytes bytes;                 // never changed in place: a Dir may share them
    size_t end = 0;              // the first slot that ends the folder (a zero byte), else the slot count
    std::vector<Entry> entries;  // by slot
    std::unordered_map<std::wstring, size_t> byName;   // long and short names; the first entry wins
    std::unordered_map<uint32_t, uint32_t> firsts;     // first clusters, each with how many entries start there
    std::unordered_map<std::string, uint32_t> shorts;  // the 11 bytes of short names, each with how many hold it
  };
  std::map<uint32_t, Known> known;
  std::vector<Entry> scratch;  // the entries of a folder changed in memory and not yet written

  Impl(Device& d, Options o) : dev(d), options(std::move(o)) {}

  // ---- the boot sector ----

  uint32_t ReadLayout() {
    uint8_t b[512];
    if (dev.Size() < 512) return code::kUnrecognizedVolume;
    if (uint32_t e = dev.Read(0, b, sizeof b)) return e;
    if ((b[0] != 0xEB && b[0] != 0xE9) || b[510] != 0x55 || b[511] != 0xAA) return code::kUnrecognizedVolume;
    uint32_t sector = Le16(b + 11), perCluster = b[13], reserved = Le16(b + 14), fats = b[16];
    uint32_t rootEntries = Le16(b + 17), fatSectors = Le16(b + 22) ? Le16(b + 22) : Le32(b + 36);
    uint64_t total = Le16(b + 19) ? Le16(b + 19) : Le32(b + 32);
    if (sector < 512 || sector > 4096 || !PowerOfTwo(sector) || !PowerOfTwo(perCluster) || fats == 0)
      return code::kUnrecognizedVolume;
    L.sector = sector;
    L.clusterBytes = sector * perCluster;
    L.fats = fats;
    uint64_t rootSectors = (rootEntries * kSlot + sector - 1) / sector;
    uint64_t meta = reserved + static_cast<uint64_t>(fats) * fatSectors + rootSectors;
    if (L.clusterBytes > 256 * 1024 || reserved == 0 || fatSectors == 0 || fats > 4) return code::kFileCorrupt;
    if (total * sector > dev.Size() || meta >= total) return code::kFileCorrupt;
    uint64_t clusters = (total - meta) / perCluster;
    L.type = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    if (clusters == 0 || clusters > 0x0FFFFFF5) return code::kFileCorrupt;
    L.clusters = static_cast<uint32_t>(clusters);
    L.fatStart = static_cast<uint64_t>(reserved) * sector;
    L.fatBytes = fatSectors * sector;
    L.rootStart = L.fatStart + static_cast<uint64_t>(fats) * L.fatBytes;
    L.rootSlots = rootEntries;
    L.dataStart = meta * sector;
    uint64_t need = L.type == 12 ? (clusters + 2) * 3 / 2 + 1 : (clusters + 2) * (L.type / 8);
    if (need > L.fatBytes) return code::kFileCorrupt;
    if (L.type != 32) return rootEntries == 0 ? code::kFileCorrupt : 0;
    if (rootEntries != 0 || Le16(b + 22) != 0) return code::kFileCorrupt;
    L.rootCluster = Le32(b + 44) & 0x0FFFFFFF;
    L.fsInfo = Le16(b + 48);
    if (!InRange(L.rootCluster)) return code::kFileCorrupt;
    if (L.fsInfo == 0 || L.fsInfo >= reserved) L.fsInfo = 0;
    return 0;
  }

  uint32_t ReadTables() {
    fat.resize(L.fatBytes);
    if (uint32_t e = dev.Read(L.fatStart, fat.data(), fat.size())) return e;
    freeCount = 0;
    for (uint32_t c = 2; c < L.clusters + 2; ++c) freeCount += Get(c) == 0;
    nextFree = 2;
    if (L.fsInfo == 0) return 0;
    std::vector<uint8_t> s(L.sector);
    if (uint32_t e = dev.Read(static_cast<uint64_t>(L.fsInfo) * L.sector, s.data(), s.size())) return e;
    fsInfoValid = Le32(s.data()) == 0x41615252 && Le32(s.data() + 484) == 0x61417272;
    uint32_t hint = fsInfoValid ? Le32(s.data() + 492) : 0;
    if (InRange(hint)) nextFree = hint;
    return 0;
  }

  // ---- the allocation table ----

  bool InRange(uint32_t c) const { return c >= 2 && c < L.clusters + 2; }
  uint32_t Eoc() const { return L.type == 12 ? 0xFFF : L.type == 16 ? 0xFFFF : 0x0FFFFFFF; }
  bool IsEnd(uint32_t v) const { return v >= (Eoc() & ~7u); }

  uint32_t Get(uint32_t c) const {
    if (L.type == 16) return Le16(&fat[c * 2]);
    if (L.type == 32) return Le32(&fat[c * 4]) & 0x0FFFFFFF;
    uint32_t pair = Le16(&fat[c + c / 2]);
    return c & 1 ? pair >> 4 : pair & 0xFFF;
  }

  void Set(uint32_t c, uint32_t v) {
    walkedFirst = 0;
    undo.emplace_back(c, Get(c));
    freeCount += (v == 0) - (Get(c) == 0);
    size_t at = L.type == 12 ? c + c / 2 : c * (L.type / 8), width = L.type == 32 ? 4 : 2;
    if (L.type == 16) Put16(&fat[at], v);
    if (L.type == 32) Put32(&fat[at], (Le32(&fat[at]) & 0xF0000000) | (v & 0x0FFFFFFF));
    if (L.type == 12) {
      uint32_t pair = Le16(&fat[at]);
      Put16(&fat[at], c & 1 ? (pair & 0x000F) | v << 4 : (pair & 0xF000) | (v & 0xFFF));
    }
    dirty.insert(static_cast<uint32_t>(at / L.sector));
    dirty.insert(static_cast<uint32_t>((at + width - 1) / L.sector));
  }

  void Rollback() {
    std::vector<std::pair<uint32_t, uint32_t>> back;
    back.swap(undo);
    for (auto it = back.rbegin(); it != back.rend(); ++it) Set(it->first, it->second);
    undo.clear();
    dirty.clear();
  }

  // The clusters of a chain, checked: each in range, at most `most` of them and never more than
  // the cluster count, so a loop ends the walk.
  uint32_t Chain(uint32_t first, std::vector<uint32_t>* out, uint32_t most = UINT32_MAX) const {
    out->clear();
    if (first == 0) return 0;
    for (uint32_t c = first;;) {
      if (!InRange(c) || out->size() >= std::min(most, L.clusters)) return code::kFileCorrupt;
      out->push_back(c);
      uint32_t next = Get(c);
      if (IsEnd(next)) return 0;
      c = next;
    }
  }

  // n free clusters linked after `tail` (0: a new chain), in memory; 112 when too few are free.
  uint32_t Allocate(uint32_t n, uint32_t tail, std::vector<uint32_t>* added) {
    if (n > freeCount) return code::kDiskFull;
    for (uint32_t i = 0, c = nextFree; added->size() < n && i < L.clusters; ++i, ++c) {
      if (!InRange(c)) c = 2;
      if (Get(c) != 0) continue;
      Set(c, Eoc());
      if (tail) Set(tail, c);
      added->push_back(tail = c);
      nextFree = c + 1;
    }
    return added->size() == n ? 0 : code::kFileCorrupt;
  }

  void Release(const std::vector<uint32_t>& chain, size_t from) {
    for (size_t i = from; i < chain.size(); ++i) {
      Set(chain[i], 0);
      known.erase(chain[i]);  // a folder freed here may come back as another one
    }
  }

  // Writes every changed table sector to each copy, then FSInfo's count and hint.
  uint32_t Flush() {
    for (uint32_t s : dirty)
      for (uint32_t copy = 0; copy < L.fats; ++copy) {
        uint64_t at = L.fatStart + static_cast<uint64_t>(copy) * L.fatBytes + static_cast<uint64_t>(s) * L.sector;
        if (uint32_t e = dev.Write(at, &fat[static_cast<size_t>(s) * L.sector], L.sector)) return e;
      }
    bool changed = !dirty.empty();
    dirty.clear();
    undo.clear();
    if (!changed || !fsInfoValid) return 0;
    uint8_t counts[8];
    Put32(counts, freeCount);
    Put32(counts + 4, InRange(nextFree) ? nextFree : 2);
    return dev.Write(static_cast<uint64_t>(L.fsInfo) * L.sector + 488, counts, sizeof counts);
  }

  // ---- data ----

  uint64_t ClusterAt(uint32_t c) const { return L.dataStart + static_cast<uint64_t>(c - 2) * L.clusterBytes; }

  // Reads or writes (data null: zeros) bytes [offset, offset + n) of a chain, one run of
  // consecutive clusters at a time.
  uint32_t Span(const std::vector<uint32_t>& chain, uint64_t offset, uint8_t* in, const uint8_t* out, size_t n) {
    static const std::vector<uint8_t> zeros(64 * 1024);
    while (n > 0) {
      size_t index = static_cast<size_t>(offset / L.clusterBytes), run = 1;
      if (index >= chain.size()) return code::kFileCorrupt;
      while (index + run < chain.size() && chain[index + run] == chain[index] + run) ++run;
      uint64_t within = offset % L.clusterBytes;
      size_t step = static_cast<size_t>(std::min<uint64_t>(n, run * L.clusterBytes - within));
      if (!in && !out) step = std::min(step, zeros.size());
      uint64_t at = ClusterAt(chain[index]) + within;
      uint32_t e = in ? dev.Read(at, in, step) : dev.Write(at, out ? out : zeros.data(), step);
      if (e) return e;
      if (in) in += step;
      if (out) out += step;
      offset += step, n -= step;
    }
    return 0;
  }

  uint32_t ZeroClusters(const std::vector<uint32_t>& clusters) {
    for (uint32_t c : clusters)
      if (uint32_t e = Span({c}, 0, nullptr, nullptr, L.clusterBytes)) return e;
    return 0;
  }

  // ---- folders ----

  uint32_t LoadDir(uint32_t cluster, Dir* d) {
    *d = Dir();
    if (cluster == 0 && L.type == 32) cluster = L.rootCluster;
    d->cluster = cluster;
    if (auto it = known.find(cluster); it != known.end()) {
      d->chain = it->second.chain, d->bytes = it->second.bytes;
      return 0;
    }
    std::vector<uint8_t>& bytes = *d->bytes;
    if (cluster == 0) {
      bytes.resize(static_cast<size_t>(L.rootSlots) * kSlot);
      if (uint32_t e = dev.Read(L.rootStart, bytes.data(), bytes.size())) return e;
      return Remember(*d), 0;
    }
    if (uint32_t e = Chain(cluster, &d->chain)) return e;
    if (static_cast<uint64_t>(d->chain.size()) * L.clusterBytes > kMaxSlots * kSlot) return code::kFileCorrupt;
    bytes.resize(d->chain.size() * L.clusterBytes);
    if (uint32_t e = Span(d->chain, 0, bytes.data(), nullptr, bytes.size())) return e;
    return Remember(*d), 0;
  }

  // The folder as it now is on the device.
  void Remember(const Dir& d) {
    Known& k = known[d.cluster];
    k.chain = d.chain, k.bytes = d.bytes;
    k.entries.clear();
    k.byName.clear();
    k.firsts.clear();
    k.shorts.clear();
    Add(k, ParseBytes(d, 0, &k.end));
  }

  void Add(Known& k, std::vector<Entry> entries) {
    for (Entry& e : entries) {
      k.byName.try_emplace(Folded(e.info.name), k.entries.size());
      k.byName.try_emplace(Folded(DecodeOem(e.info.shortName)), k.entries.size());
      if (e.cluster) ++k.firsts[e.cluster];
      ++k.shorts[RawShort(k.bytes->data() + e.slot * kSlot)];
      k.entries.push_back(std::move(e));
    }
  }

  static std::string RawShort(const uint8_t* slot) { return std::string(reinterpret_cast<const char*>(slot), 11); }

  // Slots written from `first` on, past every kept entry, with nothing before them changed: only
  // they are read. False when the folder must be read whole.
  bool RememberAppended(const Dir& d, size_t first) {
    auto it = known.find(d.cluster);
    if (it == known.end()) return false;
    Known& k = it->second;
    const std::vector<uint8_t>&now = *d.bytes, &was = *k.bytes;
    if (now.size() < was.size() || first * kSlot > was.size()) return false;
    if (!k.entries.empty() && k.entries.back().slot >= first) return false;
    // An end mark before them: a whole read stops there.
    if (d.OnlyChanged(k.bytes, first, SIZE_MAX)) {
      if (k.end < first) return false;
    } else {
      if (std::memcmp(now.data(), was.data(), first * kSlot) != 0) return false;
      for (size_t i = 0; i < first; ++i)
        if (now[i * kSlot] == 0) return false;
    }
    k.chain = d.chain, k.bytes = d.bytes;
    Add(k, ParseBytes(d, first, &k.end));
    return true;
  }

  // After one short entry's own fields changed (size, cluster, times, attributes), only it is read
  // again; anything else reads the whole folder.
  void RememberSlot(const Dir& d, size_t slot) {
    auto it = known.find(d.cluster);
    if (it == known.end() || it->second.bytes->size() != d.bytes->size()) {
      if (!RememberAppended(d, slot)) Remember(d);
      return;
    }
    Known& k = it->second;
    const uint8_t *now = d.Slot(slot), *was = k.bytes->data() + slot * kSlot;
    auto entry = std::lower_bound(k.entries.begin(), k.entries.end(), slot,
                                  [](const Entry& e, size_t at) { return e.slot < at; });
    const bool ownFields = entry != k.entries.end() && entry->slot == slot && std::memcmp(now, was, 11) == 0 &&
                           now[12] == was[12] &&
                           (now[11] & (kLabel | kFolder | kLongAttr)) == (was[11] & (kLabel | kFolder | kLongAttr));
    if (!ownFields || !(d.OnlyChanged(k.bytes, slot, slot + 1) || SameBeside(*d.bytes, *k.bytes, slot))) {
      if (!RememberAppended(d, slot)) Remember(d);
      return;
    }
    k.bytes = d.bytes;
    if (entry->cluster && --k.firsts[entry->cluster] == 0) k.firsts.erase(entry->cluster);
    ReadFields(now, &*entry);
    if (entry->cluster) ++k.firsts[entry->cluster];
  }

  // Two folders of one size alike but for one slot.
  static bool SameBeside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t slot) {
    const size_t end = slot * kSlot + kSlot;
    return std::memcmp(a.data(), b.data(), slot * kSlot) == 0 &&
           std::memcmp(a.data() + end, b.data() + end, a.size() - end) == 0;
  }

  static std::wstring Folded(std::wstring name) {
    for (auto& c : name) c = Upcase(c);
    return name;
  }

  uint64_t SlotAt(const Dir& d, size_t slot) const {
    uint64_t byte = static_cast<uint64_t>(slot) * kSlot;
    if (d.cluster == 0) return L.rootStart + byte;
    return ClusterAt(d.chain[byte / L.clusterBytes]) + byte % L.clusterBytes;
  }

  uint32_t WriteSlots(Dir& d, size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i)
      if (uint32_t e = dev.Write(SlotAt(d, i), d.Slot(i), kSlot)) return known.clear(), e;
    if (count == 1) return RememberSlot(d, first), 0;
    if (!RememberAppended(d, first)) Remember(d);
    return 0;
  }

  std::wstring DecodeOem(std::string_view bytes) const {
    return options.decodeOem ? options.decodeOem(bytes) : Latin1(bytes);
  }

  // What is kept of a folder while its bytes are the ones kept; null otherwise.
  const Known* Kept(const Dir& d) const {
    auto it = known.find(d.cluster);
    return it != known.end() && it->second.bytes == d.bytes ? &it->second : nullptr;
  }

  // The entries of a folder: those kept for it while its bytes are the ones kept, else read anew.
  const std::vector<Entry>& Parse(const Dir& d) {
    if (const Known* k = Kept(d)) return k->entries;
    scratch = ParseBytes(d);
    return scratch;
  }

  // The entries of a folder's bytes, without "." and "..", labels and orphaned long-name parts.
  // From `from` on: a slot where no long name is pending. *end: the slot it stopped at.
  std::vector<Entry> ParseBytes(const Dir& d, size_t from = 0, size_t* end = nullptr) const {
    std::vector<Entry> out;
    std::u16string longName;
    int expect = 0;  // the long-name part the next slot should be, 0 when none is pending
    uint8_t sum = 0;
    size_t first = 0;
    if (end) *end = d.Slots();
    for (size_t i = from; i < d.Slots(); ++i) {
      const uint8_t* s = d.Slot(i);
      if (s[0] == 0) {
        if (end) *end = i;
        break;
      }
      if (s[0] == kFree) {
        expect = 0;
        continue;
      }
      if ((s[11] & 0x3F) == kLongAttr) {
        int order = s[0] & 0x1F;
        if (s[0] & 0x40) {
          expect = order, sum = s[13], first = i;
          longName.assign(static_cast<size_t>(order) * 13, u'\0');
        }
        if (order == 0 || order != expect || s[13] != sum) {
          expect = 0;
          continue;
        }
        static const int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int k = 0; k < 13; ++k) longName[static_cast<size_t>(order - 1) * 13 + k] = Le16(s + kAt[k]);
        expect = order == 1 ? -1 : order - 1;
        continue;
      }
      bool withLong = expect == -1 && Checksum(s) == sum;
      expect = 0;
      if ((s[11] & kLabel) || s[0] == '.') continue;
      Entry e;
      e.slot = i;
      e.first = withLong ? first : i;
      e.info.shortName = ShownShort(s, 0);
      if (withLong) {
        longName.resize(std::min(longName.find(u'\0'), longName.size()));
        e.info.name = FromUtf16(longName);
      } else {
        e.info.name = DecodeOem(ShownShort(s, s[12]));
      }
      ReadFields(s, &e);
      out.push_back(std::move(e));
    }
    return out;
  }

  // A short entry's own fields: everything but its names.
  void ReadFields(const uint8_t* s, Entry* e) const {
    e->info.attributes = s[11];
    e->cluster = Le16(s + 26) | (L.type == 32 ? static_cast<uint32_t>(Le16(s + 20)) << 16 : 0);
    e->info.size = Le32(s + 28);
    e->info.created = {Le16(s + 16), Le16(s + 14), s[13]};
    e->info.accessed = {Le16(s + 18), 0, 0};
    e->info.written = {Le16(s + 24), Le16(s + 22), 0};
  }

  // The entry of a folder with that name (long or short, without case); null when none.
  const Entry* Find(const Dir& d, std::wstring_view name) {
    if (const Known* k = Kept(d)) {
      auto hit = k->byName.find(Folded(std::wstring(name)));
      return hit == k->byName.end() ? nullptr : &k->entries[hit->second];
    }
    for (const Entry& e : Parse(d))
      if (SameName(e.info.name, name) || SameName(DecodeOem(e.info.shortName), name)) return &e;
    return nullptr;
  }

  // The folder that `parts` names: 3 when a part is missing or a file.
  uint32_t WalkFolders(const std::vector<std::wstring>& parts, size_t count, Dir* d) {
    if (uint32_t e = LoadDir(0, d)) return e;
    for (size_t i = 0; i < count; ++i) {
      const Entry* e = Find(*d, parts[i]);
      if (!e || !e->IsFolder()) return code::kPathNotFound;
      const uint32_t next = e->cluster;  // e lives in the kept folders, which the load may change
      if (!InRange(next)) return code::kFileCorrupt;
      if (uint32_t r = LoadDir(next, d)) return r;
    }
    return 0;
  }

  // The entry a path names and the folder holding it; *root when the path is the root.
  uint32_t Resolve(std::wstring_view path, Dir* parent, Entry* entry, bool* root = nullptr) {
    std::vector<std::wstring> parts = Split(path);
    if (root) *root = parts.empty();
    if (parts.empty()) return root ? LoadDir(0, parent) : code::kAccessDenied;
    if (uint32_t e = WalkFolders(parts, parts.size() - 1, parent)) return e;
    const Entry* e = Find(*parent, parts.back());
    if (!e) return code::kFileNotFound;
    *entry = *e;
    return 0;
  }

  // The folder a new name goes into and the checked name.
  uint32_t ResolveNew(std::wstring_view path, Dir* parent, std::wstring* name) {
    std::vector<std::wstring> parts = Split(path);
    if (parts.empty()) return code::kAccessDenied;
    if (uint32_t e = CheckName(parts.back())) return e;
    *name = parts.back();
    return WalkFolders(parts, parts.size() - 1, parent);
  }

  // ---- new entries ----

  // count free slots in a row, growing a cluster folder when none are; 82 in a full fixed root.
  uint32_t Reserve(Dir& d, size_t count, size_t* at) {
    size_t run = 0;
    for (size_t i = 0; i < d.Slots(); ++i) {
      uint8_t b = d.Slot(i)[0];
      run = (b == 0 || b == kFree) ? run + 1 : 0;
      if (run == count) return *at = i + 1 - count, 0;
    }
    if (d.cluster == 0) return code::kCannotMake;
    size_t slotsPer = L.clusterBytes / kSlot, grow = (count - run + slotsPer - 1) / slotsPer;
    if (d.Slots() + grow * slotsPer > kMaxSlots) return code::kCannotMake;
    std::vector<uint32_t> added;
    if (uint32_t e = Allocate(static_cast<uint32_t>(grow), d.chain.back(), &added)) return e;
    d.chain.insert(d.chain.end(), added.begin(), added.end());
    d.fresh.insert(d.fresh.end(), added.begin(), added.end());
    *at = d.Slots() - run;
    d.Grow(d.chain.size() * L.clusterBytes / kSlot);
    return 0;
  }

  // The long-name slots and short entry of `name`, with the short entry's fields from `model`.
  // *firstSlot: where its long-name slots begin (the short one when it has none).
  uint32_t Place(Dir& d, std::wstring_view name, const uint8_t* model, size_t* firstSlot, size_t* shortSlot,
                 size_t skip = SIZE_MAX) {
    const Known* k = Kept(d);
    const std::vector<Entry>& existing = Parse(d);
    auto taken = [&](const uint8_t* raw) {
      if (k) {
        auto it = k->shorts.find(RawShort(raw));
        bool skipped = skip < d.Slots() && std::memcmp(d.Slot(skip), raw, 11) == 0;
        return it != k->shorts.end() && it->second > (skipped ? 1u : 0u);
      }
      for (const Entry& e : existing)
        if (e.slot != skip && std::memcmp(d.Slot(e.slot), raw, 11) == 0) return true;
      return false;
    };
    ShortPlan plan = PlanShort(name, taken);
    if (!plan.ok) return code::kCannotMake;
    std::u16string wide = ToUtf16(name);
    size_t parts = plan.needsLong ? (wide.size() + 12) / 13 : 0, at = 0;
    if (uint32_t e = Reserve(d, parts + 1, &at)) return e;
    uint8_t sum = Checksum(plan.raw);
    static const int kAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t p = 0; p < parts; ++p) {
      uint8_t* s = d.Change(at + parts - 1 - p);
      std::memset(s, 0, kSlot);
      s[0] = static_cast<uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0));
      s[11] = kLongAttr, s[13] = sum;
      for (size_t k = 0; k < 13; ++k) {
        size_t i = p * 13 + k;
        Put16(s + kAt[k], i < wide.size() ? wide[i] : i == wide.size() ? 0 : 0xFFFF);
      }
    }
    uint8_t* s = d.Change(at + parts);
    std::memcpy(s, model, kSlot);
    std::memcpy(s, plan.raw, 11);
    s[12] = plan.caseBits;
    *firstSlot = at, *shortSlot = at + parts;
    return 0;
  }

  // Zeroes the folder's new clusters, then writes slots [first, last].
  uint32_t Commit(Dir& d, size_t first, size_t last) {
    if (uint32_t e = ZeroClusters(d.fresh)) return e;
    d.fresh.clear();
    return WriteSlots(d, first, last - first + 1);
  }

  void Model(uint8_t* s, uint8_t attributes, uint32_t cluster, uint32_t size) {
    Stamp now = options.now ? options.now() : HostNow();
    std::memset(s, 0, kSlot);
    s[11] = attributes, s[13] = now.hundredths;
    Put16(s + 14, now.time), Put16(s + 16, now.date), Put16(s + 18, now.date);
    Put16(s + 22, now.time), Put16(s + 24, now.date);
    SetCluster(s, cluster);
    Put32(s + 28, size);
  }

  void SetCluster(uint8_t* s, uint32_t cluster) {
    Put16(s + 26, cluster & 0xFFFF);
    Put16(s + 20, L.type == 32 ? cluster >> 16 : 0);
  }

  void Touch(uint8_t* s) {
    Stamp now = options.now ? options.now() : HostNow();
    Put16(s + 22, now.time), Put16(s + 24, now.date), Put16(s + 18, now.date);
    s[11] |= kArchive;
  }

  uint32_t Free(Dir& d, const Entry& e) {
    for (size_t i = e.first; i <= e.slot; ++i) d.Change(i)[0] = kFree;
    return WriteSlots(d, e.first, e.slot - e.first + 1);
  }

  // ---- calls ----

  // The file a path names, its folder and chain, checked against its size: a chain shorter or
  // longer than the size needs, or one that takes in another entry of its folder, is cross-linked
  // or cut, and changing it would free or overwrite clusters that are not the file's.
  uint32_t OpenFile(std::wstring_view path, Dir* d, Entry* e, std::vector<uint32_t>* chain) {
    if (uint32_t r = Resolve(path, d, e)) return r;
    if (e->IsFolder()) return code::kAccessDenied;
    uint64_t need = (static_cast<uint64_t>(e->info.size) + L.clusterBytes - 1) / L.clusterBytes;
    if (e->cluster != 0 && e->cluster == walkedFirst) {
      chain->swap(walked);  // the caller gives it back through Walked()
      walkedFirst = 0;
    } else if (uint32_t r = Chain(e->cluster, chain, static_cast<uint32_t>(need))) {
      return r;
    } else if (TakesInAnother(*d, *e, *chain)) {
      return code::kFileCorrupt;
    }
    return chain->size() != need ? code::kFileCorrupt : 0;
  }

  // The chain holds the first cluster of another file or folder beside it. Only the folder at hand
  // is looked at: its entries are already read.
  bool TakesInAnother(const Dir& d, const Entry& e, const std::vector<uint32_t>& chain) {
    if (chain.empty()) return false;
    if (const Known* k = Kept(d))  // e is one of its entries
      return std::any_of(chain.begin(), chain.end(), [&](uint32_t c) {
        auto it = k->firsts.find(c);
        return it != k->firsts.end() && it->second > (c == e.cluster ? 1u : 0u);
      });
    std::unordered_set<uint32_t> firsts;
    for (const Entry& other : Parse(d))
      if (other.slot != e.slot && other.cluster != 0) firsts.insert(other.cluster);
    if (firsts.empty()) return false;
    return std::any_of(chain.begin(), chain.end(), [&](uint32_t c) { return firsts.count(c) != 0; });
  }

  // Grows or cuts the chain to hold `size` bytes, in memory.
  uint32_t Fit(Entry& e, std::vector<uint32_t>& chain, uint64_t size) {
    size_t want = static_cast<size_t>((size + L.clusterBytes - 1) / L.clusterBytes);
    if (want < chain.size()) {
      Release(chain, want);
      if (want) Set(chain[want - 1], Eoc());
      chain.resize(want);
    } else if (want > chain.size()) {
      std::vector<uint32_t> added;
      uint32_t tail = chain.empty() ? 0 : chain.back();
      if (uint32_t r = Allocate(static_cast<uint32_t>(want - chain.size()), tail, &added)) return r;
      chain.insert(chain.end(), added.begin(), added.end());
    }
    e.cluster = chain.empty() ? 0 : chain.front();
    return 0;
  }

  // Records size, first cluster and write time in the entry, then the table.
  uint32_t Finish(Dir& d, const Entry& e, uint32_t size) {
    uint8_t* s = d.Change(e.slot);
    SetCluster(s, e.cluster);
    Put32(s + 28, size);
    Touch(s);
    if (uint32_t r = Flush()) return r;
    return WriteSlots(d, e.slot, 1);
  }

  uint32_t Resize(std::wstring_view path, uint64_t size, uint64_t offset, const uint8_t* data, size_t n) {
    Dir d;
    Entry e;
    std::vector<uint32_t> chain;
    if (uint32_t r = OpenFile(path, &d, &e, &chain)) return r;
    if (e.info.attributes & kReadOnly) return code::kAccessDenied;
    if (size > kMaxFile) return code::kFileTooLarge;
    uint64_t old = e.info.size;
    if (uint32_t r = Fit(e, chain, size)) return Rollback(), r;
    if (size > old && offset > old)
      if (uint32_t r = Span(chain, old, nullptr, nullptr, static_cast<size_t>(std::min(offset, size) - old)))
        return Rollback(), r;
    if (n > 0)
      if (uint32_t r = Span(chain, offset, nullptr, data, n)) return Rollback(), r;
    if (uint32_t r = Finish(d, e, static_cast<uint32_t>(size))) return r;
    Walked(e.cluster, chain);
    return 0;
  }

  // Keeps the chain of a file whose first cluster is `first`, as the table now holds it.
  void Walked(uint32_t first, std::vector<uint32_t>& chain) {
    walked.swap(chain);
    walkedFirst = first;
  }

  // A file's data goes to its clusters before the table and the entry that name them.
  uint32_t Make(std::wstring_view path, uint8_t attributes, bool folder, const uint8_t* data = nullptr, size_t n = 0) {
    Dir d;
    std::wstring name;
    if (uint32_t r = ResolveNew(path, &d, &name)) return r;
    if (Find(d, name)) return folder ? code::kAlreadyExists : code::kFileExists;
    if (n > kMaxFile) return code::kFileTooLarge;
    std::vector<uint32_t> own;
    const size_t clusters = folder ? 1 : (n + L.clusterBytes - 1) / L.clusterBytes;
    if (clusters)
      if (uint32_t r = Allocate(static_cast<uint32_t>(clusters), 0, &own)) return Rollback(), r;
    uint8_t model[kSlot];
    Model(model, folder ? kFolder : static_cast<uint8_t>(attributes & 0x27), own.empty() ? 0 : own[0],
          static_cast<uint32_t>(n));
    size_t first = 0, slot = 0;
    if (uint32_t r = Place(d, name, model, &first, &slot)) return Rollback(), r;
    if (folder)
      if (uint32_t r = WriteDots(own[0], d.cluster == L.rootCluster ? 0 : d.cluster, model)) return r;
    if (n)
      if (uint32_t r = Span(own, 0, nullptr, data, n)) return Rollback(), r;
    if (uint32_t r = Flush()) return r;
    if (uint32_t r = Commit(d, first, slot)) return r;
    if (n) Walked(own[0], own);
    return 0;
  }

  uint32_t WriteDots(uint32_t cluster, uint32_t parent, const uint8_t* model) {
    std::vector<uint8_t> c(L.clusterBytes, 0);
    for (int i = 0; i < 2; ++i) {
      uint8_t* s = c.data() + i * kSlot;
      std::memcpy(s, model, kSlot);
      std::memset(s, ' ', 11);
      std::memset(s, '.', i + 1);
      s[11] = kFolder;
      SetCluster(s, i == 0 ? cluster : parent);
    }
    return dev.Write(ClusterAt(cluster), c.data(), c.size());
  }
};

Volume::Volume(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Volume::~Volume() = default;

uint32_t Volume::Open(Device& device, std::unique_ptr<Volume>* out, Options options) {
  auto impl = std::make_unique<Impl>(device, std::move(options));
  if (uint32_t e = impl->ReadLayout()) return e;
  if (uint32_t e = impl->ReadTables()) return e;
  out->reset(new Volume(std::move(impl)));
  return 0;
}

int Volume::Type() const { return impl_->L.type; }
bool Volume::Settled() const { return impl_->undo.empty() && impl_->dirty.empty(); }
uint32_t Volume::ClusterBytes() const { return impl_->L.clusterBytes; }

uint32_t Volume::Stat(std::wstring_view path, Info* info) {
  Dir d;
  Entry e;
  bool root = false;
  if (uint32_t r = impl_->Resolve(path, &d, &e, &root)) return r;
  *info = root ? Info{L"", "", kFolder, 0, {}, {}, {}} : e.info;
  return 0;
}

uint32_t Volume::List(std::wstring_view folder, std::vector<Info>* entries) {
  Dir d;
  Entry e;
  bool root = false;
  if (uint32_t r = impl_->Resolve(folder, &d, &e, &root)) return r;
  if (!root && !e.IsFolder()) return code::kDirectory;
  if (!root && !impl_->InRange(e.cluster)) return code::kFileCorrupt;
  if (!root)
    if (uint32_t r = impl_->LoadDir(e.cluster, &d)) return r;
  entries->clear();
  for (const Entry& x : impl_->Parse(d)) entries->push_back(x.info);
  return 0;
}

uint32_t Volume::Read(std::wstring_view path, uint64_t offset, void* data, size_t n, size_t* got) {
  *got = 0;
  Dir d;
  Entry e;
  std::vector<uint32_t> chain;
  if (uint32_t r = impl_->OpenFile(path, &d, &e, &chain)) return r;
  if (offset >= e.info.size) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, e.info.size - offset));
  if (uint32_t r = impl_->Span(chain, offset, static_cast<uint8_t*>(data), nullptr, n)) return r;
  impl_->Walked(e.cluster, chain);
  *got = n;
  return 0;
}

uint32_t Volume::Write(std::wstring_view path, uint64_t offset, const void* data, size_t n) {
  Info info;
  if (uint32_t r = Stat(path, &info)) return r;
  if (offset + n > kMaxFile) return code::kFileTooLarge;
  if (n == 0) return 0;
  uint64_t size = std::max<uint64_t>(info.size, offset + n);
  return impl_->Resize(path, size, offset, static_cast<const uint8_t*>(data), n);
}

uint32_t Volume::SetSize(std::wstring_view path, uint64_t size) {
  return impl_->Resize(path, size, kMaxFile + 1, nullptr, 0);
}

uint32_t Volume::MakeFile(std::wstring_view path, uint8_t attributes, const void* data, size_t n) {
  return impl_->Make(path, attributes, false, static_cast<const uint8_t*>(data), n);
}
uint32_t Volume::MakeFolder(std::wstring_view path) { return impl_->Make(path, kFolder, true); }

uint32_t Volume::RemoveFile(std::wstring_view path) {
  Dir d;
  Entry e;
  std::vector<uint32_t> chain;
  if (uint32_t r = impl_->OpenFile(path, &d, &e, &chain)) return r;
  if (e.info.attributes & kReadOnly) return code::kAccessDenied;
  impl_->Release(chain, 0);
  if (uint32_t r = impl_->Free(d, e)) return r;
  return impl_->Flush();
}

uint32_t Volume::RemoveFolder(std::wstring_view path) {
  Dir d, inner;
  Entry e;
  bool root = false;
  if (uint32_t r = impl_->Resolve(path, &d, &e, &root)) return r;
  if (root) return code::kAccessDenied;
  if (!e.IsFolder()) return code::kDirectory;
  if (!impl_->InRange(e.cluster)) return code::kFileCorrupt;
  if (uint32_t r = impl_->LoadDir(e.cluster, &inner)) return r;
  if (!impl_->Parse(inner).empty()) return code::kDirNotEmpty;
  impl_->Release(inner.chain, 0);
  if (uint32_t r = impl_->Free(d, e)) return r;
  return impl_->Flush();
}

uint32_t Volume::Move(std::wstring_view from, std::wstring_view to) {
  Dir source, target;
  Entry e;
  std::wstring name;
  if (uint32_t r = impl_->Resolve(from, &source, &e)) return r;
  if (uint32_t r = impl_->ResolveNew(to, &target, &name)) return r;
  bool same = target.cluster == source.cluster;
  Dir& into = same ? source : target;
  const Entry* there = impl_->Find(into, name);
  if (there && !(same && there->slot == e.slot)) return code::kAlreadyExists;
  if (e.IsFolder() && !same) {
    // A folder cannot go inside itself: walk the target's parents up to the root.
    Dir up = target;
    for (uint32_t depth = 0; up.cluster != 0 && up.cluster != impl_->L.rootCluster; ++depth) {
      if (up.cluster == e.cluster) return code::kSharingViolation;
      if (depth > impl_->L.clusters) return code::kFileCorrupt;
      uint32_t parent =
          Le16(up.Slot(1) + 26) | (impl_->L.type == 32 ? static_cast<uint32_t>(Le16(up.Slot(1) + 20)) << 16 : 0);
      if (parent != 0 && !impl_->InRange(parent)) return code::kFileCorrupt;
      if (uint32_t r = impl_->LoadDir(parent, &up)) return r;
    }
  }
  uint8_t model[kSlot];
  std::memcpy(model, source.Slot(e.slot), kSlot);
  for (size_t i = e.first; i <= e.slot; ++i) source.Change(i)[0] = kFree;
  size_t first = 0, slot = 0;
  if (uint32_t r = impl_->Place(into, name, model, &first, &slot, e.slot)) return impl_->Rollback(), r;
  if (uint32_t r = impl_->Flush()) return r;
  if (uint32_t r = impl_->Commit(into, first, slot)) return r;
  // In one folder the new slots may reuse the old ones: the buffer holds what each slot is now.
  if (uint32_t r = impl_->WriteSlots(source, e.first, e.slot - e.first + 1)) return r;
  if (!e.IsFolder() || same) return 0;
  Dir inner;
  if (uint32_t r = impl_->LoadDir(e.cluster, &inner)) return r;
  uint32_t parent = into.cluster == impl_->L.rootCluster ? 0 : into.cluster;
  impl_->SetCluster(inner.Change(1), parent);
  return impl_->WriteSlots(inner, 1, 1);
}

uint32_t Volume::SetAttributes(std::wstring_view path, uint8_t attributes) {
  Dir d;
  Entry e;
  if (uint32_t r = impl_->Resolve(path, &d, &e)) return r;
  uint8_t* s = d.Change(e.slot);
  s[11] = static_cast<uint8_t>((s[11] & (kFolder | kLabel)) | (attributes & 0x27));
  return impl_->WriteSlots(d, e.slot, 1);
}

uint32_t Volume::SetTimes(std::wstring_view path, const Stamp* created, const Stamp* accessed, const Stamp* written) {
  Dir d;
  Entry e;
  if (uint32_t r = impl_->Resolve(path, &d, &e)) return r;
  uint8_t* s = d.Change(e.slot);
  if (created) s[13] = created->hundredths, Put16(s + 14, created->time), Put16(s + 16, created->date);
  if (accessed) Put16(s + 18, accessed->date);
  if (written) Put16(s + 22, written->time), Put16(s + 24, written->date);
  return impl_->WriteSlots(d, e.slot, 1);
}

uint32_t Volume::Space(uint64_t* freeBytes, uint64_t* totalBytes) {
  *freeBytes = static_cast<uint64_t>(impl_->freeCount) * impl_->L.clusterBytes;
  *totalBytes = static_cast<uint64_t>(impl_->L.clusters) * impl_->L.clusterBytes;
  return 0;
}

}  // namespace qx::fatfs
