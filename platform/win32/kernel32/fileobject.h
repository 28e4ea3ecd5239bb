// The layer's open files, shared by the file calls, the runtime's streams and the shell.
#pragma once
#include <sys/types.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qx/files.h"
#include "qx/io.h"

namespace qx::files {

enum : uint32_t { kRead = 1, kWrite = 2, kDelete = 4 };

// Share modes across the machine's processes (fileshare.cpp).
namespace share {
struct Hold {
  int fd = -1;       // the record, opened for this handle alone (-1: none)
  std::string path;  // in the machine the handle was opened on
};
// Checks an open of the host file against every handle open on it and takes this one's hold:
// 0 with *hold set (none when access is 0), ERROR_SHARING_VIOLATION, or the host's error.
uint32_t Open(dev_t dev, ino_t ino, uint32_t access, DWORD sharing, Hold* hold);
// The same for a file known by a key of its own (a file inside an image-backed volume).
uint32_t OpenKeyed(const std::string& key, uint32_t access, DWORD sharing, Hold* hold);
// Gives the hold back (the record file stays for the drive's other files).
void Close(const Hold& hold);
// A delete or rename of the file: false while a handle on it does not share deletion.
bool DeleteAllowed(dev_t dev, ino_t ino);
bool DeleteAllowedKeyed(const std::string& key);
}  // namespace share

class FileObject : public qx::io::Stream {
 public:
  ~FileObject() override;
  uint32_t Read(void* buffer, uint32_t size, uint32_t* done) override;
  uint32_t Write(const void* buffer, uint32_t size, uint32_t* done) override;
  uint32_t Seek(int64_t distance, uint32_t method, int64_t* position) override;
  uint32_t Size(uint64_t* size) override;
  uint32_t Flush() override;
  uint32_t Times(uint64_t* created, uint64_t* accessed, uint64_t* written) override;
  uint32_t SetTimes(const uint64_t* created, const uint64_t* accessed, const uint64_t* written) override;
  uint32_t SetEnd() override;
  int Fd() const override { return fd; }

  int fd = -1;
  std::wstring path;  // Windows full path
  std::string host;
  wchar_t drive = 0;
  bool inDrive = false;
  bool isDir = false;
  uint32_t access = 0;    // kRead | kWrite | kDelete
  share::Hold shareHold;  // this handle's part in the machine-wide share record
  // A write past the end takes its host blocks before a byte of it is written (fallocate), so a
  // full host fails it whole.
  bool blocksAhead = true;
  // Opened for appending only: every write goes to the end, whoever else writes the file.
  bool appends = false;

 private:
  friend uint32_t Open(const Target&, DWORD, DWORD, DWORD, DWORD, std::shared_ptr<FileObject>*, DWORD*);
  struct Extension {
    bool extends = false;  // the write goes past the end of the file
    off_t pos = 0;
    uint64_t oldSize = 0;
    uint64_t growth = 0;  // bytes reserved from the drive's quota
  };
  uint32_t Grow(uint32_t size, Extension* grown);  // mutex_ held
  void Shrink(const Extension& grown);             // mutex_ held

  std::mutex mutex_;
  uint64_t written_ = 0;
  std::optional<uint64_t> failAfter_;
  uint32_t failError_ = ERROR_DISK_FULL;
  std::optional<uint64_t> readErrorAt_;
  uint32_t readError_ = ERROR_CRC;
};

// Opens a resolved path as CreateFileW does. 0 or the error; *lastError gets what a successful
// CreateFileW leaves as the last error (183 when CREATE_ALWAYS or OPEN_ALWAYS found the file).
uint32_t Open(const Target& t, DWORD access, DWORD share, DWORD disposition, DWORD flagsAndAttributes,
              std::shared_ptr<FileObject>* out, DWORD* lastError);

// A regular file's copy (empty when `keepData` is false) with its mode, extended attributes and
// times, renamed to `to` from a temporary file beside it (over what is there only with `replace`,
// else ERROR_ALREADY_EXISTS); with a quota drive its blocks taken from that drive first. 0 or the
// host's error.
uint32_t CopyFileInto(const std::string& from, const struct stat& st, const std::string& to, bool keepData,
                      wchar_t quotaDrive, bool replace);
// An entry becomes the machine's own before it changes in place: a program-folder entry the build
// holds (MakeOwn), or a regular file that has other hard links (the tool stand-ins every machine
// shares with the build). t then names the copy. 0 or the host's error.
uint32_t OwnCopy(Target* t, bool keepData);

// The drive quota (drives.<L>.size, else the partition's size): reserve bytes before a write, give
// back what was freed.
namespace quota {
uint32_t Reserve(wchar_t drive, uint64_t bytes);
void Release(wchar_t drive, uint64_t bytes);
}  // namespace quota

}  // namespace qx::files
