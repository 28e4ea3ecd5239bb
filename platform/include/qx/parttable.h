// Partition tables of a disk image: MBR (with extended partitions and their EBR chain) and GPT,
// read and written as Windows does for IOCTL_DISK_GET/SET_DRIVE_LAYOUT_EX and CREATE_DISK.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::parttable {

// A GUID in its on-disk (and in-memory Windows) byte order.
using Guid = std::array<uint8_t, 16>;

// "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}"; lower case on request.
std::string GuidText(const Guid& g, bool lower = false);
// Reads "{...}" or the bare form; false when malformed.
bool ParseGuid(const std::string& text, Guid* g);
Guid RandomGuid();
// Name-based (version 3, MD5) GUID of a text in our own namespace.
Guid NameGuid(const std::string& name);
bool IsZero(const Guid& g);

enum class Style : uint32_t { Mbr = 0, Gpt = 1, Raw = 2 };

extern const Guid kEspType;    // EFI System Partition
extern const Guid kMsrType;    // Microsoft reserved
extern const Guid kBasicType;  // basic data

struct Entry {
  uint64_t start = 0;   // bytes from the start of the disk
  uint64_t length = 0;  // bytes
  uint32_t number = 0;  // Windows partition number; 0 for unused slots and containers
  // MBR
  uint8_t type = 0;  // 0 unused; 0x05, 0x0F, 0x85 extended containers
  bool boot = false;
  uint32_t hidden = 0;  // sectors before it in its table's frame (its LBA, or from its EBR)
  // GPT
  Guid typeGuid{};
  Guid id{};
  uint64_t attributes = 0;
  std::u16string name;

  bool Container() const;
  bool Used() const;  // a partition or container, not an empty slot
};

struct Layout {
  Style style = Style::Raw;
  uint32_t signature = 0;                    // MBR
  Guid diskId{};                             // GPT
  uint64_t firstUsable = 0, lastUsable = 0;  // GPT, in sectors
  // MBR: as Windows lists them, in fours (the primary table, then each EBR's table, empty slots
  // included); GPT: the used entries in table order.
  std::vector<Entry> entries;
};

// Where an image lives: an open file descriptor, its size and sector size.
struct Disk {
  int fd = -1;
  uint64_t size = 0;
  uint32_t sectorSize = 512;
  uint64_t Sectors() const { return size / sectorSize; }
};

// The table on the disk. A damaged chain ends the listing where it breaks; a GPT with neither
// header valid reads as its protective MBR.
Layout Read(const Disk& disk);

// IOCTL_DISK_CREATE_DISK: MBR keeps the boot code and writes the signature, an empty table and
// 55 AA; GPT writes a protective MBR, both headers and empty entry arrays; RAW clears the table
// and the boot marker. Old GPT headers are wiped. 0 or a Windows error code.
uint32_t Create(const Disk& disk, Style style, uint32_t signature, const Guid& diskId);

// IOCTL_DISK_SET_DRIVE_LAYOUT_EX. MBR entries come in fours as Windows lists them; GPT entries
// are the partitions. 87 for entries that are misaligned, overlap, leave the disk (or the usable
// range), or a chain that does not hold together; nothing is written then.
uint32_t Write(const Disk& disk, const Layout& layout);

// Windows' volume rule: every partition but unused, extended containers and the MSR.
bool IsVolume(const Layout& layout, const Entry& e);

}  // namespace qx::parttable
