// A file system inside an image-backed volume as the file calls see it: the FAT driver and the
// NTFS one behind one interface. Calls return 0 or a Windows error code; paths are inside the
// volume, separated by '\' or '/', without "." or ".." components.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qx/fatfs.h"

namespace qx::volfs {

using Device = qx::fatfs::Device;

struct Entry {
  std::wstring name;        // as stored
  std::wstring shortName;   // the 8.3 alias; empty when the file system keeps none
  uint32_t attributes = 0;  // FILE_ATTRIBUTE_* read-only, hidden, system, directory, archive
  uint64_t size = 0;
  uint64_t created = 0, accessed = 0, written = 0;  // FILETIME ticks in UTC; 0 unknown
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The state kept in memory is the one on the device: no call left a change half-written.
  // A caller that keeps the object between calls drops it otherwise.
  virtual bool Settled() const = 0;
  virtual uint32_t ClusterBytes() const = 0;
  virtual uint64_t MaxFileSize() const = 0;
  // The longest path inside the volume, in UTF-16 units.
  virtual size_t MaxPath() const = 0;

  virtual uint32_t Stat(std::wstring_view path, Entry* entry) = 0;
  virtual uint32_t List(std::wstring_view folder, std::vector<Entry>* entries) = 0;
  // Up to n bytes at offset; *got stops at the end of the file.
  virtual uint32_t Read(std::wstring_view path, uint64_t offset, void* data, size_t n, size_t* got) = 0;
  // Grows the file as needed (a gap reads as zeros); 112 or 223 before anything is written.
  virtual uint32_t Write(std::wstring_view path, uint64_t offset, const void* data, size_t n) = 0;
  virtual uint32_t SetSize(std::wstring_view path, uint64_t size) = 0;
  // A file, empty or holding n bytes of data; 80 when the name exists.
  virtual uint32_t MakeFile(std::wstring_view path, uint32_t attributes, const void* data = nullptr, size_t n = 0) = 0;
  // 183 when the name exists.
  virtual uint32_t MakeFolder(std::wstring_view path) = 0;
  // 5 for a folder or a read-only file.
  virtual uint32_t RemoveFile(std::wstring_view path) = 0;
  // 145 when not empty, 267 for a file, 5 for the root.
  virtual uint32_t RemoveFolder(std::wstring_view path) = 0;
  // 183 when `to` names another entry.
  virtual uint32_t Move(std::wstring_view from, std::wstring_view to) = 0;
  virtual uint32_t SetAttributes(std::wstring_view path, uint32_t attributes) = 0;
  // Null times are left as they are.
  virtual uint32_t SetTimes(std::wstring_view path, const uint64_t* created, const uint64_t* accessed,
                            const uint64_t* written) = 0;
  virtual uint32_t Space(uint64_t* freeBytes, uint64_t* totalBytes) = 0;
};

// NTFS through libntfs-3g on the device's bytes (no host mount). 1005 when the bytes hold no NTFS,
// 1392 when they claim to and do not mount. `now` gives FILETIME ticks in UTC for new stamps.
uint32_t OpenNtfs(Device& device, uint64_t (*now)(), std::unique_ptr<FileSystem>* out);

}  // namespace qx::volfs
