// MBR and GPT tables on disk images, in Windows' terms.
#include "qx/parttable.h"

#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qx::parttable {
namespace {

constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kIoDevice = 1117;
constexpr uint32_t kGptEntries = 128;
constexpr uint32_t kGptEntrySize = 128;
constexpr uint32_t kMaxEbrs = 1024;  // a looping chain ends here

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

bool ReadAt(const Disk& d, uint64_t offset, void* buf, size_t n) {
  if (offset + n > d.size) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(d.fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAt(const Disk& d, uint64_t offset, const void* buf, size_t n) {
  if (offset + n > d.size) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(d.fd, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

uint32_t Crc(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

uint64_t GptEntrySectors(uint32_t ss) { return (kGptEntries * kGptEntrySize + ss - 1) / ss; }

// The 512-byte boot record at a byte offset.
using Record = std::array<uint8_t, 512>;

bool HasMarker(const Record& r) { return r[510] == 0x55 && r[511] == 0xAA; }

// The MBR type a file system's boot sector in sector 0 stands for (a super-floppy: no partition
// table, one volume over the whole disk), 0 when sector 0 is no such boot sector.
uint8_t SuperFloppyType(const Record& r) {
  const bool jump = r[0] == 0xE9 || (r[0] == 0xEB && r[2] == 0x90);
  const uint32_t bytesPerSector = r[11] | r[12] << 8;
  if (!jump || bytesPerSector < 512 || bytesPerSector > 4096 || (bytesPerSector & (bytesPerSector - 1))) return 0;
  auto at = [&](size_t offset, const char* text) { return std::memcmp(&r[offset], text, std::strlen(text)) == 0; };
  if (at(3, "NTFS    ") || at(3, "EXFAT   ")) return 0x07;
  if (at(82, "FAT32   ")) return 0x0C;
  if (at(54, "FAT16   ")) return 0x06;
  if (at(54, "FAT12   ")) return 0x01;
  return 0;
}

void Chs(uint64_t lba, uint8_t* out) {
  uint64_t c = lba / (255 * 63), h = (lba / 63) % 255, s = lba % 63 + 1;
  if (c > 1023) c = 1023, h = 254, s = 63;
  out[0] = static_cast<uint8_t>(h);
  out[1] = static_cast<uint8_t>(s | ((c >> 2) & 0xC0));
  out[2] = static_cast<uint8_t>(c);
}

void PutMbrEntry(uint8_t* p, uint8_t type, bool boot, uint64_t lba, uint64_t sectors) {
  std::memset(p, 0, 16);
  if (!type) return;
  p[0] = boot ? 0x80 : 0;
  Chs(lba, p + 1);
  p[4] = type;
  Chs(lba + sectors - 1, p + 5);
  Put32(p + 8, static_cast<uint32_t>(lba));
  Put32(p + 12, static_cast<uint32_t>(sectors));
}

bool IsContainerType(uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }

struct Header {
  uint64_t myLba = 0, altLba = 0, firstUsable = 0, lastUsable = 0, entriesLba = 0;
  Guid diskId{};
  uint32_t count = 0, entrySize = 0, entriesCrc = 0;
};

bool ReadGptHeader(const Disk& d, uint64_t lba, Header* h) {
  std::vector<uint8_t> s(d.sectorSize);
  if (!ReadAt(d, lba * d.sectorSize, s.data(), s.size())) return false;
  if (std::memcmp(s.data(), "EFI PART", 8) != 0) return false;
  uint32_t size = Le32(&s[12]);
  if (size < 92 || size > d.sectorSize) return false;
  uint32_t crc = Le32(&s[16]);
  Put32(&s[16], 0);
  if (Crc(s.data(), size) != crc) return false;
  h->myLba = Le64(&s[24]);
  h->altLba = Le64(&s[32]);
  h->firstUsable = Le64(&s[40]);
  h->lastUsable = Le64(&s[48]);
  std::memcpy(h->diskId.data(), &s[56], 16);
  h->entriesLba = Le64(&s[72]);
  h->count = Le32(&s[80]);
  h->entrySize = Le32(&s[84]);
  h->entriesCrc = Le32(&s[88]);
  return h->myLba == lba && h->entrySize >= 128 && h->entrySize % 8 == 0 && h->count <= 4096 &&
         h->firstUsable <= h->lastUsable + 1 && h->lastUsable < d.Sectors();
}

bool ReadGpt(const Disk& d, Layout* out) {
  if (d.sectorSize < 512 || d.Sectors() < 4) return false;
  Header h;
  std::vector<uint8_t> entries;
  bool ok = false;
  for (uint64_t lba : {uint64_t{1}, d.Sectors() - 1}) {
    if (!ReadGptHeader(d, lba, &h)) continue;
    entries.assign(static_cast<size_t>(h.count) * h.entrySize, 0);
    if (!ReadAt(d, h.entriesLba * d.sectorSize, entries.data(), entries.size())) continue;
    if (Crc(entries.data(), entries.size()) != h.entriesCrc) continue;
    ok = true;
    break;
  }
  if (!ok) return false;
  out->style = Style::Gpt;
  out->diskId = h.diskId;
  out->firstUsable = h.firstUsable;
  out->lastUsable = h.lastUsable;
  out->entries.clear();
  uint32_t number = 0;
  for (uint32_t i = 0; i < h.count; ++i) {
    const uint8_t* p = &entries[static_cast<size_t>(i) * h.entrySize];
    Entry e;
    std::memcpy(e.typeGuid.data(), p, 16);
    if (IsZero(e.typeGuid)) continue;
    std::memcpy(e.id.data(), p + 16, 16);
    uint64_t first = Le64(p + 32), last = Le64(p + 40);
    if (last < first) continue;
    e.start = first * d.sectorSize;
    e.length = (last - first + 1) * d.sectorSize;
    e.attributes = Le64(p + 48);
    for (int k = 0; k < 36; ++k) {
      char16_t c = static_cast<char16_t>(p[56 + 2 * k] | p[57 + 2 * k] << 8);
      if (!c) break;
      e.name.push_back(c);
    }
    e.number = ++number;
    out->entries.push_back(e);
  }
  return true;
}

Entry MbrSlot(const uint8_t* p, uint64_t frame, uint32_t ss) {
  Entry e;
  e.type = p[4];
  e.boot = p[0] == 0x80;
  uint32_t lba = Le32(p + 8), sectors = Le32(p + 12);
  if (!e.type || !sectors) return Entry{};
  e.hidden = lba;
  e.start = (frame + lba) * static_cast<uint64_t>(ss);
  e.length = static_cast<uint64_t>(sectors) * ss;
  return e;
}

void ReadMbr(const Disk& d, const Record& mbr, Layout* out) {
  out->style = Style::Mbr;
  out->signature = Le32(&mbr[440]);
  out->entries.clear();
  uint32_t number = 0;
  uint64_t extended = 0;  // LBA of the extended partition, 0 when none
  for (int i = 0; i < 4; ++i) {
    Entry e = MbrSlot(&mbr[446 + 16 * i], 0, d.sectorSize);
    if (e.Container()) {
      if (!extended) extended = e.start / d.sectorSize;
    } else if (e.Used()) {
      e.number = ++number;
    }
    out->entries.push_back(e);
  }
  uint64_t ebr = extended;
  for (uint32_t k = 0; ebr && k < kMaxEbrs; ++k) {
    Record r;
    if (!ReadAt(d, ebr * d.sectorSize, r.data(), r.size()) || !HasMarker(r)) break;
    uint64_t next = 0;
    std::vector<Entry> group;
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = &r[446 + 16 * i];
      Entry e = IsContainerType(p[4]) ? MbrSlot(p, extended, d.sectorSize) : MbrSlot(p, ebr, d.sectorSize);
      if (e.Container()) {
        if (!next) next = e.start / d.sectorSize;
      } else if (e.Used()) {
        e.number = ++number;
      }
      group.push_back(e);
    }
    out->entries.insert(out->entries.end(), group.begin(), group.end());
    if (next <= ebr) break;  // a chain runs forward only
    ebr = next;
  }
}

void WipeGptHeaders(const Disk& d) {
  if (d.Sectors() < 2) return;
  std::vector<uint8_t> zero(d.sectorSize, 0), s(d.sectorSize);
  for (uint64_t lba : {uint64_t{1}, d.Sectors() - 1}) {
    if (lba * d.sectorSize < 512) continue;  // inside the MBR itself
    if (ReadAt(d, lba * d.sectorSize, s.data(), s.size()) && std::memcmp(s.data(), "EFI PART", 8) == 0)
      WriteAt(d, lba * d.sectorSize, zero.data(), zero.size());
  }
}

bool Aligned(const Disk& d, const Entry& e) {
  return e.length && e.start % d.sectorSize == 0 && e.length % d.sectorSize == 0 &&
         e.start >= std::max<uint64_t>(d.sectorSize, 512) && e.start + e.length <= d.Sectors() * d.sectorSize &&
         e.start + e.length > e.start;
}

bool Overlap(const std::vector<std::pair<uint64_t, uint64_t>>& spans) {
  auto s = spans;
  std::sort(s.begin(), s.end());
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i].first < s[i - 1].first + s[i - 1].second) return true;
  return false;
}

uint32_t WriteMbrLayout(const Disk& d, const Layout& layout) {
  std::vector<Entry> list = layout.entries;
  while (list.size() < 4 || list.size() % 4) list.push_back(Entry{});
  const uint32_t ss = d.sectorSize;
  const uint64_t limit = 0xFFFFFFFFull * ss;
  // Check everything first: nothing is written for a bad layout.
  const Entry* extended = nullptr;
  std::vector<std::pair<uint64_t, uint64_t>> primaries, logicals;
  for (size_t i = 0; i < 4; ++i) {
    const Entry& e = list[i];
    if (!e.Used()) continue;
    if (!Aligned(d, e) || e.start / ss > 0xFFFFFFFFull || e.length > limit) return kInvalidParameter;
    if (e.Container()) {
      if (extended) return kInvalidParameter;
      extended = &e;
    }
    primaries.emplace_back(e.start, e.length);
  }
  if (Overlap(primaries)) return kInvalidParameter;
  size_t groups = list.size() / 4;
  std::vector<uint64_t> ebrs;  // byte offsets of the EBRs, one per group after the first
  if (groups > 1) {
    if (!extended) {
      for (size_t i = 4; i < list.size(); ++i)
        if (list[i].Used()) return kInvalidParameter;
      groups = 1;
    } else {
      uint64_t at = extended->start;
      for (size_t g = 1; g < groups; ++g) {
        ebrs.push_back(at);
        const Entry* logical = nullptr;
        const Entry* link = nullptr;
        for (size_t i = 4 * g; i < 4 * g + 4; ++i) {
          const Entry& e = list[i];
          if (!e.Used()) continue;
          if (!Aligned(d, e)) return kInvalidParameter;
          const Entry*& slot = e.Container() ? link : logical;
          if (slot) return kInvalidParameter;
          slot = &e;
        }
        if (logical) {
          if (logical->start <= at || logical->start + logical->length > extended->start + extended->length)
            return kInvalidParameter;
          logicals.emplace_back(at, logical->start + logical->length - at);
        }
        if (link) {
          if (g + 1 >= groups || link->start <= at || link->start < extended->start ||
              link->start + link->length > extended->start + extended->length)
            return kInvalidParameter;
          at = link->start;
        } else if (g + 1 < groups) {
          for (size_t i = 4 * (g + 1); i < list.size(); ++i)
            if (list[i].Used()) return kInvalidParameter;
          groups = g + 1;
        }
      }
      if (Overlap(logicals)) return kInvalidParameter;
    }
  }
  Record mbr{};
  if (!ReadAt(d, 0, mbr.data(), mbr.size())) return kIoDevice;
  std::memset(&mbr[440], 0, 72);
  Put32(&mbr[440], layout.signature);
  for (size_t i = 0; i < 4; ++i) {
    const Entry& e = list[i];
    PutMbrEntry(&mbr[446 + 16 * i], e.Used() ? e.type : 0, e.boot, e.start / ss, e.length / ss);
  }
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  WipeGptHeaders(d);
  if (!WriteAt(d, 0, mbr.data(), mbr.size())) return kIoDevice;
  for (size_t g = 1; g < groups; ++g) {
    Record r{};
    uint64_t at = ebrs[g - 1];
    for (size_t i = 0; i < 4; ++i) {
      const Entry& e = list[4 * g + i];
      if (!e.Used()) continue;
      uint64_t frame = e.Container() ? extended->start : at;
      PutMbrEntry(&r[446 + 16 * i], e.type, e.boot, (e.start - frame) / ss, e.length / ss);
    }
    r[510] = 0x55;
    r[511] = 0xAA;
    if (!WriteAt(d, at, r.data(), r.size())) return kIoDevice;
  }
  return 0;
}

void PutGptHeader(std::vector<uint8_t>& s, const Layout& l, uint64_t my, uint64_t alt, uint64_t entriesLba,
                  uint32_t entriesCrc) {
  std::fill(s.begin(), s.end(), 0);
  std::memcpy(s.data(), "EFI PART", 8);
  Put32(&s[8], 0x00010000);
  Put32(&s[12], 92);
  Put64(&s[24], my);
  Put64(&s[32], alt);
  Put64(&s[40], l.firstUsable);
  Put64(&s[48], l.lastUsable);
  std::memcpy(&s[56], l.diskId.data(), 16);
  Put64(&s[72], entriesLba);
  Put32(&s[80], kGptEntries);
  Put32(&s[84], kGptEntrySize);
  Put32(&s[88], entriesCrc);
  Put32(&s[16], Crc(s.data(), 92));
}

uint32_t WriteGptLayout(const Disk& d, Layout layout) {
  const uint32_t ss = d.sectorSize;
  const uint64_t n = d.Sectors(), es = GptEntrySectors(ss);
  if (ss < 512 || n < 2 * es + 4 || layout.entries.size() > kGptEntries) return kInvalidParameter;
  layout.firstUsable = 2 + es;
  layout.lastUsable = n - 2 - es;
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const Entry& e : layout.entries) {
    if (IsZero(e.typeGuid) || !Aligned(d, e) || e.start / ss < layout.firstUsable ||
        (e.start + e.length) / ss - 1 > layout.lastUsable || e.name.size() > 36)
      return kInvalidParameter;
    spans.emplace_back(e.start, e.length);
  }
  if (Overlap(spans)) return kInvalidParameter;
  std::vector<uint8_t> entries(es * ss, 0);
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const Entry& e = layout.entries[i];
    uint8_t* p = &entries[i * kGptEntrySize];
    std::memcpy(p, e.typeGuid.data(), 16);
    Guid id = IsZero(e.id) ? RandomGuid() : e.id;
    std::memcpy(p + 16, id.data(), 16);
    Put64(p + 32, e.start / ss);
    Put64(p + 40, (e.start + e.length) / ss - 1);
    Put64(p + 48, e.attributes);
    for (size_t k = 0; k < e.name.size(); ++k) {
      p[56 + 2 * k] = static_cast<uint8_t>(e.name[k]);
      p[57 + 2 * k] = static_cast<uint8_t>(e.name[k] >> 8);
    }
  }
  uint32_t entriesCrc = Crc(entries.data(), kGptEntries * kGptEntrySize);
  // Protective MBR: one 0xEE entry over the disk, boot code kept.
  Record mbr{};
  if (!ReadAt(d, 0, mbr.data(), mbr.size())) return kIoDevice;
  std::memset(&mbr[440], 0, 72);
  uint8_t* p = &mbr[446];
  p[2] = 0x02;  // CHS 0/0/2
  p[4] = 0xEE;
  p[5] = p[6] = p[7] = 0xFF;
  Put32(p + 8, 1);
  Put32(p + 12, static_cast<uint32_t>(std::min<uint64_t>(n - 1, 0xFFFFFFFFull)));
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  std::vector<uint8_t> primary(ss), backup(ss);
  PutGptHeader(primary, layout, 1, n - 1, 2, entriesCrc);
  PutGptHeader(backup, layout, n - 1, 1, n - 1 - es, entriesCrc);
  // With sectors above 512 the MBR sector's tail is zeroed, as a fresh table has it.
  std::vector<uint8_t> first(ss, 0);
  std::memcpy(first.data(), mbr.data(), 512);
  if (!WriteAt(d, 0, first.data(), ss) || !WriteAt(d, ss, primary.data(), ss) ||
      !WriteAt(d, 2 * static_cast<uint64_t>(ss), entries.data(), entries.size()) ||
      !WriteAt(d, (n - 1 - es) * ss, entries.data(), entries.size()) || !WriteAt(d, (n - 1) * ss, backup.data(), ss))
    return kIoDevice;
  return 0;
}

}  // namespace

const Guid kEspType = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const Guid kMsrType = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D, 0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
const Guid kBasicType = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                         0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

std::string GuidText(const Guid& g, bool lower) {
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string s = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += digits[g[order[i]] >> 4];
    s += digits[g[order[i]] & 15];
  }
  return s + "}";
}

bool ParseGuid(const std::string& text, Guid* g) {
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36) return false;
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  int byte = 0;
  for (size_t i = 0; i < t.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
      ++i;
      continue;
    }
    auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = hex(t[i]), lo = hex(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*g)[order[byte++]] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return byte == 16;
}

Guid RandomGuid() {
  Guid g{};
  size_t done = 0;
  while (done < g.size()) {
    ssize_t n = ::getrandom(g.data() + done, g.size() - done, 0);
    if (n > 0) done += static_cast<size_t>(n);
  }
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);  // version 4 (Data3's high byte)
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);
  return g;
}

Guid NameGuid(const std::string& name) {
  // Our namespace, in the canonical (big-endian) order the hash takes.
  static const uint8_t ns[16] = {0x7a, 0x51, 0x0c, 0x2e, 0x93, 0x4d, 0x4b, 0x1f,
                                 0xa6, 0x2c, 0x51, 0x58, 0x44, 0x69, 0x73, 0x6b};
  uint8_t md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  EVP_DigestUpdate(ctx, ns, sizeof ns);
  EVP_DigestUpdate(ctx, name.data(), name.size());
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  md[6] = static_cast<uint8_t>((md[6] & 0x0F) | 0x30);
  md[8] = static_cast<uint8_t>((md[8] & 0x3F) | 0x80);
  Guid g;
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) g[order[i]] = md[i];
  return g;
}

bool IsZero(const Guid& g) {
  return std::all_of(g.begin(), g.end(), [](uint8_t b) { return b == 0; });
}

bool Entry::Container() const { return IsContainerType(type); }
bool Entry::Used() const { return length && (type || !IsZero(typeGuid)); }

Layout Read(const Disk& disk) {
  Layout out;
  Record mbr;
  if (disk.size < 512 || !ReadAt(disk, 0, mbr.data(), mbr.size()) || !HasMarker(mbr)) return out;
  bool protective = false;
  for (int i = 0; i < 4; ++i) protective = protective || mbr[446 + 16 * i + 4] == 0xEE;
  if (protective && ReadGpt(disk, &out)) return out;
  if (uint8_t type = SuperFloppyType(mbr)) {
    out.style = Style::Mbr;
    Entry whole;
    whole.length = disk.size / disk.sectorSize * disk.sectorSize;
    whole.type = type;
    whole.number = 1;
    out.entries = {whole};
    return out;
  }
  ReadMbr(disk, mbr, &out);
  return out;
}

uint32_t Create(const Disk& disk, Style style, uint32_t signature, const Guid& diskId) {
  if (disk.size < 512) return kInvalidParameter;
  if (style == Style::Gpt) {
    Layout l;
    l.style = Style::Gpt;
    l.diskId = diskId;
    return WriteGptLayout(disk, l);
  }
  Record mbr;
  if (!ReadAt(disk, 0, mbr.data(), mbr.size())) return kIoDevice;
  std::memset(&mbr[440], 0, 72);
  if (style == Style::Mbr) {
    Put32(&mbr[440], signature);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
  }
  WipeGptHeaders(disk);
  return WriteAt(disk, 0, mbr.data(), mbr.size()) ? 0 : kIoDevice;
}

uint32_t Write(const Disk& disk, const Layout& layout) {
  switch (layout.style) {
    case Style::Mbr:
      return WriteMbrLayout(disk, layout);
    case Style::Gpt:
      return WriteGptLayout(disk, layout);
    case Style::Raw:
      return kInvalidParameter;
  }
  return kInvalidParameter;
}

bool IsVolume(const Layout& layout, const Entry& e) {
  if (!e.Used() || e.Container()) return false;
  return layout.style != Style::Gpt || e.typeGuid != kMsrType;
}

}  // namespace qx::parttable
