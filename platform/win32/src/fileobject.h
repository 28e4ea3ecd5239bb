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

class FileObject : public qx::io::Stream {
 public:
  ~FileObject() override;
  uint32_t Read(void* buffer, uint32_t size, uint32_t* done) override;
  uint32_t Write(const void* buffer, uint32_t size, uint32_t* done) override;
  uint32_t Seek(int64_t distance, uint32_t method, int64_t* position) override;
  uint32_t Size(uint64_t* size) override;
  uint32_t Flush() override;
  int Fd() const override { return fd; }

  int fd = -1;
  std::wstring path;  // Windows full path
  std::string host;
  wchar_t drive = 0;
  bool inDrive = false;
  bool isDir = false;
  uint32_t access = 0;  // kRead | kWrite | kDelete
  dev_t dev = 0;
  ino_t ino = 0;
  bool shared = false;  // registered in the share table

 private:
  friend uint32_t Open(const Target&, DWORD, DWORD, DWORD, DWORD, std::shared_ptr<FileObject>*, DWORD*);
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

// The drive quota (drives.<L>.size): reserve bytes before a write, give back what was freed.
namespace quota {
uint32_t Reserve(wchar_t drive, uint64_t bytes);
void Release(wchar_t drive, uint64_t bytes);
}  // namespace quota

}  // namespace qx::files
