#include "qx/hostlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qx/machine.h"

namespace qx {

HostLock::HostLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
  ::mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

}  // namespace qx
