// The machine's physical disks: sparse images in disks/ described by disks/disks.json, their
// volumes as last derived from the partition table, and the drive letters that name them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qx/parttable.h"

namespace qx::disks {

struct Volume {
  uint32_t partition = 0;  // Windows partition number
  uint64_t offset = 0, length = 0;
  std::string guid;         // "{xxxxxxxx-...}", lower case
  uint32_t device = 0;      // \Device\HarddiskVolumeN
  std::string folder;       // machine-relative folder of a folder-backed volume ("drives/C"), else empty
  bool compressed = false;  // NTFS compression enabled on the volume; a new file system clears it
};

// A simulated process that keeps the disk, one of its volumes or a file on one open.
struct Holder {
  Holder(uint32_t pid_ = 0, std::string process_ = "", std::string volume_ = "")
      : pid(pid_), process(std::move(process_)), volume(std::move(volume_)) {}
  uint32_t pid = 0;
  std::string process;
  std::string volume;          // GUID, empty for the whole disk
  uint32_t access = 0x120089;  // the granted access mask (read)
  std::string file;            // a path on the volume, empty for the volume itself
  std::string commandLine;     // empty: the process name
  bool denied = false;         // opening the process for query is refused
};

// Where a USB disk is plugged in and how it talks: speeds "1.1", "2.0", "3.0", "3.1"; `capable`
// the fastest it could run (empty: its speed); uas: the UAS driver instead of USB mass storage.
struct Usb {
  uint32_t vid = 0x5158, pid = 0x0001;
  uint32_t port = 0;  // on the root hub, from 1
  std::string speed = "3.0", capable;
  bool uas = false;
};

struct Disk {
  uint32_t number = 0;
  std::string image;  // a plain name inside disks/
  uint64_t size = 0;
  uint32_t sectorSize = 512;
  bool removable = false;
  std::string bus = "sata";  // usb, sata, nvme, virtual
  uint32_t heads = 255, sectorsPerTrack = 63;
  std::string vendor, product, revision, serial;
  bool media = true;          // false: an empty card reader or drive; geometry, layout and reads give 21
  std::string kind = "disk";  // disk, floppy, cdrom
  std::vector<Holder> holders;
  std::vector<Volume> volumes;
  std::optional<Usb> usb;  // bus usb only
  uint32_t plugs = 0;      // times it was put back: a handle opened before names another arrival
};

struct State {
  std::vector<Disk> disks;                 // the disks plugged in: every device list and open sees these alone
  std::vector<Disk> absent;                // pulled out ("present": false): record, number and image kept
  std::map<char, std::string> mounts;      // letter -> volume GUID
  std::map<char, std::string> dosDevices;  // letter -> \Device\HarddiskN\PartitionM or \Device\HarddiskVolumeN
  uint32_t nextVolumeDevice = 1;           // device numbers are never reused

  Disk* Find(uint32_t number);
  const Disk* Find(uint32_t number) const;
  // The volume with that GUID (any case), and its disk.
  const Volume* FindVolume(const std::string& guid, const Disk** disk = nullptr) const;
  std::optional<char> LetterOf(const std::string& guid) const;
};

// GUID texts compare without case.
bool SameGuid(const std::string& a, const std::string& b);

// STORAGE_BUS_TYPE of a bus name (usb 7, sata 11, virtual 14, nvme 17), 0 when unknown.
uint32_t BusType(const std::string& bus);

// disks.json of a machine folder; an absent file is an empty state.
bool Load(const std::string& root, State* state, std::string* error);
// The same state, shared: one object for as long as disks.json keeps its text; null on failure.
std::shared_ptr<const State> LoadShared(const std::string& root, std::string* error);
// Reads, changes and rewrites disks.json atomically under the machine's disk lock.
bool Update(const std::string& root, const std::function<bool(State&, std::string*)>& change, std::string* error);

// The host path of a disk's image when the guard lets it through: a plain name that resolves,
// links followed, to a regular file inside disks/. Nothing outside the folder is ever opened.
std::optional<std::string> ImagePath(const std::string& root, const Disk& disk);
// Opens the image (read-only or read-write) after the guard; -1 with errno when refused or missing.
int OpenImage(const std::string& root, const Disk& disk, bool write);

struct NewDisk {
  uint64_t size = 0;
  uint32_t sectorSize = 512;
  bool removable = false;
  std::string bus;  // empty: usb when removable, else sata
  Usb usb;          // on the usb bus; the port is the next free one
};
// Makes disks/diskN.img (sparse) and lists it. false with a message on failure.
bool AddDisk(const std::string& root, const NewDisk& spec, uint32_t* number, std::string* error);

// Re-derives a disk's volumes from its table: GUIDs come from the disk's identity and the start
// offset, so a volume that stays where it was keeps its GUID, device number and letter.
bool Rescan(const std::string& root, uint32_t number, std::string* error);
// Pulls disk N out: its volumes, letters and DOS devices go, the record moves to `absent`.
bool RemoveDisk(const std::string& root, uint32_t number, std::string* error);
// Puts a pulled disk back: volumes from its table as it stands, no letters.
bool InsertDisk(const std::string& root, uint32_t number, std::string* error);

// Gives the volume of partition M of disk N a letter (replacing its old one).
bool SetLetter(const std::string& root, uint32_t number, uint32_t partition, char letter, std::string* error);

// disk 0 of a new machine: GPT (UEFI) or MBR (BIOS) with the system partitions and one
// partition per fixed drive; its volumes are the drive folders. Does nothing when disks.json exists.
struct SystemDrive {
  char letter = 'C';
  uint64_t size = 0;        // bytes; 0 gives 128 GiB
  std::string fs = "NTFS";  // the boot sector names NTFS or FAT32
};
bool MakeSystemDisk(const std::string& root, const std::string& firmware, const std::vector<SystemDrive>& fixedDrives,
                    std::string* error);

// The file system the boot sector at `offset` of an open image names as MakeSystemDisk writes it:
// "FAT32", "NTFS", or empty for anything else (BitLocker's signature included).
std::string BootSectorFs(int fd, uint64_t offset);

// Writes BitLocker's signature "-FVE-FS-" at byte 3 of the boot sector of the letter's disk volume,
// or (off) gives a signed sector back the file system's own name there. A letter without a disk
// volume is left alone.
bool SetBitLockerSignature(const std::string& root, char letter, bool on, const std::string& fs, std::string* error);

// Checks a disk or volume rule of machine.json "faults": {"disk": N, "write_error" | "read_error" |
// "short_write": LBA, "error": CODE, "times": T}, {"disk": N, "open_busy": K}, {"disk": N,
// "hang_on_open": true, "times": T}, {"disk": N, "unplug_at": LBA}, {"disk": N, "unplug_on": GLOB},
// {"disk": N, "partition": M, "free": BYTES}, {"volume": GUID, "extents": 2}. Other rules pass untouched.
bool ValidateFault(const nlohmann::ordered_json& rule, std::string* error);

// The volume GUID for a start offset on a disk of that table and serial: cloned disks (the same
// signature or disk GUID) with their own serials get volume GUIDs of their own.
std::string VolumeGuid(const parttable::Layout& layout, uint64_t offset, const std::string& serial = "");

}  // namespace qx::disks
