#include "stop.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace maker {
namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_stop = false;

}  // namespace

void RequestStop() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = true;
  }
  g_cv.notify_all();
}

bool StopRequested() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_stop;
}

bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return !g_cv.wait_until(lock, deadline, [] { return g_stop; });
}

void EndConnections() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    int fd = -1;
    auto [end, ec] = std::from_chars(e->d_name, e->d_name + std::strlen(e->d_name), fd);
    struct stat st;
    // The standard streams stay: a sanitizer's report at exit still goes out on them.
    if (ec != std::errc() || *end || fd <= 2 || fd == ::dirfd(d) || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
      continue;
    ::shutdown(fd, SHUT_RDWR);
  }
  ::closedir(d);
}

}  // namespace maker
