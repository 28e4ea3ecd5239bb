#include "qx/hostlock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "qx/machine.h"

namespace qx {

HostLock::HostLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0 && errno == ENOENT) {  // a lock folder made once and since removed with its machine
    std::string dir = path.substr(0, path.rfind('/'));
    ::mkdir(dir.c_str(), 0755);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

HostLock::~HostLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string MachineLockPath(const std::string& name) {
  std::string dir = qx::machine::HostPath("locks");
  // Made once per machine and process: file calls ask for lock paths many times each.
  static std::mutex mutex;
  static auto* made = new std::string;  // mutex; left to the process's end
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (*made != dir && (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST)) *made = dir;
  }
  return dir + "/" + name;
}

}  // namespace qx
