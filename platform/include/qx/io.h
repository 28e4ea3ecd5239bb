// Objects that ReadFile, WriteFile and friends act on (files here; pipes and consoles derive too).
#pragma once
#include <atomic>
#include <cstdint>

#include "qx/handles.h"

namespace qx::io {

// Each call answers 0 or a Windows error code.
class Stream : public qx::handles::Object {
 public:
  virtual uint32_t Read(void* buffer, uint32_t size, uint32_t* done) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t size, uint32_t* done) = 0;
  // method: 0 begin, 1 current, 2 end.
  virtual uint32_t Seek(int64_t distance, uint32_t method, int64_t* position) {
    (void)distance, (void)method, (void)position;
    return 1;  // ERROR_INVALID_FUNCTION
  }
  virtual uint32_t Size(uint64_t* size) {
    (void)size;
    return 1;
  }
  virtual uint32_t Flush() { return 0; }
  // Times as FILETIME values (100 ns since 1601, UTC). SetTimes leaves a null one as it is.
  virtual uint32_t Times(uint64_t* created, uint64_t* accessed, uint64_t* written) {
    (void)created, (void)accessed, (void)written;
    return 1;
  }
  virtual uint32_t SetTimes(const uint64_t* created, const uint64_t* accessed, const uint64_t* written) {
    (void)created, (void)accessed, (void)written;
    return 1;
  }
  // The file ends at the position: cut there, or grown with zeros up to it.
  virtual uint32_t SetEnd() { return 1; }
  // The descriptor a child gets when the handle is one of its standard handles; -1 for none.
  virtual int Fd() const { return -1; }
  // HANDLE_FLAG_INHERIT as SetHandleInformation left it (children get standard handles only).
  std::atomic<bool> inheritable{false};
};

}  // namespace qx::io
