// FAT12, FAT16 and FAT32 inside a byte range of a disk image: the machine's own driver, below the
// Windows layer. Calls return 0 or a Windows error code. Every cluster, offset and chain is checked
// against the volume before it is used, so a damaged or crafted file system fails the call
// (ERROR_FILE_CORRUPT) before anything is written, and no walk runs longer than the cluster count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qx::fatfs {

// The Windows codes the driver gives (the machine core sees no Windows header).
namespace code {
constexpr uint32_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kWriteFault = 29, kReadFault = 30,
                   kSharingViolation = 32, kFileExists = 80, kCannotMake = 82, kDiskFull = 112, kInvalidName = 123,
                   kDirNotEmpty = 145, kAlreadyExists = 183, kFilenameTooLong = 206, kFileTooLarge = 223,
                   kDirectory = 267, kUnrecognizedVolume = 1005, kFileInvalid = 1006, kFileCorrupt = 1392;
}  // namespace code

// Attribute bits of a directory entry (the same values as FILE_ATTRIBUTE_*).
constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kLabel = 0x08, kFolder = 0x10, kArchive = 0x20;

// The bytes the file system lives in; reads and writes are whole or fail with a Windows code.
class Device {
 public:
  virtual ~Device() = default;
  virtual uint64_t Size() const = 0;
  virtual uint32_t Read(uint64_t offset, void* data, size_t n) = 0;
  virtual uint32_t Write(uint64_t offset, const void* data, size_t n) = 0;
};

// [offset, offset + length) of an open host file: a volume inside its disk image. The fd stays
// the caller's.
class FileRange : public Device {
 public:
  FileRange(int fd, uint64_t offset, uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
  uint64_t Size() const override { return length_; }
  uint32_t Read(uint64_t offset, void* data, size_t n) override;
  uint32_t Write(uint64_t offset, const void* data, size_t n) override;

 private:
  int fd_;
  uint64_t offset_, length_;
};

// A FAT date and time in local time: 2-second steps, with hundredths for creation times.
struct Stamp {
  uint16_t date = 0, time = 0;
  uint8_t hundredths = 0;
};
Stamp MakeStamp(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);

struct Info {
  std::wstring name;      // the long name, else the short one as shown
  std::string shortName;  // "NAME.EXT" in the OEM code page; empty for the root
  uint8_t attributes = 0;
  uint32_t size = 0;
  Stamp created, written, accessed;
};

struct Options {
  std::function<Stamp()> now;                               // empty: the host's local time
  std::function<std::wstring(std::string_view)> decodeOem;  // empty: bytes past 0x7F as Latin-1
};

// Paths are inside the volume, separated by '\' or '/', without "." or ".." components.
class Volume {
 public:
  // 1005 for bytes that hold no FAT file system, 1392 for a boot sector that does not add up.
  static uint32_t Open(Device& device, std::unique_ptr<Volume>* out, Options options = {});
  ~Volume();

  int Type() const;  // 12, 16 or 32
  // The table in memory is the one on the device: no call left a change half-written. A caller
  // that keeps the volume between calls drops it otherwise.
  bool Settled() const;
  uint32_t ClusterBytes() const;

  uint32_t Stat(std::wstring_view path, Info* info);
  uint32_t List(std::wstring_view folder, std::vector<Info>* entries);
  // Reads up to n bytes at offset; *got stops at the end of the file.
  uint32_t Read(std::wstring_view path, uint64_t offset, void* data, size_t n, size_t* got);
  // Writes n bytes at offset, growing the file (a gap reads as zeros). 112 when the clusters
  // needed are not free, 223 past 4 GiB - 1; both before anything is written.
  uint32_t Write(std::wstring_view path, uint64_t offset, const void* data, size_t n);
  uint32_t SetSize(std::wstring_view path, uint64_t size);
  // A file, empty or holding n bytes of data; 80 when the name exists, 82 in a full fixed root,
  // 112 or 223 as for a write, each before anything is written.
  uint32_t MakeFile(std::wstring_view path, uint8_t attributes = kArchive, const void* data = nullptr, size_t n = 0);
  // 183 when the name exists.
  uint32_t MakeFolder(std::wstring_view path);
  // 5 for a folder or a read-only file.
  uint32_t RemoveFile(std::wstring_view path);
  // 145 when not empty, 267 for a file, 5 for the root.
  uint32_t RemoveFolder(std::wstring_view path);
  // Moves or renames a file or folder; 183 when `to` names another entry.
  uint32_t Move(std::wstring_view from, std::wstring_view to);
  uint32_t SetAttributes(std::wstring_view path, uint8_t attributes);
  // Null stamps are left as they are.
  uint32_t SetTimes(std::wstring_view path, const Stamp* created, const Stamp* accessed, const Stamp* written);
  uint32_t Space(uint64_t* freeBytes, uint64_t* totalBytes);

  struct Impl;

 private:
  explicit Volume(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Writes the root directory's volume-label entry (11 bytes, blank-padded, already in the OEM code
// page), or marks it free for a null label; 112 when the root has no free slot.
uint32_t SetRootLabel(Device& device, const uint8_t* label);

// Windows' rules for a name inside a folder: 123 for <>:"/\|?*, control characters or a trailing
// dot or blank, 206 past 255 characters.
uint32_t CheckName(std::wstring_view name);

}  // namespace qx::fatfs
