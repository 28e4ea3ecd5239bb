#include "qx/hostlock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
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

namespace {

std::mutex& KeptMutex() {
  static auto* m = new std::mutex;  // left to the process's end
  return *m;
}

}  // namespace

KeptHostLock::KeptHostLock(const std::string& path) : hold_(KeptMutex()) {
  static auto* fds = new std::map<std::string, int>;  // KeptMutex()
  if (fds->size() > 16 && !fds->count(path)) {        // files of machines long gone
    for (auto& [name, open] : *fds)
      if (open >= 0) ::close(open);
    fds->clear();
  }
  int& fd = fds->try_emplace(path, -1).first->second;
  if (fd < 0) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {  // the lock folder went with its machine: made again
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) fd_ = fd;
}

KeptHostLock::~KeptHostLock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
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
