// An exclusive lock on a host file, held across processes for the object's life.
#pragma once

#include <mutex>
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

// An exclusive lock on a host file as HostLock, for locks taken on every file call: the file's
// descriptor stays open in the process for the next lock (a few files at a time), and the threads of
// the process take it one at a time, since flock is shared by them.
class KeptHostLock {
 public:
  explicit KeptHostLock(const std::string& path);
  ~KeptHostLock();
  KeptHostLock(const KeptHostLock&) = delete;
  KeptHostLock& operator=(const KeptHostLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  std::unique_lock<std::mutex> hold_;
  int fd_ = -1;
};

// locks/NAME of the current machine; the folder is made when missing.
std::string MachineLockPath(const std::string& name);

}  // namespace qx
