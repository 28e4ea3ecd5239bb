// An exclusive lock on a host file, held across processes for the object's life.
#pragma once

#include <string>

namespace qx {

class HostLock {
 public:
  // Makes the file when missing; ok() is false when it cannot be opened or locked.
  explicit HostLock(const std::string& path);
  ~HostLock();
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  // The locked file, for a little state kept under the lock.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// locks/NAME of the current machine; the folder is made when missing.
std::string MachineLockPath(const std::string& name);

}  // namespace qx
