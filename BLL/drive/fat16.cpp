// The raw FAT16 of the UD area: geometry, boot sector, FATs and root directory, the listing, and
// the copy of a host folder cluster by cluster.
#include "drive/fat16.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "bootrecord/fat16.h"
#include "diskio/log.h"
#include "diskio/writer.h"
#include "drive/diag.h"
#include "drive/format.h"

namespace {

constexpr uint32_t kClusterBytes = 4096;
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kMinFat16Clusters = 4085, kMaxFat16Clusters = 65524;
constexpr uint32_t kMaxSectorSize = 4096;
constexpr uint16_t kEndOfChain = 0xFFFF;
constexpr uint32_t kFirstReservedValue = 0xFFF7;  // bad-cluster mark: no data cluster has this number
constexpr uint8_t kDeleted = 0xE5, kDirectory = 0x10, kFile = 0x20, kVolumeLabel = 0x08;
constexpr DWORD kWriteTries = 4;
constexpr size_t kMaxPath = 32767;  // Windows' longest path, in characters

bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

uint32_t SectorSizeOr512(DWORD n) { return n ? n : 512; }

template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

bool Seek(HANDLE h, uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
}

bool ReadAll(HANDLE h, void* buffer, DWORD size, DWORD* got = nullptr) {
  DWORD n = 0;
  const bool ok = ReadFile(h, buffer, size, &n, nullptr) && n == size;
  if (got) *got = n;
  return ok;
}

// What CreateFAT16InRawDisk lays out for a size and sector size.
struct Plan {
  uint32_t n = 512, spc = 8, rootSectors = 32, fatSize = 1, total = 0, clusters = 0;
  uint64_t Fat1() const { return n; }
  uint64_t Fat2() const { return static_cast<uint64_t>(1 + fatSize) * n; }
  uint64_t Root() const { return static_cast<uint64_t>(1 + 2 * fatSize) * n; }
  uint64_t Data() const { return Root() + static_cast<uint64_t>(rootSectors) * n; }
};

Plan PlanFor(uint64_t size, uint32_t n) {
  Plan p;
  p.n = n;
  p.total = static_cast<uint32_t>(size / n);
  p.spc = kClusterBytes / n;
  p.rootSectors = (kRootEntries * 32 + n - 1) / n;
  for (int i = 0; i < 10; ++i) {
    const int64_t data = static_cast<int64_t>(p.total) - 1 - 2 * static_cast<int64_t>(p.fatSize) - p.rootSectors;
    p.clusters = data > 0 ? static_cast<uint32_t>(data / p.spc) : 0;
    const uint32_t next = (n + 2 * p.clusters + 3) / n;
    if (next == p.fatSize) break;
    p.fatSize = next;
  }
  return p;
}

// The label's OEM bytes, at most 11, blank padded; "NO NAME" without one.
void LabelBytes(const wchar_t* label, uint8_t out[11]) {
  std::memset(out, ' ', 11);
  char bytes[64] = "";
  const int n =
      label && *label ? WideCharToMultiByte(CP_OEMCP, 0, label, -1, bytes, sizeof bytes, nullptr, nullptr) : 0;
  if (n > 1)
    std::memcpy(out, bytes, std::min<size_t>(11, static_cast<size_t>(n - 1)));
  else
    std::memcpy(out, "NO NAME", 7);
}

std::vector<uint8_t> BootSector(const Plan& p, uint64_t offset, const wchar_t* label) {
  std::vector<uint8_t> s(p.n, 0);
  const uint8_t jump[] = {0xEB, 0x3C, 0x90};
  std::memcpy(&s[0], jump, 3);
  std::memcpy(&s[3], "MSDOS5.0", 8);
  Put<uint16_t>(&s[11], static_cast<uint16_t>(p.n));
  s[13] = static_cast<uint8_t>(p.spc);
  Put<uint16_t>(&s[14], 1);
  s[16] = 2;
  Put<uint16_t>(&s[17], kRootEntries);
  Put<uint16_t>(&s[19], static_cast<uint16_t>(p.total < 65536 ? p.total : 0));
  s[21] = 0xF8;
  Put<uint16_t>(&s[22], static_cast<uint16_t>(p.fatSize));
  Put<uint16_t>(&s[24], 63);
  Put<uint16_t>(&s[26], 255);
  Put<uint32_t>(&s[28], static_cast<uint32_t>(offset / p.n));
  Put<uint32_t>(&s[32], p.total >= 65536 ? p.total : 0);
  s[36] = 0x80;
  s[38] = 0x29;
  Put<uint32_t>(&s[39], GetTickCount());
  LabelBytes(label, &s[43]);
  std::memcpy(&s[54], "FAT16   ", 8);
  std::memcpy(&s[62], Fat16BootProgram, kFat16BootProgramLength);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

void LogPlan(const Plan& p, uint64_t offset) {
  DiskLogPrintf("  FAT16 parameters:");
  DiskLogPrintf("    Total sectors: %lu", p.total);
  DiskLogPrintf("    Sectors per cluster: %lu (cluster size: %lu bytes)", p.spc, kClusterBytes);
  DiskLogPrintf("    Reserved sectors: %u", 1u);
  DiskLogPrintf("    Number of FATs: %u", 2u);
  DiskLogPrintf("    Root entries: %u (%lu sectors)", kRootEntries, p.rootSectors);
  DiskLogPrintf("    FAT size: %lu sectors (%lu bytes)", p.fatSize, p.fatSize * p.n);
  DiskLogPrintf("    Data sectors: %lu", p.total - static_cast<uint32_t>(p.Data() / p.n));
  DiskLogPrintf("    Cluster count: %lu", p.clusters);
  DiskLogPrintf("    HiddenSectors (BPB offset 0x1C): %lu (0x%08lX)", static_cast<uint32_t>(offset / p.n),
                static_cast<uint32_t>(offset / p.n));
  DiskLogPrintf("  FAT16 layout (byte offsets):");
  const std::pair<const char*, uint64_t> parts[] = {{"Boot sector", 0},
                                                    {"FAT1", p.Fat1()},
                                                    {"FAT2", p.Fat2()},
                                                    {"Root directory", p.Root()},
                                                    {"Data area", p.Data()}};
  for (const auto& [name, at] : parts) DiskLogPrintf("    %s: %llu (0x%llX)", name, offset + at, offset + at);
  DiskLogPrintf("  FAT16 layout (sector offsets from FS start):");
  DiskLogPrintf("    Boot sector: sector 0");
  DiskLogPrintf("    FAT1: sector %u", 1u);
  DiskLogPrintf("    FAT2: sector %lu", static_cast<uint32_t>(p.Fat2() / p.n));
  DiskLogPrintf("    Root directory: sector %lu", static_cast<uint32_t>(p.Root() / p.n));
  DiskLogPrintf("    Data area: sector %lu", static_cast<uint32_t>(p.Data() / p.n));
}

void LogBootSector(const std::vector<uint8_t>& s) {
  DiskLogPrintf("  FAT16 PBR boot code copied from rufus br_fat16_0x3e (%zu bytes)", kFat16BootProgramLength);
  DiskLogPrintf("  FAT16 BPB (BIOS Parameter Block) values:");
  LogFat16BpbHead(s.data());
  DiskLogPrintf("    Total sectors (16-bit): %u", Get<uint16_t>(&s[19]));
  DiskLogPrintf("    Media type: 0x%02X", s[21]);
  DiskLogPrintf("    FAT size (sectors): %u", Get<uint16_t>(&s[22]));
  DiskLogPrintf("    Sectors per track: %u", Get<uint16_t>(&s[24]));
  DiskLogPrintf("    Number of heads: %u", Get<uint16_t>(&s[26]));
  DiskLogPrintf("    Hidden sectors: %lu (0x%08lX) <-- CRITICAL for boot", Get<uint32_t>(&s[28]),
                Get<uint32_t>(&s[28]));
  DiskLogPrintf("    Total sectors (32-bit): %lu", Get<uint32_t>(&s[32]));
  DiskLogPrintf("    Drive number: 0x%02X", s[36]);
  DiskLogPrintf("    Boot signature: 0x%02X", s[38]);
  DiskLogPrintf("    Volume ID: 0x%08lX", Get<uint32_t>(&s[39]));
  DiskLogPrintf("    Volume label: %.11s", reinterpret_cast<const char*>(&s[43]));
  DiskLogPrintf("    FS type: %.8s", reinterpret_cast<const char*>(&s[54]));
  DiskLogPrintf("    Boot signature (0x1FE): 0x%04X", Get<uint16_t>(&s[510]));
  DiskLogPrintf("  FAT16 boot code (BootCode[448]): [POPULATED] - Using rufus br_fat16_0x3e");
  DiskLogPrintf("    This FAT16 partition has standard MS-DOS compatible boot code.");
}

bool WriteAt(HANDLE h, uint64_t offset, const void* data, size_t size) {
  DWORD written = 0;
  return WriteFileAtOffset(h, offset, data, static_cast<DWORD>(size), &written, kWriteTries);
}

// A file system read back: its BPB (checked), first FAT and root directory.
struct Volume {
  uint64_t offset = 0;
  uint32_t bps = 0, spc = 0, reserved = 0, fats = 0, rootEntries = 0, fatSize = 0, rootSectors = 0;
  uint32_t clusterBytes = 0, fatEntries = 0;
  uint32_t limit = 0;  // clusters are numbered 2 to limit - 1
  uint64_t fatStart = 0, rootStart = 0, dataStart = 0;
  std::vector<uint16_t> fat;
  std::vector<tagFAT16_DIRENTRY> root;
  uint64_t ClusterAt(uint32_t c) const { return dataStart + static_cast<uint64_t>(c - 2) * clusterBytes; }
  bool IsCluster(uint32_t c) const { return c >= 2 && c < limit; }
};

// Messages of the two readers: the lister's plain ones, the copier's with their details.
struct Reader {
  const char* who;
  bool detailed;
};

// A BPB that every computation below can trust: else false with a line.
bool TakeBpb(const Reader& r, const uint8_t* s, uint32_t n, Volume* v) {
  v->bps = Get<uint16_t>(&s[11]);
  v->spc = s[13];
  v->reserved = Get<uint16_t>(&s[14]);
  v->fats = s[16];
  v->rootEntries = Get<uint16_t>(&s[17]);
  v->fatSize = Get<uint16_t>(&s[22]);
  const uint32_t total = Get<uint16_t>(&s[19]) ? Get<uint16_t>(&s[19]) : Get<uint32_t>(&s[32]);
  const bool sane = v->bps == n && IsPowerOfTwo(v->spc) && v->reserved && v->fats && v->rootEntries && v->fatSize;
  if (!sane) {
    DiskLogPrintf("%s: Unusable FAT16 parameters (bytes per sector %u, sectors per cluster %u)", r.who, v->bps, v->spc);
    return false;
  }
  v->rootSectors = (v->bps + v->rootEntries * 32 - 1) / v->bps;
  v->clusterBytes = v->bps * v->spc;
  v->fatEntries = v->fatSize * v->bps / 2;
  v->fatStart = v->offset + static_cast<uint64_t>(v->reserved) * v->bps;
  v->rootStart = v->offset + (static_cast<uint64_t>(v->fats) * v->fatSize + v->reserved) * v->bps;
  v->dataStart = v->rootStart + static_cast<uint64_t>(v->rootSectors) * v->bps;
  const uint64_t meta = v->reserved + static_cast<uint64_t>(v->fats) * v->fatSize + v->rootSectors;
  if (total <= meta) {
    DiskLogPrintf("%s: The FAT16 file system has no data area", r.who);
    return false;
  }
  // The FAT may hold more entries than there are clusters: none past the data area is used.
  const uint64_t clusters = (total - meta) / v->spc;
  v->limit = static_cast<uint32_t>(std::min<uint64_t>({v->fatEntries, clusters + 2, kFirstReservedValue}));
  return true;
}

bool ReadBootSector(const Reader& r, HANDLE h, uint32_t n, Volume* v) {
  std::vector<uint8_t> s(n);
  if (!Seek(h, v->offset)) {
    if (r.detailed)
      DiskLogPrintf("%s: Failed to seek to boot sector at offset %llu: %s", r.who, v->offset, GetLastErrorText());
    else
      DiskLogPrintf("%s: Failed to seek to boot sector", r.who);
    return false;
  }
  DWORD got = 0;
  if (!ReadAll(h, s.data(), n, &got)) {
    if (r.detailed)
      DiskLogPrintf("%s: Failed to read boot sector: read %lu bytes, expected %lu: %s", r.who, got, n,
                    GetLastErrorText());
    else
      DiskLogPrintf("%s: Failed to read boot sector", r.who);
    return false;
  }
  if (Get<uint16_t>(&s[510]) != 0xAA55) {
    if (r.detailed) {
      DiskLogPrintf("%s: Invalid FAT16 boot signature: 0x%04X (expected 0xAA55)", r.who, Get<uint16_t>(&s[510]));
      DiskLogPrintf("  Boot sector dump (first 64 bytes):");
      HexDumpLog("  Boot sector", s.data(), 64, 4);
    } else {
      DiskLogPrintf("%s: Invalid FAT16 boot signature: 0x%04X", r.who, Get<uint16_t>(&s[510]));
    }
    return false;
  }
  return TakeBpb(r, s.data(), n, v);
}

bool ReadPart(const Reader& r, HANDLE h, uint64_t at, void* buffer, size_t size, const char* what) {
  if (!Seek(h, at)) {
    DiskLogPrintf("%s: Failed to seek to %s", r.who, what);
    return false;
  }
  if (!ReadAll(h, buffer, static_cast<DWORD>(size))) {
    DiskLogPrintf("%s: Failed to read %s", r.who, what);
    return false;
  }
  return true;
}

bool ReadVolume(const Reader& r, HANDLE h, uint64_t offset, DWORD sectorSize, Volume* v) {
  const uint32_t n = SectorSizeOr512(sectorSize);
  if (n > kMaxSectorSize || !IsPowerOfTwo(n)) {
    DiskLogPrintf("%s: Unsupported sector size %lu", r.who, n);
    return false;
  }
  v->offset = offset;
  if (!ReadBootSector(r, h, n, v)) return false;
  v->fat.assign(static_cast<size_t>(v->fatSize) * v->bps / 2, 0);
  if (!ReadPart(r, h, v->fatStart, v->fat.data(), v->fat.size() * 2, "FAT")) return false;
  v->root.assign(static_cast<size_t>(v->rootSectors) * v->bps / 32, tagFAT16_DIRENTRY{});
  return ReadPart(r, h, v->rootStart, v->root.data(), v->root.size() * 32, "root dir");
}

std::vector<tagFAT16_DIRENTRY> ReadCluster(HANDLE h, const Volume& v, uint32_t c, bool* ok) {
  std::vector<tagFAT16_DIRENTRY> entries(v.clusterBytes / 32);
  *ok = Seek(h, v.ClusterAt(c)) && ReadAll(h, entries.data(), v.clusterBytes);
  return entries;
}

bool IsFree(const tagFAT16_DIRENTRY& e) { return e.Name[0] == 0 || e.Name[0] == kDeleted; }

// One folder on the lister's way down: its cluster (0: the root), the next entry to look at and
// the length of its path.
struct Level {
  uint32_t cluster;
  size_t next, pathLength;
};

bool LoadFolder(HANDLE h, const Volume& v, uint32_t cluster, std::vector<tagFAT16_DIRENTRY>* dir) {
  if (cluster == 0) {
    dir->assign(v.root.begin(), v.root.begin() + v.rootEntries);
    return true;
  }
  bool ok = false;
  *dir = ReadCluster(h, v, cluster, &ok);
  return ok;
}

// Depth first without recursion, so that a crafted area cannot exhaust the stack: one path and
// one folder's entries are held, and a parent's cluster is read again on the way back up.
bool ListTree(HANDLE h, const Volume& v, Fat16FileList* files) {
  std::vector<Level> levels{{0, 0, 0}};
  std::vector<tagFAT16_DIRENTRY> dir;
  LoadFolder(h, v, 0, &dir);
  std::set<uint32_t> walked;
  std::wstring path;
  while (!levels.empty()) {
    Level& top = levels.back();
    if (top.next >= dir.size() || dir[top.next].Name[0] == 0) {
      levels.pop_back();
      if (!levels.empty() && !LoadFolder(h, v, levels.back().cluster, &dir)) {
        DiskLogPrintf("ListFAT16Files: Failed to read directory cluster %u", levels.back().cluster);
        return false;
      }
      continue;
    }
    const tagFAT16_DIRENTRY e = dir[top.next++];
    if (e.Name[0] == kDeleted || e.Attr == kVolumeLabel) continue;
    const std::wstring name = Fat16NameToText(e.Name);
    if (name.empty() || name == L"." || name == L"..") continue;
    path.resize(top.pathLength);
    if (!path.empty()) path += L'\\';
    path += name;
    if (path.size() > kMaxPath) {
      DiskLogPrintf(
          "ListFAT16Files: Entries nested %zu deep make a path longer than %zu characters: the area is damaged",
          levels.size(), kMaxPath);
      return false;
    }
    if (e.Attr & kDirectory) {
      // Each cluster once: a directory that points back at one already walked ends there.
      if (!v.IsCluster(e.FirstCluster) || !walked.insert(e.FirstCluster).second) continue;
      std::vector<tagFAT16_DIRENTRY> sub;
      if (!LoadFolder(h, v, e.FirstCluster, &sub)) continue;
      dir = std::move(sub);
      levels.push_back({e.FirstCluster, 0, path.size()});
      continue;
    }
    files->emplace_back(path, e.FileSize);
    DiskLogPrintf("ListFAT16Files: Found file: %S, size: %lu bytes", path.c_str(), e.FileSize);
  }
  return true;
}

// The copy's state across the host folders.
struct Copy {
  HANDLE h = nullptr;
  Volume* v = nullptr;
  const Fat16Progress* progress = nullptr;
  int total = 0, copied = 0;  // host files met, for the progress
  int stored = 0;             // files whose entries stand
  bool failed = false, stopped = false;
  std::set<uint32_t> walked;
};

void FreeChain(Volume& v, uint32_t first) {
  for (uint32_t c = first, steps = 0; v.IsCluster(c) && steps < v.limit; ++steps) {
    const uint32_t next = v.fat[c];
    v.fat[c] = 0;
    c = next;
  }
}

// The entry for a short name: the one with that name, else the first free one (cleared).
tagFAT16_DIRENTRY* EntryFor(std::vector<tagFAT16_DIRENTRY>& dir, const uint8_t name[11], bool* reused) {
  for (auto& e : dir) {
    if (e.Name[0] == 0) break;
    if (!IsFree(e) && std::memcmp(e.Name, name, 11) == 0) {
      *reused = true;
      return &e;
    }
  }
  for (auto& e : dir)
    if (IsFree(e)) {
      *reused = false;
      return &e;
    }
  return nullptr;
}

// An entry left free again: deleted, so that the entries after it stay reachable.
void Release(tagFAT16_DIRENTRY* e) {
  *e = tagFAT16_DIRENTRY{};
  e->Name[0] = kDeleted;
}

void Fill(tagFAT16_DIRENTRY* e, const uint8_t name[11], uint8_t attr, uint16_t cluster, uint32_t size,
          const FILETIME& time) {
  *e = tagFAT16_DIRENTRY{};
  std::memcpy(e->Name, name, 11);
  e->Attr = attr;
  e->FirstCluster = cluster;
  e->FileSize = size;
  ToFatDateTime(&time, &e->WriteDate, &e->WriteTime);
}

bool WriteDirCluster(Copy& c, uint32_t cluster, const std::vector<tagFAT16_DIRENTRY>& entries) {
  return WriteAt(c.h, c.v->ClusterAt(cluster), entries.data(), entries.size() * 32);
}

bool Walk(Copy& c, const std::wstring& host, std::vector<tagFAT16_DIRENTRY>& dir, uint16_t self);

void CopyFolder(Copy& c, const std::wstring& host, tagFAT16_DIRENTRY* e, bool reused, const uint8_t name[11],
                const FILETIME& time, uint16_t parent) {
  Volume& v = *c.v;
  uint32_t cluster = 0;
  std::vector<tagFAT16_DIRENTRY> entries;
  if (reused && (e->Attr & kDirectory) && v.IsCluster(e->FirstCluster)) {
    // A folder met again is walked into, once.
    cluster = e->FirstCluster;
    bool ok = false;
    if (!c.walked.insert(cluster).second) return;
    entries = ReadCluster(c.h, v, cluster, &ok);
    if (!ok) {
      c.failed = true;
      return;
    }
  } else {
    if (reused) FreeChain(v, e->FirstCluster);
    cluster = FindFreeFat16Cluster(v.fat, 2, v.limit);
    if (cluster == 0xFFFF) {
      DiskLogPrintf("CopyDirectoryToFAT16: No free cluster for directory");
      Release(e);
      c.failed = true;
      return;
    }
    v.fat[cluster] = kEndOfChain;
    c.walked.insert(cluster);
    Fill(e, name, kDirectory, static_cast<uint16_t>(cluster), 0, time);
    entries.assign(v.clusterBytes / 32, tagFAT16_DIRENTRY{});
    const uint8_t dot[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const uint8_t dotdot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    Fill(&entries[0], dot, kDirectory, static_cast<uint16_t>(cluster), 0, time);
    Fill(&entries[1], dotdot, kDirectory, parent, 0, time);
  }
  if (!WriteDirCluster(c, cluster, entries)) c.failed = true;
  Walk(c, host, entries, static_cast<uint16_t>(cluster));
  if (!WriteDirCluster(c, cluster, entries)) c.failed = true;
}

// Takes a chain of clusters for `needed` clusters; the first, or 0xFFFF when they do not fit.
uint32_t TakeChain(Volume& v, uint32_t needed) {
  uint32_t first = FindFreeFat16Cluster(v.fat, 2, v.limit), current = first;
  if (first == 0xFFFF) return first;
  v.fat[first] = kEndOfChain;
  for (uint32_t i = 1; i < needed; ++i) {
    const uint32_t next = FindFreeFat16Cluster(v.fat, current + 1, v.limit);
    if (next == 0xFFFF) {
      FreeChain(v, first);
      return next;
    }
    v.fat[current] = static_cast<uint16_t>(next);
    v.fat[next] = kEndOfChain;
    current = next;
  }
  return first;
}

// The file's bytes along its chain, the last cluster zero-padded to whole sectors.
bool WriteChain(Copy& c, HANDLE file, uint64_t size, uint32_t first) {
  Volume& v = *c.v;
  std::vector<uint8_t> buffer(v.clusterBytes);
  uint64_t left = size;
  for (uint32_t cl = first; left > 0 && v.IsCluster(cl); cl = v.fat[cl]) {
    const DWORD take = static_cast<DWORD>(std::min<uint64_t>(v.clusterBytes, left));
    if (!ReadAll(file, buffer.data(), take)) return false;
    const DWORD padded = (take + v.bps - 1) / v.bps * v.bps;
    std::fill(buffer.begin() + take, buffer.begin() + padded, 0);
    if (!WriteAt(c.h, v.ClusterAt(cl), buffer.data(), padded)) return false;
    left -= take;
  }
  return left == 0;
}

void CopyFile(Copy& c, const std::wstring& host, tagFAT16_DIRENTRY* e, bool reused, const uint8_t name[11]) {
  Volume& v = *c.v;
  HANDLE file = CreateFileW(host.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DiskLogPrintf("CopyDirectoryToFAT16: Failed to open file: %S", host.c_str());
    if (!reused) Release(e);
    c.failed = true;
    return;
  }
  LARGE_INTEGER size{};
  FILETIME time{};
  GetFileSizeEx(file, &size);
  if (!GetFileTime(file, nullptr, nullptr, &time)) GetSystemTimeAsFileTime(&time);
  // A reused entry's old chain is freed first, else its clusters would be lost.
  if (reused) FreeChain(v, e->FirstCluster);
  uint32_t first = 0;
  const uint64_t bytes = static_cast<uint64_t>(size.QuadPart);
  if (bytes > 0) {
    first = TakeChain(v, static_cast<uint32_t>((bytes + v.clusterBytes - 1) / v.clusterBytes));
    if (first == 0xFFFF) {
      DiskLogPrintf("CopyDirectoryToFAT16: Not enough free clusters");
      Release(e);
      CloseHandle(file);
      c.failed = true;
      return;
    }
    if (!WriteChain(c, file, bytes, first)) {
      // Recorded whole or not at all: no entry over missing data.
      DiskLogPrintf("CopyDirectoryToFAT16: Failed to copy file: %S", host.c_str());
      FreeChain(v, first);
      Release(e);
      CloseHandle(file);
      c.failed = true;
      return;
    }
  }
  CloseHandle(file);
  Fill(e, name, kFile, static_cast<uint16_t>(first), static_cast<uint32_t>(bytes), time);
  ++c.stored;
}

// NAME~1.EXT, NAME~2.EXT, ... (the base cut to make room, as Windows does): the first that `given`
// does not hold; false when every tail is taken.
bool TakeTail(const std::set<std::string>& given, uint8_t name[11]) {
  size_t base = 8;
  while (base > 0 && name[base - 1] == ' ') --base;
  for (uint32_t n = 1; n < 1000000; ++n) {
    const std::string tail = "~" + std::to_string(n);
    uint8_t tailed[11];
    std::memset(tailed, ' ', 8);
    const size_t keep = std::min(base, 8 - tail.size());
    std::memcpy(tailed, name, keep);
    std::memcpy(tailed + keep, tail.data(), tail.size());
    std::memcpy(tailed + 8, name + 8, 3);
    if (!given.count(std::string(reinterpret_cast<const char*>(tailed), 11))) {
      std::memcpy(name, tailed, 11);
      return true;
    }
  }
  return false;
}

bool Walk(Copy& c, const std::wstring& host, std::vector<tagFAT16_DIRENTRY>& dir, uint16_t self) {
  // The short names this walk has given out: a later host name that shortens to one of them
  // takes a numeric tail rather than overwriting it. An entry left by an earlier copy is still
  // reused, so the same folder copied again replaces its files.
  std::set<std::string> given;
  WIN32_FIND_DATAW found{};
  HANDLE list = FindFirstFileW((host + L"\\*").c_str(), &found);
  if (list == INVALID_HANDLE_VALUE) {
    DiskLogPrintf("CopyDirectoryToFAT16: Failed to open directory: %S", host.c_str());
    return false;
  }
  do {
    const std::wstring leaf = found.cFileName;
    if (leaf == L"." || leaf == L"..") continue;
    uint8_t name[11];
    MakeFat16ShortName(leaf.c_str(), name);
    if (given.count(std::string(reinterpret_cast<const char*>(name), 11)) && !TakeTail(given, name)) {
      DiskLogPrintf("CopyDirectoryToFAT16: No short name left for %S", leaf.c_str());
      c.failed = true;
      continue;
    }
    given.emplace(reinterpret_cast<const char*>(name), 11);
    bool reused = false;
    tagFAT16_DIRENTRY* e = EntryFor(dir, name, &reused);
    if (!e) {
      DiskLogPrintf("CopyDirectoryToFAT16: No free directory entry");
      c.failed = true;
      continue;
    }
    const std::wstring path = host + L"\\" + leaf;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CopyFolder(c, path, e, reused, name, found.ftLastWriteTime, self);
    } else {
      CopyFile(c, path, e, reused, name);
      ++c.copied;
      if (*c.progress && c.total > 0 && !(*c.progress)(c.copied * 100 / c.total)) c.stopped = true;
    }
  } while (!c.stopped && FindNextFileW(list, &found));
  FindClose(list);
  return !c.stopped;
}

bool IsFolder(const wchar_t* path) {
  const DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteBack(HANDLE h, const Volume& v) {
  const size_t fatBytes = v.fat.size() * 2;
  const std::pair<uint64_t, const char*> fats[] = {{v.fatStart, "FAT"},
                                                   {v.fatStart + static_cast<uint64_t>(v.fatSize) * v.bps, "FAT2"}};
  for (uint32_t i = 0; i < std::min<uint32_t>(v.fats, 2); ++i)
    if (!WriteAt(h, fats[i].first, v.fat.data(), fatBytes)) {
      DiskLogPrintf("CopyDirectoryToFAT16: Failed to write %s", fats[i].second);
      return false;
    }
  if (!WriteAt(h, v.rootStart, v.root.data(), v.root.size() * 32)) {
    DiskLogPrintf("CopyDirectoryToFAT16: Failed to write root dir");
    return false;
  }
  return true;
}

}  // namespace

void LogFat16BpbHead(const uint8_t* BootSector) {
  const uint8_t* s = BootSector;
  DiskLogPrintf("    Jump boot: %02X %02X %02X", s[0], s[1], s[2]);
  DiskLogPrintf("    OEM Name: %.8s", reinterpret_cast<const char*>(&s[3]));
  DiskLogPrintf("    Bytes per sector: %u", Get<uint16_t>(&s[11]));
  DiskLogPrintf("    Sectors per cluster: %u", s[13]);
  DiskLogPrintf("    Reserved sectors: %u", Get<uint16_t>(&s[14]));
  DiskLogPrintf("    Number of FATs: %u", s[16]);
  DiskLogPrintf("    Root entry count: %u", Get<uint16_t>(&s[17]));
}

bool CreateFAT16InRawDisk(HANDLE hDrive, uint64_t Offset, uint64_t Size, DWORD SectorSize, const wchar_t* Label) {
  const uint32_t n = SectorSizeOr512(SectorSize);
  DiskLogPrintf("=== CreateFAT16InRawDisk: Creating FAT16 filesystem ===");
  DiskLogPrintf("  Start offset: %llu (0x%llX)", Offset, Offset);
  DiskLogPrintf("  Size: %llu bytes (%s)", Size, SizeToText(Size).c_str());
  DiskLogPrintf("  Sector size: %lu bytes", n);
  DiskLogPrintf("  Volume label: %S", Label && *Label ? Label : L"(none)");
  if (n > kMaxSectorSize || !IsPowerOfTwo(n)) {
    DiskLogPrintf("CreateFAT16InRawDisk: Unsupported sector size %lu", n);
    return false;
  }
  const Plan p = PlanFor(Size, n);
  if (p.Data() >= Size || !p.clusters) {
    DiskLogPrintf("CreateFAT16InRawDisk: %s is too small for a FAT16 file system", SizeToText(Size).c_str());
    return false;
  }
  if (p.clusters < kMinFat16Clusters)
    DiskLogPrintf("  WARNING: Cluster count %lu < 4085, should use FAT12 instead", p.clusters);
  if (p.clusters > kMaxFat16Clusters)
    DiskLogPrintf("  WARNING: Cluster count %lu > 65524, should use FAT32 instead", p.clusters);
  LogPlan(p, Offset);
  const std::vector<uint8_t> boot = BootSector(p, Offset, Label);
  LogBootSector(boot);
  if (!WriteAt(hDrive, Offset, boot.data(), boot.size())) {
    DiskLogPrintf("CreateFAT16InRawDisk: Failed to write boot sector");
    return false;
  }
  DiskLogPrintf("  Boot sector written: %lu bytes at offset %llu", n, Offset);
  std::vector<uint16_t> fat(static_cast<size_t>(p.fatSize) * n / 2, 0);
  fat[0] = 0xFFF8;
  fat[1] = 0xFFFF;
  DiskLogPrintf("  FAT initialized: entry[0]=0x%04X (media), entry[1]=0x%04X (EOC)", fat[0], fat[1]);
  if (!WriteAt(hDrive, Offset + p.Fat1(), fat.data(), fat.size() * 2)) {
    DiskLogPrintf("CreateFAT16InRawDisk: Failed to write FAT1");
    return false;
  }
  DiskLogPrintf("  FAT1 written: %lu bytes at offset %llu", p.fatSize * n, Offset + p.Fat1());
  if (!WriteAt(hDrive, Offset + p.Fat2(), fat.data(), fat.size() * 2)) {
    DiskLogPrintf("CreateFAT16InRawDisk: Failed to write FAT2");
    return false;
  }
  DiskLogPrintf("  FAT2 written: %lu bytes at offset %llu", p.fatSize * n, Offset + p.Fat2());
  const std::vector<uint8_t> root(static_cast<size_t>(p.rootSectors) * n, 0);
  if (!WriteAt(hDrive, Offset + p.Root(), root.data(), root.size())) {
    DiskLogPrintf("CreateFAT16InRawDisk: Failed to write root dir");
    return false;
  }
  DiskLogPrintf("  Root directory written: %lu bytes at offset %llu", static_cast<uint32_t>(root.size()),
                Offset + p.Root());
  DiskLogPrintf("=== CreateFAT16InRawDisk: FAT16 filesystem created successfully ===");
  DiskLogPrintf("  Total bytes written: %llu", p.Data());
  return true;
}

bool ListFAT16Files(HANDLE hDrive, uint64_t Offset, DWORD SectorSize, Fat16FileList* Files) {
  Files->clear();
  Volume v;
  if (!ReadVolume({"ListFAT16Files", false}, hDrive, Offset, SectorSize, &v)) return false;
  if (!ListTree(hDrive, v, Files)) return false;
  DiskLogPrintf("ListFAT16Files: Found %zu files total", Files->size());
  return true;
}

bool CopyDirectoryToFAT16(HANDLE hDrive, uint64_t Offset, DWORD SectorSize, const wchar_t* Directory,
                          const Fat16Progress& Progress) {
  DiskLogPrintf("CopyDirectoryToFAT16: Starting copy operation");
  DiskLogPrintf("  Source directory: %S", Directory);
  DiskLogPrintf("  FS start offset: %llu (0x%llX)", Offset, Offset);
  DiskLogPrintf("  Sector size: %lu", SectorSizeOr512(SectorSize));
  if (!IsFolder(Directory)) {
    DiskLogPrintf("CopyDirectoryToFAT16: Source directory does not exist or is not a directory: %S", Directory);
    return false;
  }
  Volume v;
  if (!ReadVolume({"CopyDirectoryToFAT16", true}, hDrive, Offset, SectorSize, &v)) return false;
  DiskLogPrintf("CopyDirectoryToFAT16: FAT16 boot sector validated successfully");
  DiskLogPrintf("CopyDirectoryToFAT16: FAT16 parameters:");
  DiskLogPrintf("  Bytes per sector: %lu", v.bps);
  DiskLogPrintf("  Sectors per cluster: %lu", v.spc);
  DiskLogPrintf("  Bytes per cluster: %lu", v.clusterBytes);
  DiskLogPrintf("  Reserved sectors: %u", v.reserved);
  DiskLogPrintf("  Number of FATs: %u", v.fats);
  DiskLogPrintf("  Root entries: %u", v.rootEntries);
  DiskLogPrintf("  FAT size: %lu sectors", v.fatSize);
  DiskLogPrintf("  Root dir sectors: %lu", v.rootSectors);
  std::vector<tagFAT16_DIRENTRY> root(v.root.begin(), v.root.begin() + v.rootEntries);
  if (std::none_of(root.begin(), root.end(), IsFree)) {
    DiskLogPrintf("CopyDirectoryToFAT16: No free directory entry");
    return false;
  }
  Copy c;
  c.h = hDrive;
  c.v = &v;
  c.progress = &Progress;
  c.total = CountFilesToCopy(Directory);
  DiskLogPrintf("CopyDirectoryToFAT16: Found %d files to copy", c.total);
  if (c.total == 0) {
    DiskLogPrintf("CopyDirectoryToFAT16: No files to copy, returning success");
    return true;
  }
  if (!Walk(c, Directory, root, 0)) return false;
  std::copy(root.begin(), root.end(), v.root.begin());
  if (!WriteBack(hDrive, v)) return false;
  if (c.failed) {
    DiskLogPrintf("CopyDirectoryToFAT16: Copied %d of %d files", c.stored, c.total);
    return false;
  }
  DiskLogPrintf("CopyDirectoryToFAT16: Successfully copied %d files", c.stored);
  return true;
}

int CountFilesToCopy(const wchar_t* Directory) {
  WIN32_FIND_DATAW found{};
  const std::wstring folder = Directory;
  HANDLE list = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (list == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    const std::wstring leaf = found.cFileName;
    if (leaf == L"." || leaf == L"..") continue;
    count +=
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? CountFilesToCopy((folder + L"\\" + leaf).c_str()) : 1;
  } while (FindNextFileW(list, &found));
  FindClose(list);
  return count;
}

void ToFatDateTime(const FILETIME* Time, uint16_t* Date, uint16_t* TimeWord) {
  FILETIME local = *Time;
  if (!FileTimeToLocalFileTime(Time, &local)) local = *Time;
  SYSTEMTIME t{};
  FileTimeToSystemTime(&local, &t);
  *Date = static_cast<uint16_t>((t.wYear - 1980) * 512 + t.wMonth * 32 + t.wDay);
  *TimeWord = static_cast<uint16_t>(t.wHour * 2048 + t.wMinute * 32 + t.wSecond / 2);
}

void MakeFat16ShortName(const wchar_t* Name, uint8_t ShortName[11]) {
  // A dot inside a short name is refused by every checker: it becomes "_" like the other marks.
  static const char kInvalid[] = "\"*./:<>?\\|";
  const std::wstring name = Name;
  const size_t dot = name.rfind(L'.');
  const bool hasBase = dot != std::wstring::npos && dot != 0;
  const std::wstring base = hasBase ? name.substr(0, dot) : name;
  const std::wstring ext = dot != std::wstring::npos && dot + 1 < name.size() ? name.substr(dot + 1) : L"";
  std::memset(ShortName, ' ', 11);
  auto put = [&](const std::wstring& part, uint8_t* out, size_t room) {
    char bytes[1024] = "";
    const int n = part.empty() ? 0
                               : WideCharToMultiByte(CP_OEMCP, 0, part.c_str(), static_cast<int>(part.size()), bytes,
                                                     sizeof bytes, nullptr, nullptr);
    for (size_t i = 0; i < std::min<size_t>(room, n > 0 ? static_cast<size_t>(n) : 0); ++i) {
      auto b = static_cast<uint8_t>(bytes[i]);
      if (b < 0x20 || b >= 0x7F || std::strchr(kInvalid, b)) b = '_';
      if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
      out[i] = b;
    }
  };
  put(base, ShortName, 8);
  put(ext, ShortName + 8, 3);
}

std::wstring Fat16NameToText(const uint8_t ShortName[11]) {
  auto part = [](const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n] != ' ') ++n;
    wchar_t wide[16] = L"";
    const int got =
        n ? MultiByteToWideChar(CP_OEMCP, 0, reinterpret_cast<const char*>(p), static_cast<int>(n), wide, 15) : 0;
    return std::wstring(wide, got > 0 ? static_cast<size_t>(got) : 0);
  };
  const std::wstring base = part(ShortName, 8), ext = part(ShortName + 8, 3);
  if (ext.empty()) return base;
  return base.empty() ? ext : base + L"." + ext;
}

uint32_t FindFreeFat16Cluster(const std::vector<uint16_t>& Fat, uint32_t Start, uint32_t Count) {
  const uint32_t end = std::min<uint32_t>(Count, static_cast<uint32_t>(Fat.size()));
  for (uint32_t c = Start; c < end; ++c)
    if (Fat[c] == 0) return c;
  return 0xFFFF;
}
